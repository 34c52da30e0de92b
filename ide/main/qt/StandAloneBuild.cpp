#include "ide/main/qt/StandAloneBuild.h"

#include "ide/main/model/IdeText.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/MessageView.h"
#include "platform/UiServices.h"
#include "standalone/Builder.h"

#include <QApplication>
#include <QCursor>

#include <filesystem>

namespace atov::ide {

namespace {

constexpr const char* MsgCompileErrorsNoProgram = "Compile Errors, Cannot Create Program.";

void ShowMessages(TForm1& form)
{
    const int sel = form.Messages.MessagePostCompile();
    if (sel >= 0) {
        form.MessageViewList->setCurrentRow(sel);
        form.HandleMessageSelect();
    }
}

void BuildNow(TForm1& form)
{
    form.Messages.InitializeMessages();
    const std::string source = form.SourceEdit->fileName();
    std::string target, error;
    if (!standalone::TargetForSource(source, target, error, uiServices().startingPoint(""))) {
        uiServices().messageBox(error, ProgramTitle, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    ProgramImage code;
    const int errors = form.DoAutoCompile(form.SourceEdit->text(), code);
    ShowMessages(form);
    if (errors > 0 || code.Empty()) {
        uiServices().messageBox(MsgCompileErrorsNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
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
    info.Info.Filename = "Main";
    form.Messages.IDEMessageHandler(info);
    ShowMessages(form);
    if (!standalone::ProgramLauncher()(target, error))
        uiServices().messageBox(error, ProgramTitle, MsgKind::Error, MsgButtons::Ok);
}

} // namespace

void BuildStandAloneProgram(TForm1& form)
{
    if (form.InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    form.WhenMachineFree([&form] { BuildNow(form); });
}

} // namespace atov::ide
