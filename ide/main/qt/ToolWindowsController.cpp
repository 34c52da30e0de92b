/*
 * Opens the IDE's tool windows on request, mostly by passing the shared IdeContext to the Show
 * functions of the debugger, compiler and console hosts. Commands that need a compiled program
 * check IsProgramReady and run through WhenMachineFree, so they wait until the machine is not
 * busy. After a Show call, presentChild raises the window it made. The VGA palette dialog is
 * created here and reused afterwards.
 */
#include "ide/main/qt/ToolWindowsController.h"

#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/WatchViews.h"
#include "ide/main/qt/BuildRunController.h"
#include "ide/main/qt/CompilerWindowsHost.h"
#include "ide/main/qt/DebuggerHost.h"
#include "ide/main/qt/DocumentsController.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/IdeContext.h"
#include "ide/main/qt/IdeEngine.h"
#include "ide/main/qt/InspectHost.h"
#include "ide/main/qt/VgaPalDialog.h"
#include "console/ConsoleWindow.h"
#include "ide/main/qt/ConsoleHost.h"
#include "standalone/qt/Device10.h"

#include <QDialog>

namespace atov::ide {

ToolWindowsController::ToolWindowsController(IdeContext& context) : QObject(context.window), ctx_(context)
{
    // Registered in the context so that other controllers can reach it.
    ctx_.tools = this;
}

void ToolWindowsController::present(QWidget* window)
{
    if (!window)
        return;
    // Shown, raised, then activated, so it comes above its siblings and takes the keyboard focus.
    window->show();
    window->raise();
    window->activateWindow();
}

template <class Dlg>
void ToolWindowsController::presentChild()
{
    // Only a visible window of that type is raised, so a Show call that opened nothing brings no
    // hidden window back.
    if (auto* d = FindWindow<Dlg>(ctx_.window); d && d->isVisible())
        present(d);
}

bool ToolWindowsController::InDebugMode() const { return DebugConsoleOpen(ctx_); }

void ToolWindowsController::debugConsole()
{
    if (ctx_.docs->IsProgramReady())
        ctx_.build->WhenMachineFree([this] { ShowDebugConsole(ctx_); });
}

void ToolWindowsController::stackDump()
{
    ShowStackDump(ctx_);
    presentChild<TStackDumpDlg>();
}

void ToolWindowsController::device10() { standalone::ShowDevice10Window(ctx_.window, ctx_.engine->machine(), true); }

void ToolWindowsController::programStructure()
{
    ctx_.build->WhenMachineFree([this] {
        // There is no readiness check here: the program is compiled first, and the view opens only
        // when that compile succeeds.
        if (ctx_.build->DoCompileOnly()) {
            ShowProgramStructure(ctx_);
            presentChild<TVariableDlg>();
        }
    });
}

void ToolWindowsController::structs()
{
    if (ctx_.docs->IsProgramReady())
        ctx_.build->WhenMachineFree([this] {
            ShowStructs(ctx_);
            presentChild<TStructsDlg>();
        });
}

void ToolWindowsController::profiler()
{
    if (ctx_.docs->IsProgramReady())
        ctx_.build->WhenMachineFree([this] { ShowProfiler(ctx_); });
}

void ToolWindowsController::disassembly() { ShowDisassemblyWindow(ctx_); }

void ToolWindowsController::lineNumbers()
{
    if (ctx_.docs->IsProgramReady())
        ctx_.build->WhenMachineFree([this] {
            ShowLineNumbers(ctx_);
            presentChild<TLineNumberDlg>();
        });
}

void ToolWindowsController::intrinsicState() { ShowIntrinsicState(ctx_); }
void ToolWindowsController::compilerDumps() { ShowCompilerDumps(ctx_); }
void ToolWindowsController::codeGenerator() { ShowCodeGenerator(ctx_); }
void ToolWindowsController::internalConstants() { ShowInternalConstants(ctx_); }
void ToolWindowsController::intrinsicPickList(IdeEditor* editor) { ShowIntrinsicPickList(ctx_, editor); }
void ToolWindowsController::noteRunCode(const ProgramImage& code) { NoteRunCode(ctx_, code); }

void ToolWindowsController::ShowVGAPalette()
{
    // Found by the object name that the dialog's constructor sets. The first call creates it and
    // wires its callbacks; later calls reuse it.
    auto* d = dynamic_cast<TVGAPalDlg*>(ctx_.window->findChild<QDialog*>("VGAPalDlg"));
    if (!d) {
        d = new TVGAPalDlg(ctx_.window);
        d->CurrentScreen = [this]() -> const TVGAWindow* {
            TConsoleWindow* m = ctx_.console->model();
            // With no console model there is no screen, and the dialog's "Use Current Console
            // Mode" button then does nothing.
            return m ? &m->VGABox() : nullptr;
        };
        d->OnHelp = [this] { ctx_.help->showPage("vgapalette"); };
    }
    present(d);
}

void ToolWindowsController::closeSessions()
{
    CloseDebugConsole(ctx_);
    CloseProfiler(ctx_);
}

void ToolWindowsController::deleteAll()
{
    // Only dialogs that are direct children of the main window are deleted.
    for (QDialog* d : ctx_.window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        delete d;
}

} // namespace atov::ide
