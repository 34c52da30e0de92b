#include "ide/main/qt/InspectHost.h"

#include "compiler/CodeMap.h"
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/ProfilerWindow.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/ToolCompile.h"

#include <QTabWidget>

#include <filesystem>
#include <memory>

namespace atov::ide {

namespace {

// Compiles the main editor's text in the main file's folder; messages go to
// the list. False (after the warning) on errors or while the debugger is open.
bool compileMain(TForm1& w, ProgramImage& code)
{
    // The debugger's code map and program stay as they are while it is open.
    if (w.InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    }
    const int errors = CompileMainText(w, code);
    ShowCompileMessages(w);
    if (errors == 0 && !code.Empty()) return true;
    uiServices().messageBox(MsgCompileErrorsNoDebug, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
    return false;
}

// Moves the main window's editors, and the debugger's view when it is open,
// to a source position.
void gotoSource(TForm1& w, const atov::TSourceInfo& where)
{
    w.SetEditorPosition(where);
    TDebugDlg* d = FindWindow<TDebugDlg>(&w);
    if (!d || !d->isVisible()) return;
    TScrollEditor* v = d->GetDebugEditor(where.Filename.empty() ? "Main" : where.Filename);
    d->SetDebugEditor(v);
    v->Engine().SetCursorPosition({where.Column, where.Line});
    v->Engine().SetHighlightRow(where.Line);
    v->Engine().ScrollToCaret();
    v->Refresh();
    v->setFocus();
}

TProfilerDlg* profilerWindow(TForm1& w)
{
    if (auto* d = FindWindow<TProfilerDlg>(&w)) return d;
    auto* d = new TProfilerDlg(w.engine().machine(), w.engine().codeMap(), w.console().model(), &w);
    auto scope = std::make_shared<std::unique_ptr<RunController::RunScope>>();
    // The profiler holds the machine while it runs the program.
    d->OnRunStart = [&w, scope] {
        w.console().setRefresh(true);
        *scope = std::make_unique<RunController::RunScope>(w.Runs, RunState::Profiling);
        w.ShowRunState(true);
    };
    d->OnRunEnd = [&w, scope] {
        scope->reset();
        w.console().repaintNow();
        w.console().setRefresh(false);
        w.ShowRunState(false);
    };
    d->OnError = [&w](const std::string& text, std::int32_t pc) {
        TMessageInfo m;
        m.MessageType = xmRuntime;
        m.Description = text;
        TPCInfo at;
        if (w.engine().codeMap().PCToSourceData(pc, 1, at) && !at.Info.Filename.empty()) {
            m.Info = at.Info;
            m.Info.Column = 0;
        } else {
            m.Info.Filename = "Main";
        }
        w.Messages.IDEMessageHandler(m);
        ShowCompileMessages(w);
    };
    // The debugger's program stays as it is while the debugger is open.
    d->MayRun = [&w] {
        if (!w.InDebugMode()) return true;
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return false;
    };
    d->OnGotoLine = [&w](int line) {
        w.IDEPageControl->setCurrentWidget(w.IDEPage);
        w.EditorPageControl->setCurrentWidget(w.MainPage);
        w.ShowSourceLine(w.mainEditor(), line, 0);
    };
    return d;
}

} // namespace

void ShowProfiler(TForm1& w)
{
    TProfilerDlg* d = profilerWindow(w);
    if (d->Running()) return;
    ProgramImage code;
    if (!compileMain(w, code)) return;
    w.console().clearScreen();
    w.IDEPageControl->setCurrentWidget(w.ConsolePage);
    w.console().takeFocus();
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

void ShowStackDump(TForm1& w)
{
    auto* d = FindWindow<TStackDumpDlg>(&w);
    if (!d) {
        d = new TStackDumpDlg(w.engine().machine(), w.engine().codeMap(), &w);
        d->OnGoto = [&w](const atov::TSourceInfo& where) { gotoSource(w, where); };
    }
    d->ShowStackDump();
}

void ShowLineNumbers(TForm1& w)
{
    ProgramImage code;
    if (!compileMain(w, code)) return;
    auto* d = FindWindow<TLineNumberDlg>(&w);
    if (!d) {
        d = new TLineNumberDlg(w.engine().codeMap(), &w);
        d->OnGoto = [&w](const atov::TSourceInfo& where) { gotoSource(w, where); };
    }
    // The code sits at image index 1, after the end instruction.
    d->Fill(1);
    d->show();
    d->raise();
}

void UpdateInspectViews(TForm1& w)
{
    if (auto* d = FindWindow<TStackDumpDlg>(&w)) d->UpdateStackDump();
}

void CloseProfiler(TForm1& w)
{
    if (auto* d = FindWindow<TProfilerDlg>(&w)) {
        d->CloseProfiler();
        d->hide();
    }
}

} // namespace atov::ide
