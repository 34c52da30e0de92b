#include "ide/main/qt/CompilerWindowsHost.h"
#include "platform/qt/QtUiServices.h"

#include "compiler/qt/CompilerWindows.h"
#include "ide/main/model/IdeText.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/MessageView.h"
#include "ide/main/qt/ToolCompile.h"
#include "platform/UiServices.h"

#include <QVariant>

#include <filesystem>
#include <type_traits>

namespace atov::ide {

namespace {

// The window of type Dlg, made on first use (with the engine's code map for
// the windows that show a compile).
template <class Dlg>
Dlg* windowOf(TForm1& w)
{
    Dlg* d = FindWindow<Dlg>(&w);
    if (!d) {
        if constexpr (std::is_constructible_v<Dlg, const CodeMap&, QWidget*>)
            d = new Dlg(w.engine().codeMap(), &w);
        else
            d = new Dlg(&w);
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
void disassemble(TForm1& w, TI2LDisasmDlg* dlg)
{
    if (w.InDebugMode()) {
        uiServices().messageBox(MsgInDebugMode, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    w.WhenMachineFree([&w, dlg] {
        if (w.mainEditor()->isEmpty()) {
            uiServices().messageBox(MsgNoProgram, ProgramTitle, MsgKind::Warning, MsgButtons::Ok);
            return;
        }
        const std::string source = w.mainEditor()->text();
        ProgramImage code;
        CompileMainText(w, code);
        ShowCompileMessages(w);
        if (!code.Empty()) dlg->ShowProgram(code, source, w.engine().codeMap());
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

void ShowDisassemblyWindow(TForm1& w)
{
    const bool fresh = !FindWindow<TI2LDisasmDlg>(&w);
    TI2LDisasmDlg* d = windowOf<TI2LDisasmDlg>(w);
    if (fresh) {
        d->OnDisassemble = [&w, d] { disassemble(w, d); };
        d->OnHelp = [&w] { w.help().showContents(); };
        if (!w.LastImage.Empty()) d->SetProgram(w.LastImage);
    }
    raise(d);
}

void NoteRunCode(TForm1& w, const ProgramImage& code)
{
    if (auto* d = FindWindow<TI2LDisasmDlg>(&w)) d->SetProgram(code);
}

void ShowCompilerDumps(TForm1& w)
{
    auto* d = windowOf<TDumpDlg>(w);
    raise(d);
    d->Refresh();
}

void ShowIntrinsicState(TForm1& w)
{
    auto* d = windowOf<TIntrinStateDlg>(w);
    raise(d);
    d->Refresh();
}

void ShowCodeGenerator(TForm1& w)
{
    TCodeDecDlg dlg(DialogParent(&w));
    dlg.OnHelp = [&w] { w.help().showPage("intrinsics"); };
    dlg.GenerateClick();
    dlg.exec();
}

void ShowInternalConstants(TForm1& w) { raise(windowOf<TConstantsDlg>(w)); }

void ShowIntrinsicPickList(TForm1& w, IdeEditor* editor)
{
    if (!editor) return;
    auto* d = FindWindow<TIntrinsicDlg>(&w);
    if (!d) d = new TIntrinsicDlg(&w);
    d->OnInsert = [&w, id = editor->EditorId](const std::string& text) {
        // The editor may have been closed while the list was open.
        if (IdeEditor* e = w.editorById(id)) {
            e->insertText(text);
            e->widget()->setFocus();
        }
    };
    d->Popup(caretBelow(editor), editor->selectedText());
}

} // namespace atov::ide
