#include "ide/main/qt/DebuggerHost.h"

#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/WatchViews.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/InspectHost.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/ToolCompile.h"

#include <QTabWidget>
#include <QVariant>

#include <filesystem>
#include <memory>

namespace atov::ide {

namespace {

// The Debug Console, made once as a child of the main window.
TDebugDlg* debugWindow(TForm1& w)
{
    if (auto* d = FindWindow<TDebugDlg>(&w)) return d;
    auto* d = new TDebugDlg(w.engine().machine(), w.engine().codeMap(), w.console().model(), &w);
    auto scope = std::make_shared<std::unique_ptr<RunController::RunScope>>();
    d->CompileProgram = [&w](ProgramImage& code) {
        const int errors = CompileMainText(w, code);
        ShowCompileMessages(w);
        return errors == 0 && !code.Empty();
    };
    d->OnShowConsole = [&w] {
        w.console().clearScreen();
        w.IDEPageControl->setCurrentWidget(w.ConsolePage);
        w.console().takeFocus();
    };
    // While a command runs the program, the machine is busy for the IDE.
    d->OnRunStart = [&w, scope] {
        w.console().setRefresh(true);
        *scope = std::make_unique<RunController::RunScope>(w.Runs, RunState::Debugging);
    };
    d->OnRunEnd = [&w, scope] {
        scope->reset();
        w.console().repaintNow();
        w.console().setRefresh(false);
    };
    d->OnRefreshDisplay = [&w] { w.console().repaintNow(); };
    d->OnStopKey = [&w] { w.console().injectKey(3); };
    // The expression history of "Watch Properties" lives in the IDE settings.
    d->WatchContext().Settings = &w.IdeIni;
    d->WatchContext().History.Load(w.IdeIni);
    d->OnViewsChanged = [&w] { UpdateInspectViews(w); };
    d->OnShowPalette = [&w] { w.ShowVGAPalette(); };
    d->OnHelp = [&w](const std::string& page) {
        w.help().showPage(page == "opcodes" ? "opcodes" : "debugger");
    };
    return d;
}

} // namespace

void ShowDebugConsole(TForm1& w)
{
    TDebugDlg* d = debugWindow(w);
    d->MainFolder = std::filesystem::path(w.mainEditor()->fileName()).parent_path().string();
    d->MainFile = w.mainEditor()->fileName();
    // Another main file than last time: its breakpoints go.
    const QString file = QString::fromStdString(w.mainEditor()->fileName());
    const bool changed = d->property("atovMainFile").isValid() && d->property("atovMainFile").toString() != file;
    if (d->DoDebugConsole(w.mainEditor()->text(), changed, w.mainEditor()->cursorRow()))
        d->setProperty("atovMainFile", file);
}

void ShowProgramStructure(TForm1& w)
{
    auto* d = FindWindow<TVariableDlg>(&w);
    if (!d) {
        // The tree of the structure mode uses no watches: its context only
        // names the code map, and lives as long as the window.
        auto* context = new TWatchContext;
        context->Map = &w.engine().codeMap();
        d = new TVariableDlg(*context, false, &w);
        QObject::connect(d, &QObject::destroyed, [context] { delete context; });
        d->ShowDeclaration = [&w](const std::string&, int row) {
            w.mainEditor()->setCursor(row, 0);
            w.mainEditor()->setHighlightRow(row);
        };
    }
    d->DoVariableDlg();
}

void ShowStructs(TForm1& w)
{
    TStructsTable table;
    w.engine().setCompileEvents([&table](TCompEventType e, const std::string& proc, const CodeMap& soFar) {
        table.HandleCompilerEvents(e, proc, soFar);
    });
    const bool ok = w.DoCompileOnly();
    w.engine().setCompileEvents({});
    if (!ok) return;
    auto* d = FindWindow<TStructsDlg>(&w);
    if (!d) d = new TStructsDlg(&w);
    d->Show(table);
}

void CloseDebugConsole(TForm1& w)
{
    if (TDebugDlg* d = FindWindow<TDebugDlg>(&w)) {
        d->Session().Close();
        d->hide();
    }
}

bool TForm1::InDebugMode() const
{
    const TDebugDlg* d = FindWindow<TDebugDlg>(this);
    return d && d->InDebugMode();
}

} // namespace atov::ide
