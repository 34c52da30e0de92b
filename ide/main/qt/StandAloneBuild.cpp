/*
 * Compiles the main editor's text and writes it as a stand-alone program next to the source, then
 * starts that program. Each step reports to the message list or a message box. The public entry
 * refuses while the Debug Console is open and defers the work until the build controller's machine
 * is free.
 */
#include "ide/main/qt/StandAloneBuild.h"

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
#include "platform/UiServices.h"
#include "standalone/Builder.h"

#include <QApplication>
#include <QCursor>

#include <filesystem>

namespace atov::ide {

namespace {

constexpr const char* MsgCompileErrorsNoProgram = "Compile Errors, Cannot Create Program.";

void ShowMessages(IdeContext& w)
{
    // MessagePostCompile gives the row to select, or a negative value when there is none.
    const int sel = w.messages->Messages.MessagePostCompile();
    if (sel >= 0) {
        w.messages->MessageViewList->setCurrentRow(sel);
        w.messages->HandleMessageSelect();
    }
}

void BuildNow(IdeContext& w)
{
    w.messages->Messages.InitializeMessages();
    const std::string source = w.docs->SourceEdit->fileName();
    std::string target, error;
    // The target path is worked out before compiling, so a source whose target can't be named
    // fails without a compile.
    if (!standalone::TargetForSource(source, target, error, uiServices().startingPoint(""))) {
        uiServices().messageBox(error, ProgramTitle, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    ProgramImage code;
    const int errors = w.build->DoAutoCompile(w.docs->SourceEdit->text(), code);
    // Messages are shown even on failure, so the errors are in the list before the warning box
    // appears.
    ShowMessages(w);
    if (errors > 0 || code.Empty()) {
        uiServices().messageBox(MsgCompileErrorsNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The wait cursor covers only the writing of the program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const standalone::TInjectResult written = standalone::BuildProgram(ToI2LText(code), target, "", error);
    QApplication::restoreOverrideCursor();
    if (written != standalone::irOk) {
        uiServices().messageBox(error, ProgramTitle, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    TMessageInfo info;
    info.MessageType = xmInfo;
    info.Description = "Stand-alone program written: " + target;
    // Filed under "Main", like the compile's own messages.
    info.Info.Filename = "Main";
    w.messages->Messages.IDEMessageHandler(info);
    ShowMessages(w);
    if (!standalone::ProgramLauncher()(target, error))
        uiServices().messageBox(error, ProgramTitle, MsgKind::Error, MsgButtons::Ok);
}

} // namespace

void BuildStandAloneProgram(IdeContext& w)
{
    if (w.tools->InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The context is captured by reference, so it must still exist when the deferred build runs.
    w.build->WhenMachineFree([&w] { BuildNow(w); });
}

} // namespace atov::ide
