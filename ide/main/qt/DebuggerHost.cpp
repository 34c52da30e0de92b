/*
 * Wires the main window to the debugger's dialogs through the shared IdeContext. The Debug Console
 * is built once under the main window, and its callbacks reach the build, messages, console, help
 * and tool-window parts. ShowProgramStructure and ShowStructs also reuse a dialog found under the
 * window. ShowStructs collects user types by installing a compile-event handler only for one
 * compile-only run. CloseDebugConsole and DebugConsoleOpen look the dialog up again each time
 * instead of keeping a pointer.
 */
#include "ide/main/qt/DebuggerHost.h"

#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/WatchViews.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/InspectHost.h"
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/MessagesController.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/SettingsController.h"
#include "ide/main/qt/ToolWindowsController.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/ConsoleHost.h"

#include <QTabWidget>
#include <QVariant>

#include <filesystem>
#include <memory>

namespace atov::ide {

namespace {

// The Debug Console, made once as a child of the main window.
TDebugDlg* debugWindow(IdeContext& w)
{
    // An existing dialog is returned as is, so the callbacks below are wired only on the first
    // call.
    if (auto* d = FindWindow<TDebugDlg>(w.window)) return d;
    auto* d = new TDebugDlg(w.engine->machine(), w.engine->codeMap(), w.console->model(), w.window);
    // The start and end callbacks each hold a copy of this shared_ptr, so the RunScope made when a
    // run starts is the same one destroyed when it ends.
    auto scope = std::make_shared<std::unique_ptr<RunController::RunScope>>();
    // Every callback captures the context by reference, so the IdeContext must outlive the dialog.
    d->CompileProgram = [&w](ProgramImage& code) {
        const int errors = w.build->CompileMainText(code);
        w.messages->showMessagesAfterCompile();
        // Success needs zero errors and a non-empty image; the messages are shown in either case.
        return errors == 0 && !code.Empty();
    };
    d->OnShowConsole = [&w] {
        w.console->clearScreen();
        w.showConsolePage();
        w.console->takeFocus();
    };
    // While a command runs the program, the machine is busy for the IDE.
    d->OnRunStart = [&w, scope] {
        w.console->setRefresh(true);
        *scope = std::make_unique<RunController::RunScope>(w.runs, RunState::Debugging);
    };
    d->OnRunEnd = [&w, scope] {
        // The run scope ends before the final repaint, and refresh is switched off only after that
        // repaint.
        scope->reset();
        w.console->repaintNow();
        w.console->setRefresh(false);
    };
    d->OnRefreshDisplay = [&w] { w.console->repaintNow(); };
    d->OnStopKey = [&w] { w.console->injectKey(3); };
    // The expression history of "Watch Properties" lives in the IDE settings.
    d->WatchContext().Settings = &w.settings->IdeIni;
    d->WatchContext().History.Load(w.settings->IdeIni);
    d->OnViewsChanged = [&w] { UpdateInspectViews(w); };
    d->OnShowPalette = [&w] { w.tools->ShowVGAPalette(); };
    d->OnHelp = [&w](const std::string& page) {
        // Only the page name "opcodes" passes through; any other request shows the "debugger"
        // page.
        w.help->showPage(page == "opcodes" ? "opcodes" : "debugger");
    };
    return d;
}

} // namespace

void ShowDebugConsole(IdeContext& w)
{
    TDebugDlg* d = debugWindow(w);
    d->MainFolder = std::filesystem::path(w.docs->SourceEdit->fileName()).parent_path().string();
    d->MainFile = w.docs->SourceEdit->fileName();
    // Another main file than last time: its breakpoints go.
    const QString file = QString::fromStdString(w.docs->SourceEdit->fileName());
    // The property holds the last main file that DoDebugConsole accepted. On the first call it is
    // not set, so changed is false. From "a.tov" to "b.tov" it gives true.
    const bool changed = d->property("atovMainFile").isValid() && d->property("atovMainFile").toString() != file;
    // The property is stored only on success, so a failed start keeps the earlier file for the
    // next comparison.
    if (d->DoDebugConsole(w.docs->SourceEdit->text(), changed, w.docs->SourceEdit->cursorRow()))
        d->setProperty("atovMainFile", file);
}

void ShowProgramStructure(IdeContext& w)
{
    auto* d = FindWindow<TVariableDlg>(w.window);
    if (!d) {
        // The tree of the structure mode uses no watches: its context only
        // names the code map, and lives as long as the window.
        auto* context = new TWatchContext;
        context->Map = &w.engine->codeMap();
        d = new TVariableDlg(*context, false, w.window);
        // The heap context is deleted together with the dialog that refers to it.
        QObject::connect(d, &QObject::destroyed, [context] { delete context; });
        // The name is ignored: the main editor's caret goes to column 0 of the row, and the row is
        // highlighted.
        d->ShowDeclaration = [&w](const std::string&, int row) {
            w.docs->SourceEdit->setCursor(row, 0);
            w.docs->SourceEdit->setHighlightRow(row);
        };
    }
    d->DoVariableDlg();
}

void ShowStructs(IdeContext& w)
{
    TStructsTable table;
    // The handler refers to a stack table, so it is cleared right after the compile, before the
    // table is destroyed.
    w.engine->setCompileEvents([&table](TCompEventType e, const std::string& proc, const CodeMap& soFar) {
        table.HandleCompilerEvents(e, proc, soFar);
    });
    const bool ok = w.build->DoCompileOnly();
    w.engine->setCompileEvents({});
    // A failed compile shows no dialog and leaves any earlier table as it was.
    if (!ok) return;
    auto* d = FindWindow<TStructsDlg>(w.window);
    if (!d) d = new TStructsDlg(w.window);
    d->Show(table);
}

void CloseDebugConsole(IdeContext& w)
{
    if (TDebugDlg* d = FindWindow<TDebugDlg>(w.window)) {
        // The session is closed before the window is hidden, while the dialog still exists.
        d->Session().Close();
        d->hide();
    }
}

bool DebugConsoleOpen(const IdeContext& w)
{
    const TDebugDlg* d = FindWindow<TDebugDlg>(w.window);
    // A dialog that exists but is not in debug mode counts as closed.
    return d && d->InDebugMode();
}

} // namespace atov::ide
