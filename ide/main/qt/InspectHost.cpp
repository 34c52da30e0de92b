#include "ide/main/qt/InspectHost.h"

#include "compiler/CodeMap.h"
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/ProfilerWindow.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/model/IdeText.h"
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

#include <filesystem>
#include <memory>

namespace atov::ide {

namespace {

// Compiles the main editor's text in the main file's folder; messages go to
// the list. False (after the warning) on errors or while the debugger is open.
bool compileMain(IdeContext& w, ProgramImage& code)
{
    // The debugger's code map and program stay as they are while it is open.
    if (w.tools->InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    const int errors = w.build->CompileMainText(code);
    w.messages->showMessagesAfterCompile();
    if (errors == 0 && !code.Empty()) return true;
    uiServices().messageBox(MsgCompileErrorsNoDebug, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
    return false;
}

// Moves the main window's editors, and the debugger's view when it is open,
// to a source position.
void gotoSource(IdeContext& w, const atov::TSourceInfo& where)
{
    w.docs->SetEditorPosition(where);
    TDebugDlg* d = FindWindow<TDebugDlg>(w.window);
    if (!d || !d->isVisible()) return;
    TScrollEditor* v = d->GetDebugEditor(where.Filename.empty() ? "Main" : where.Filename);
    d->SetDebugEditor(v);
    v->Engine().SetCursorPosition({where.Column, where.Line});
    v->Engine().SetHighlightRow(where.Line);
    v->Engine().ScrollToCaret();
    v->Refresh();
    v->setFocus();
}

TProfilerDlg* profilerWindow(IdeContext& w)
{
    if (auto* d = FindWindow<TProfilerDlg>(w.window)) return d;
    auto* d = new TProfilerDlg(w.engine->machine(), w.engine->codeMap(), w.console->model(), w.window);
    auto scope = std::make_shared<std::unique_ptr<RunController::RunScope>>();
    // The profiler holds the machine while it runs the program.
    d->OnRunStart = [&w, scope] {
        w.console->setRefresh(true);
        *scope = std::make_unique<RunController::RunScope>(w.runs, RunState::Profiling);
        w.build->ShowRunState(true);
    };
    d->OnRunEnd = [&w, scope] {
        scope->reset();
        w.console->repaintNow();
        w.console->setRefresh(false);
        w.build->ShowRunState(false);
    };
    d->OnError = [&w](const std::string& text, std::int32_t pc) {
        TMessageInfo m;
        m.MessageType = xmRuntime;
        m.Description = text;
        TPCInfo at;
        if (w.engine->codeMap().PCToSourceData(pc, 1, at) && !at.Info.Filename.empty()) {
            m.Info = at.Info;
            m.Info.Column = 0;
        } else {
            m.Info.Filename = "Main";
        }
        w.messages->Messages.IDEMessageHandler(m);
        w.messages->showMessagesAfterCompile();
    };
    // The debugger's program stays as it is while the debugger is open.
    d->MayRun = [&w] {
        if (!w.tools->InDebugMode()) return true;
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    };
    d->OnGotoLine = [&w](int line) {
        w.showIdePage();
        w.docs->ShowSourceLine(w.docs->SourceEdit, line, 0);
    };
    return d;
}

} // namespace

void ShowProfiler(IdeContext& w)
{
    TProfilerDlg* d = profilerWindow(w);
    if (d->Running()) return;
    ProgramImage code;
    if (!compileMain(w, code)) return;
    w.console->clearScreen();
    w.showConsolePage();
    w.console->takeFocus();
    std::string error;
    if (!d->InitializeProfiler(code, error)) {
        uiServices().messageBox("Loader Error, Cannot Debug.", ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    d->show();
    d->raise();
    // Its keys (F9 runs the profile) reach it at once, not the main window.
    d->activateWindow();
}

void ShowStackDump(IdeContext& w)
{
    auto* d = FindWindow<TStackDumpDlg>(w.window);
    if (!d) {
        d = new TStackDumpDlg(w.engine->machine(), w.engine->codeMap(), w.window);
        d->OnGoto = [&w](const atov::TSourceInfo& where) { gotoSource(w, where); };
    }
    d->ShowStackDump();
}

void ShowLineNumbers(IdeContext& w)
{
    ProgramImage code;
    if (!compileMain(w, code)) return;
    auto* d = FindWindow<TLineNumberDlg>(w.window);
    if (!d) {
        d = new TLineNumberDlg(w.engine->codeMap(), w.window);
        d->OnGoto = [&w](const atov::TSourceInfo& where) { gotoSource(w, where); };
    }
    // The code sits at image index 1, after the end instruction.
    d->Fill(1);
    d->show();
    d->raise();
}

void UpdateInspectViews(IdeContext& w)
{
    if (auto* d = FindWindow<TStackDumpDlg>(w.window)) d->UpdateStackDump();
}

void CloseProfiler(IdeContext& w)
{
    if (auto* d = FindWindow<TProfilerDlg>(w.window)) {
        d->CloseProfiler();
        d->hide();
    }
}

} // namespace atov::ide
