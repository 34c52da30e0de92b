// The Qt implementations of the UI services, under the offscreen platform.
#include "platform/qt/QtUiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace atov;

TEST(QtUiServices, FilterFromPipes)
{
    // "*.*" becomes "*", so names without a dot are listed too.
    EXPECT_EQ(qtFilterFromPipes("TOV files|*.tov|Any File|*.*"), "TOV files (*.tov);;Any File (*)");
    EXPECT_EQ(qtFilterFromPipes("Some|*.tov;*.*;a*.*"), "Some (*.tov * a*.*)");
    // A description that names its patterns shows them once.
    EXPECT_EQ(qtFilterFromPipes("Executables (*.EXE)|*.EXE;*.COM"), "Executables (*.EXE *.COM)");
    EXPECT_EQ(qtFilterFromPipes("tov Source|*.tov|Any File (*.*)|*.*"), "tov Source (*.tov);;Any File (*)");
    EXPECT_EQ(qtFilterFromPipes(""), "");
}

TEST(QtUiServices, MessageBoxShowsTextAndMapsTheAnswer)
{
    QtUiServices ui;
    const struct {
        MsgButtons buttons;
        QMessageBox::StandardButton press;
        MsgAnswer expect;
    } cases[] = {
        {MsgButtons::YesNoCancel, QMessageBox::Yes, MsgAnswer::Yes},
        {MsgButtons::YesNoCancel, QMessageBox::No, MsgAnswer::No},
        {MsgButtons::YesNoCancel, QMessageBox::Cancel, MsgAnswer::Cancel},
        {MsgButtons::Ok, QMessageBox::Ok, MsgAnswer::Ok},
    };
    for (const auto& c : cases) {
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = box->text();
            box->button(c.press)->click();
        });
        EXPECT_EQ(ui.messageBox("File is open by another program.\r\nResults saved to: x", "", MsgKind::Warning,
                                c.buttons),
                  c.expect);
        EXPECT_EQ(seen, QStringLiteral("File is open by another program.\nResults saved to: x"));
    }
}

TEST(QtUiServices, ClipboardRoundTrip)
{
    QtClipboard board;
    board.setText("line one\nline \xE2\x98\xBA", "<pre>x</pre>");
    EXPECT_TRUE(board.hasText());
    EXPECT_EQ(board.text(), "line one\nline \xE2\x98\xBA");
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
