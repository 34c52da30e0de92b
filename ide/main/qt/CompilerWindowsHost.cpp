#include "ide/main/qt/CompilerWindowsHost.h"
#include "platform/qt/QtUiServices.h"

#include "compiler/qt/CompilerWindows.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/HelpService.h"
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

#include <QVariant>

#include <filesystem>
#include <type_traits>

namespace atov::ide {

namespace {

// The window of type Dlg, made on first use (with the engine's code map for
// the windows that show a compile).
template <class Dlg>
Dlg* windowOf(IdeContext& w)
{
    Dlg* d = FindWindow<Dlg>(w.window);
    if (!d) {
        if constexpr (std::is_constructible_v<Dlg, const CodeMap&, QWidget*>)
            d = new Dlg(w.engine->codeMap(), w.window);
        else
            d = new Dlg(w.window);
        d->setWindowFlag(Qt::Window);
    }
    return d;
}

template <class Dlg>
void raise(Dlg* d)
{
    d->show();
    d->raise();
    d->activateWindow();
}

// "Disassemble": compiles the main text as Compile does (refused in debug
// mode; a running program is stopped first when the user agrees) and shows
// the result. The program store is never touched: the dialog loads the code
// into a scratch image.
void disassemble(IdeContext& w, TI2LDisasmDlg* dlg)
{
    if (w.tools->InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    w.build->WhenMachineFree([&w, dlg] {
        if (w.docs->SourceEdit->isEmpty()) {
            uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
            return;
        }
        const std::string source = w.docs->SourceEdit->text();
        ProgramImage code;
        w.build->CompileMainText(code);
        w.messages->showMessagesAfterCompile();
        if (!code.Empty()) dlg->ShowProgram(code, source, w.engine->codeMap());
    });
}

// The screen point just below the editor's cursor: the view's cell of the
// cursor row is found by probing rows, then columns (left edge when the
// cursor row is scrolled out of sight).
QPoint caretBelow(IdeEditor* editor)
{
    QWidget* view = editor->textView();
    const int wantRow = editor->cursorRow(), wantCol = editor->cursorColumn();
    int row = 0, col = 0, y = -1, bottom = -1;
    for (int py = 1; py < view->height(); ++py)
        if (editor->bufferPosAt(2, py, row, col) && row == wantRow) {
            if (y < 0) y = py;
            bottom = py;
        } else if (y >= 0) {
            break;
        }
    if (y < 0) return view->mapToGlobal(QPoint(0, 0));
    int x = 0;
    for (int px = 1; px < view->width(); ++px)
        if (editor->bufferPosAt(px, y, row, col) && row == wantRow && col >= wantCol) {
            x = px;
            break;
        }
    return view->mapToGlobal(QPoint(x, bottom + 1));
}

} // namespace

void ShowDisassemblyWindow(IdeContext& w)
{
    const bool fresh = !FindWindow<TI2LDisasmDlg>(w.window);
    TI2LDisasmDlg* d = windowOf<TI2LDisasmDlg>(w);
    if (fresh) {
        d->OnDisassemble = [&w, d] { disassemble(w, d); };
        d->OnHelp = [&w] { w.help->showContents(); };
        if (!w.build->LastImage.Empty()) d->SetProgram(w.build->LastImage);
    }
    raise(d);
}

void NoteRunCode(IdeContext& w, const ProgramImage& code)
{
    if (auto* d = FindWindow<TI2LDisasmDlg>(w.window)) d->SetProgram(code);
}

void ShowCompilerDumps(IdeContext& w)
{
    auto* d = windowOf<TDumpDlg>(w);
    raise(d);
    d->Refresh();
}

void ShowIntrinsicState(IdeContext& w)
{
    auto* d = windowOf<TIntrinStateDlg>(w);
    raise(d);
    d->Refresh();
}

void ShowCodeGenerator(IdeContext& w)
{
    TCodeDecDlg dlg(DialogParent(w.window));
    dlg.OnHelp = [&w] { w.help->showPage("intrinsics"); };
    dlg.GenerateClick();
    dlg.exec();
}

void ShowInternalConstants(IdeContext& w) { raise(windowOf<TConstantsDlg>(w)); }

void ShowIntrinsicPickList(IdeContext& w, IdeEditor* editor)
{
    if (!editor) return;
    auto* d = FindWindow<TIntrinsicDlg>(w.window);
    if (!d) d = new TIntrinsicDlg(w.window);
    d->OnInsert = [&w, id = editor->EditorId](const std::string& text) {
        // The editor may have been closed while the list was open.
        if (IdeEditor* e = w.docs->editorById(id)) {
            e->insertText(text);
            e->widget()->setFocus();
        }
    };
    d->Popup(caretBelow(editor), editor->selectedText());
}

} // namespace atov::ide
