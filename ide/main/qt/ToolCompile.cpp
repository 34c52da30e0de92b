/*
 * Compile helpers shared by the main window's tool windows: they compile the main editor's text
 * into a fresh message list and show the outcome in the message view.
 */
#include "ide/main/qt/ToolCompile.h"

#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/MessageView.h"

#include <exception>

namespace atov::ide {

int CompileMainText(TForm1& w, ProgramImage& code)
{
    w.Messages.InitializeMessages();
    try {
        return w.DoAutoCompile(w.mainEditor()->text(), code);
    } catch (const std::exception& e) {
        TMessageInfo m;
        m.MessageType = xmError;
        m.Description = e.what();
        m.Info.Filename = "Main";
        w.Messages.IDEMessageHandler(m);
        code.Clear();
        return 1;
    }
}

void ShowCompileMessages(TForm1& w)
{
    const int sel = w.Messages.MessagePostCompile();
    // The list is refreshed before selecting, so the selected row exists in the view.
    w.MessageViewList->refresh();
    if (sel >= 0) {
        w.MessageViewList->setCurrentRow(sel);
        w.HandleMessageSelect();
    }
}

} // namespace atov::ide
