// The Qt implementations of the UI services, under the offscreen platform.
#include "platform/qt/QtUiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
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

TEST(QtUiServices, FixedFontChooserReturnsTheColourPickedWithTheFont)
{
    QtUiServices ui;
    const FontChoice initial{"Monospace", 9, 0, 0x00FF00u};
    auto answer = [](bool pickColour, QDialogButtonBox::StandardButton press) {
        QTimer::singleShot(0, [=] {
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            auto* fonts = dlg->findChild<QFontDialog*>();
            ASSERT_NE(fonts, nullptr);
            fonts->setCurrentFont(QFont(fonts->currentFont().family(), 12));
            if (pickColour) {
                QTimer::singleShot(0, [] {
                    auto* colours = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
                    ASSERT_NE(colours, nullptr);
                    colours->setCurrentColor(QColor(255, 0, 0));
                    colours->accept();
                });
                auto* btn = dlg->findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
                ASSERT_NE(btn, nullptr);
                EXPECT_EQ(btn->text(), "&Color...");
                btn->click();
            }
            dlg->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(press)->click();
        });
    };
    answer(true, QDialogButtonBox::Ok);
    auto c = ui.chooseFixedFont(initial, "Set Font");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pointSize, 12);
    EXPECT_EQ(c->color, 0x0000FFu);
    answer(false, QDialogButtonBox::Ok);
    c = ui.chooseFixedFont(initial, "Set Font");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->color, initial.color); // no colour picked: the one it was given
    answer(true, QDialogButtonBox::Cancel);
    EXPECT_FALSE(ui.chooseFixedFont(initial, "Set Font"));
}

// Boxes and choosers belong to the window that would otherwise hide them: a
// stay-on-top window in front of the main window takes them, also while the
// main window has the focus (a run's console does); a modal dialog takes the
// boxes it raises itself.
TEST(QtUiServices, BoxesBelongToTheStayOnTopWindowInFront)
{
    QWidget main;
    main.setWindowTitle("main");
    main.show();
    main.activateWindow();
    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    onTop.setWindowTitle("tool");
    QtUiServices ui(&main);
    // Nothing in front: the main window, for the box and for the choosers.
    EXPECT_EQ(ui.dialogParent(), &main);

    onTop.show();
    main.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &main);
    QWidget* boxParent = nullptr;
    QWidget* chooserParent = nullptr;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        boxParent = box->parentWidget();
        static_cast<QDialog*>(box)->reject();
    });
    ui.messageBox("Integer Div by Zero", "", MsgKind::Error, MsgButtons::Ok);
    EXPECT_EQ(boxParent, &onTop);
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        chooserParent = dlg->parentWidget();
        static_cast<QDialog*>(dlg)->reject();
    });
    FileDialogOptions o;
    o.title = "Load Debug Info";
    o.filter = "Debug Info Files|*.dbg|Any File|*.*";
    EXPECT_FALSE(ui.chooseOpenFile(o));
    EXPECT_EQ(chooserParent, &onTop);

    // A modal dialog (of either window) owns the boxes it raises.
    QDialog modal(&main);
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(ui.dialogParent(), &modal);
        modal.reject();
    });
    modal.exec();

    // Hidden again: the window in use.
    onTop.hide();
    EXPECT_EQ(ui.dialogParent(), &main);
}

// Presses `press` in the font chooser that opens next, leaving it as it opened;
// `shown` receives what it showed.
static void AnswerFontChooser(QDialogButtonBox::StandardButton press, QFont* shown)
{
    QTimer::singleShot(0, [=] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* fonts = dlg->findChild<QFontDialog*>();
        ASSERT_NE(fonts, nullptr);
        *shown = fonts->currentFont();
        dlg->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(press)->click();
    });
}

TEST(QtUiServices, FixedFontChooserOpensOnTheFontAndStyleItIsGiven)
{
    QtUiServices ui;
    // OK without a change gives back the font it was given, in every style.
    for (int style : {0, 1, 2, 3}) {
        SCOPED_TRACE(style);
        const FontChoice initial{"DejaVu Sans Mono", 11, style, std::nullopt};
        QFont shown;
        AnswerFontChooser(QDialogButtonBox::Ok, &shown);
        auto c = ui.chooseFixedFont(initial, "Set Font");
        ASSERT_TRUE(c);
        EXPECT_EQ(shown.family().toStdString(), "DejaVu Sans Mono");
        EXPECT_EQ(shown.bold(), (style & 1) != 0);
        EXPECT_EQ(shown.italic(), (style & 2) != 0);
        EXPECT_EQ(c->family, "DejaVu Sans Mono");
        EXPECT_EQ(c->pointSize, 11);
        EXPECT_EQ(c->style, style);
    }
    // A face the system lacks: the fixed-pitch face it is drawn in, upright.
    QFont shown;
    AnswerFontChooser(QDialogButtonBox::Ok, &shown);
    auto c = ui.chooseFixedFont(FontChoice{"FixedSys", 9, 0, std::nullopt}, "Set Font");
    ASSERT_TRUE(c);
    EXPECT_EQ(shown.family(), QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    EXPECT_FALSE(shown.italic());
    EXPECT_EQ(c->style, 0);
}

TEST(QtUiServices, EscapeInTheFontChooserCancelsIt)
{
    QtUiServices ui;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* fonts = dlg->findChild<QFontDialog*>();
        ASSERT_NE(fonts, nullptr);
        // Esc where the focus is, inside the chooser's own lists.
        QWidget* target = fonts->focusWidget() ? fonts->focusWidget() : fonts;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::processEvents();
        closed = !dlg->isVisible();
        if (!closed) // what the user saw: a dialog without its chooser; its OK
            dlg->findChild<QDialogButtonBox*>(QString(), Qt::FindDirectChildrenOnly)->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_FALSE(ui.chooseFixedFont(FontChoice{"DejaVu Sans Mono", 9, 0, std::nullopt}, "Set Font"));
    EXPECT_TRUE(closed);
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
