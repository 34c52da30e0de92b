// The compiler's inspection windows as the main window opens them.
#include "WindowFixture.h"

#include "compiler/qt/CompilerWindows.h"
#include "ide/main/qt/CompilerWindowsHost.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace atov::ide::testing {
namespace {

// Searches every push button under w, at any depth, and returns the first whose caption equals
// text exactly, or null when none matches; callers click the result directly, so the caption must
// match the dialog's wording.
QPushButton* buttonOf(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

TEST_F(WindowTest, DisassemblyWindowCompilesTheMainTextAndKeepsTheRunsCode)
{
    // The program is run before the window opens so that LastImage holds the run's code for the
    // window's "I2L" page to be compared against.
    program("begin\r\n  Text(0, \"Hi\");\r\n  CrLf(0)\r\nend\r\n");
    form->build().RunBtn->click();
    const std::string runCode = ToI2LText(form->build().LastImage);
    ASSERT_FALSE(runCode.empty());

    form->action("Disassembly1")->trigger();
    auto* dlg = FindWindow<TI2LDisasmDlg>(form.get());
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    // The page and the run's I2L text must agree; the page is compared from its second character
    // and the run text from its third, twelve characters each.
    EXPECT_EQ(dlg->CodePage()->toPlainText().toStdString().substr(1, 12), runCode.substr(2, 12));

    // Ticking the source box puts the source rows into the listing, which the later checks on
    // "begin" and the Text line depend on.
    dlg->SourceBox()->setChecked(true);
    buttonOf(dlg, "Disassemble")->click();
    const QString listing = dlg->DisassemblyPage()->toPlainText();
    // The rows before the first code lead, then the end instruction at address 0.
    EXPECT_TRUE(listing.startsWith("\nbegin\n\n00000000: 00                  EXIT\n")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("\n  Text(0, \"Hi\");\n")) << listing.toStdString();
    // The string literal's operand carries a trailing comment with its text.
    EXPECT_TRUE(listing.contains("; \"Hi\"")) << listing.toStdString();
    EXPECT_TRUE(hasText("Info: Sucessful Compile - Program Length:  ")) << ::testing::PrintToString(texts());

    // A later run replaces the "I2L" page.
    program("begin CrLf(0) end\r\n");
    // The window stays open across the second run, and its code page must follow the new image;
    // the two programs give different code, so a stale page would be caught.
    form->build().RunBtn->click();
    EXPECT_EQ(dlg->CodePage()->toPlainText().toStdString().substr(1, 12), ToI2LText(form->build().LastImage).substr(2, 12));
    EXPECT_NE(ToI2LText(form->build().LastImage), runCode);

    // With the main text emptied, Disassemble gives the message "No Program" through the UI seam
    // instead of a listing.
    form->docs().SourceEdit->setText("");
    buttonOf(dlg, "Disassemble")->click();
    EXPECT_EQ(ui.lastText(), "No Program");
}

TEST_F(WindowTest, InspectionWindowsOpenFromTheirMenus)
{
    // The program is compiled first so the dump window has a symbol to show.
    program("int Total;\r\nbegin Total:= 1 end\r\n");
    form->build().CompileBtnClick();
    form->action("CompilerDumps1")->trigger();
    auto* dumps = FindWindow<TDumpDlg>(form.get());
    ASSERT_NE(dumps, nullptr);
    // The global Total is listed under Main, indented three spaces.
    EXPECT_TRUE(dumps->Memo()->toPlainText().contains("Main\n   Total\n"));
    form->action("IntrinsicState1")->trigger();
    EXPECT_NE(FindWindow<TIntrinStateDlg>(form.get()), nullptr);
    form->action("Constants1")->trigger();
    ASSERT_NE(FindWindow<TConstantsDlg>(form.get()), nullptr);
    EXPECT_TRUE(FindWindow<TConstantsDlg>(form.get())->isVisible());
    // The check is queued with after(0, ...) before the trigger, so it runs inside the Code
    // Generator window's event loop; reject closes that window and lets the trigger return.
    after(0, [&] {
        auto* gen = FindWindow<TCodeDecDlg>(form.get());
        ASSERT_NE(gen, nullptr);
        EXPECT_TRUE(gen->Memo()->toPlainText().startsWith("code"));
        gen->reject();
    });
    form->action("CodeGenerator1")->trigger();
    // No message text appears while these windows open.
    EXPECT_EQ(ui.lastText(), "");
}

TEST_F(WindowTest, PickListInsertsAtTheCursor)
{
    program("begin\r\n\r\nend\r\n");
    // Row 1, column 0 is the blank line between begin and end, where the pick list inserts.
    form->docs().SourceEdit->setCursor(1, 0);
    // The key click only reaches the editor when its window is active and the text view has focus.
    QApplication::setActiveWindow(form.get());
    form->docs().SourceEdit->textView()->setFocus();
    QTest::keyClick(form->docs().SourceEdit->textView(), Qt::Key_F3, Qt::ControlModifier);
    auto* pick = FindWindow<TIntrinsicDlg>(form.get());
    ASSERT_NE(pick, nullptr);
    EXPECT_TRUE(pick->isVisible());
    // Typing "chou" narrows the list and Return inserts the chosen entry's prototype at the
    // cursor.
    QTest::keyClicks(pick->Edit(), "chou");
    QTest::keyClick(pick->Edit(), Qt::Key_Return);
    EXPECT_EQ(form->docs().SourceEdit->line(1), "ChOut(device, byte);");
}

} // namespace
} // namespace atov::ide::testing
