// The console widget under the offscreen platform.
#include "console/qt/ConsoleWidget.h"
#include "console/qt/KeyMap.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace atov;

namespace {

// Fixture with a line edit above the console widget, so a key that moved focus would have
// somewhere to go; `w` is built on the model `con` and placed in `top` by the layout.
struct Widget : ::testing::Test {
    QWidget top;
    QLineEdit other;
    TConsoleWindow con;
    ConsoleWidget* w = nullptr;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&top);
        layout->addWidget(&other);
        // Made without a parent; addWidget on the next line makes it a child of `top`.
        w = new ConsoleWidget(con);
        layout->addWidget(w);
        top.resize(320, 240);
        top.show();
        // An ASSERT in SetUp stops the test here if the window is never exposed, before any input
        // is sent.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
        // Gives the console the focus that the key test later checks it still has.
        w->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // Takes the member `other` out of the layout and out of `top`, so it is destroyed only as
        // a member.
        layout()->removeWidget(&other);
        other.setParent(nullptr);
        // Deleted here, before the fixture's members are destroyed, so the widget goes before the
        // model it was built on.
        delete w;
    }
    QLayout* layout() { return top.layout(); }
};

} // namespace

// Down, PageDown, Tab and Right would normally move focus or a scroll bar of a scroll area; here
// they must only reach the console.
TEST_F(Widget, KeysReachTheModelWithoutMovingFocusOrScrolling)
{
    con.SetScaleFactor(2);  // larger than the window: scroll bars appear
    QApplication::processEvents();
    ASSERT_GT(w->verticalScrollBar()->maximum(), 0);
    const int v = w->verticalScrollBar()->value(), h = w->horizontalScrollBar()->value();

    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(con.ScanCode, 0x150);
    // The DOS code puts the scan code 0x50 in the high byte and the character, 0 for Down, in the
    // low byte.
    EXPECT_EQ(con.DOSScanCode, 0x5000);
    EXPECT_EQ(con.VrtKeyCode, 40);
    QTest::keyClick(w, Qt::Key_PageDown);
    QTest::keyClick(w, Qt::Key_Tab);
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_TRUE(w->hasFocus());
    EXPECT_EQ(w->verticalScrollBar()->value(), v);
    EXPECT_EQ(w->horizontalScrollBar()->value(), h);

    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
    QTest::keyClick(w, Qt::Key_A);
    QTest::keyClick(w, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(con.DOSScanCode, 0x5400);
    // Each extended key reads as 0 then its scan code: Down 0,0x50; PageDown 0,0x51; Tab 9; Right
    // 0,0x4D; Ctrl+A 1; Alt+A 0,0x1E; A 'a'; Shift+F1 0,0x54.
    const int expected[] = {0, 0x50, 0, 0x51, 9, 0, 0x4D, 1, 0, 0x1E, 'a', 0, 0x54};
    for (int e : expected)
        EXPECT_EQ(con.KeyBoardIn(), e);
    EXPECT_FALSE(con.KeyPressed());
}

TEST(KeyMap, NativeCodesAndCharacters)
{
    // X11 keycodes: 38 is A, 111 the grey Up arrow, 36 Return.
    TTranslatedKey a = TranslateKey(Qt::Key_A, Qt::NoModifier, 38, "a", false);
    EXPECT_EQ(a.RawScanCode, 0x1E);
    EXPECT_EQ(a.Char, 'a');
    EXPECT_EQ(a.VirtualKey, 'A');
    TTranslatedKey up = TranslateKey(Qt::Key_Up, Qt::NoModifier, 111, "", true);
    // The true last argument adds 0x4000 to the scan code.
    EXPECT_EQ(up.RawScanCode, 0x148 | 0x4000);
    EXPECT_EQ(up.Char, -1);
    TTranslatedKey altx = TranslateKey(Qt::Key_X, Qt::AltModifier, 53, "x", false);
    // Alt adds 0x2000 and gives no character (-1).
    EXPECT_EQ(altx.RawScanCode, 0x2D | 0x2000);
    EXPECT_EQ(altx.Char, -1);
    EXPECT_EQ(altx.Shift, unsigned(ssAlt));
    // Characters go through the code page: e-acute is 0x82.
    EXPECT_EQ(TranslateKey(Qt::Key_Eacute, Qt::NoModifier, 0, QString(QChar(0xE9)), false).Char, 0x82);
    EXPECT_EQ(TranslateKey(Qt::Key_C, Qt::ControlModifier, 0, "", false).Char, 3);
    // Ctrl+Space still yields a space rather than a control code.
    EXPECT_EQ(TranslateKey(Qt::Key_Space, Qt::ControlModifier, 65, "", false).Char, ' ');
    EXPECT_EQ(TranslateKey(Qt::Key_Return, Qt::NoModifier, 36, "\r", false).Char, 13);
    // Keypad 8 gives 0x48, the Up code without the 0x100 that the grey Up key carries.
    EXPECT_EQ(TranslateKey(Qt::Key_8, Qt::KeypadModifier, 0, "8", false).RawScanCode, 0x48);
}

TEST_F(Widget, MousePositionsMapToScreenPixelsAtScaleTwo)
{
    con.SetScaleFactor(2);
    QApplication::processEvents();
    w->horizontalScrollBar()->setValue(30);
    // Run once scrolled 30 pixels and once unscrolled: ScreenRect follows the scroll, so both give
    // the same screen pixel.
    for (int i = 0; i < 2; ++i) {
        const QPointF at = QPointF(w->ScreenRect().topLeft() + QPoint(101, 51));
        QMouseEvent move(QEvent::MouseMove, at, w->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w->viewport(), &move);
        // At scale 2 the offset (101, 51) halves and rounds down to (50, 25).
        EXPECT_EQ(con.MouseState.Pos, (TPoint{50, 25}));
        w->horizontalScrollBar()->setValue(0);
    }
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->ScreenRect().topLeft() + QPoint(4, 4));
    TMouseState s = con.ReadMouseState();
    // After a full press and release the click is recorded while the left button reads as up.
    EXPECT_TRUE(s.Click);
    EXPECT_FALSE(s.Left);
}

TEST_F(Widget, LockedRefreshPaintsOnceWhenReleased)
{
    con.VGABox().SetShowCursor(false);  // no blinking repaints
    QTest::qWait(50);
    const int before = w->PaintCount();
    // While refresh is disabled, 1000 writes must cause no paint at all; enabling it gives exactly
    // one.
    con.EnableRefresh(false);
    for (int i = 0; i < 1000; ++i)
        con.VGABox().StringOut("frame ");
    QTest::qWait(50);
    EXPECT_EQ(w->PaintCount(), before);
    con.EnableRefresh(true);
    QTest::qWait(50);
    EXPECT_EQ(w->PaintCount(), before + 1);
}

TEST_F(Widget, ScaleFactorIsClampedAndResizesTheScreen)
{
    int changes = 0;
    con.OnScaleChange = [&] { ++changes; };
    // 0.05 is clamped up to 0.1, firing OnScaleChange once.
    con.SetScaleFactor(0.05);
    EXPECT_DOUBLE_EQ(con.ScaleFactor(), 0.1);
    EXPECT_EQ(changes, 1);
    // A 64 by 40 screen, with 8 added to each dimension in the size hint.
    EXPECT_EQ(w->sizeHint(), QSize(64 + 8, 40 + 8));
    // Setting the scale it already has fires no change.
    con.SetScaleFactor(0.1);
    EXPECT_EQ(changes, 1);
    const QImage shown = w->RenderScreen();
    EXPECT_EQ(shown.size(), QSize(64, 40));
}

TEST_F(Widget, CursorPastTheLastColumnIsNotDrawnOnTheBorder)
{
    top.resize(420, 320);
    con.SetScaleFactor(0.5);  // the whole screen and its border fit
    QApplication::processEvents();
    ASSERT_EQ(w->horizontalScrollBar()->maximum(), 0);
    TVGAWindow& screen = con.VGABox();
    screen.WinMode = wmClip;
    // In clip mode the 81st character is dropped and the cursor stays at column 80, one past the
    // last cell.
    screen.StringOut(0, 0, std::string(81, 'x'));
    ASSERT_EQ(screen.CursorX, 80);
    screen.SetShowCursor(true);
    ASSERT_TRUE(screen.CursorDrawn());
    const QImage shot = w->viewport()->grab().toImage();
    const QRect r = w->ScreenRect();
    const QRgb border = qRgb(128, 128, 128);
    // The border strip right of the screen, over its top 11 rows, must stay border grey: no cursor
    // drawn there.
    for (int x = r.right() + 1; x <= r.right() + con.BorderWidth(); ++x)
        for (int y = r.top(); y <= r.top() + 10; ++y)
            ASSERT_EQ(shot.pixel(x, y), border) << x << "," << y;
}

TEST(WidgetLifetime, TheModelMayDieBeforeTheWidget)
{
    auto* model = new TConsoleWindow;
    ConsoleWidget w(*model);
    w.resize(200, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // After the model dies, key, mouse, repaint and a blink period must not reach it, and
    // RenderScreen gives a null image.
    delete model;
    QTest::keyClick(&w, Qt::Key_A);
    QTest::mouseClick(w.viewport(), Qt::LeftButton);
    w.viewport()->repaint();
    QTest::qWait(250);  // a cursor blink would have come
    EXPECT_TRUE(w.RenderScreen().isNull());
}

int main(int argc, char** argv)
{
    // The offscreen platform is used unless the environment already names one; QApplication must
    // exist before any test makes a widget.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST_F(Widget, OutputWhileRefreshingWaitsForTheTimer)
{
    // Without the refresh timer every change is painted on the next event round.
    QApplication::processEvents();
    int before = w->PaintCount();
    con.VGABox().StringOut("idle\r\n");
    QApplication::processEvents();
    // Without the timer a single write costs exactly one paint on the next event round.
    EXPECT_EQ(w->PaintCount(), before + 1);

    // With it (a program runs), output between ticks asks for no paint.
    w->RefreshTimer()->start();
    before = w->PaintCount();
    for (int i = 0; i < 200; ++i) {
        con.VGABox().StringOut(std::to_string(i) + "\r\n");
        QApplication::processEvents();
    }
    // Only ticks of the 33 ms timer paint (a slow machine may see a few).
    EXPECT_LT(w->PaintCount() - before, 20);
    // Waiting past two ticks must bring at least one paint.
    QTest::qWait(80);
    EXPECT_GT(w->PaintCount() - before, 0);
    w->RefreshTimer()->stop();
}

TEST_F(Widget, HeldKeysRepeatAtTheConsolesRateAndReleasesReachTheKeyState)
{
    con.KeyboardDelay = 0;   // 250 ms
    con.KeyboardSpeed = 31;  // 30 a second
    QTest::keyPress(w, Qt::Key_A);
    EXPECT_EQ(con.GetKeyState('A'), 3);
    EXPECT_EQ(con.KeysWaiting(), 1u);
    // The desktop's own repeats are ignored.
    QKeyEvent desktopRepeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
    QApplication::sendEvent(w, &desktopRepeat);
    EXPECT_EQ(con.KeysWaiting(), 1u);
    // 250 ms delay, then about 200 ms at 30 a second gives around six repeats; 3 to 10 allows for
    // timer slack.
    QTest::qWait(450);  // the delay, then about six repeats
    const std::size_t held = con.KeysWaiting();
    EXPECT_GE(held, 3u);
    EXPECT_LE(held, 10u);
    QTest::keyRelease(w, Qt::Key_A);
    // After release the key reads 2; the next query gives 0, as a query clears the pressed-since
    // flag.
    EXPECT_EQ(con.GetKeyState('A'), 2);  // up, pressed again since the last query
    EXPECT_EQ(con.GetKeyState('A'), 0);
    QTest::qWait(100);
    EXPECT_EQ(con.KeysWaiting(), held);  // no repeat after the release
}

// While a program runs, a refresh tick paints what changed since the last
// paint and nothing else, at whatever scale; a tick with nothing changed
// paints nothing.
TEST_F(Widget, RefreshTicksPaintOnlyTheDirtyRectangle)
{
    TVGAWindow& screen = con.VGABox();
    screen.SetShowCursor(false);
    top.resize(700, 560);
    for (double scale : {1.0, 2.0, 0.75}) {
        SCOPED_TRACE(scale);
        con.SetScaleFactor(scale);
        QTest::qWait(50);
        w->RefreshTimer()->start();
        // The first wait lets paints from the scale change drain; a later quiet tick must paint
        // nothing.
        QTest::qWait(80);
        const int before = w->PaintCount();
        QTest::qWait(80);
        EXPECT_EQ(w->PaintCount(), before);  // nothing changed
        screen.PlotPoint(30, 40, 14);
        screen.PlotPoint(33, 41, 14);
        // Points at (30,40) and (33,41) span x 30..33 and y 40..41, a 4 by 2 rectangle; at scale 2
        // this is 8 by 4 on the view.
        const QRect expected = w->ViewRectOf({30, 40, 4, 2});
        ASSERT_FALSE(expected.isEmpty());
        // Polls up to 100 times 20 ms for the paint, then waits 80 ms more so a second paint would
        // show.
        for (int i = 0; i < 100 && w->PaintCount() == before; ++i)
            QTest::qWait(20);
        QTest::qWait(80);
        EXPECT_EQ(w->PaintCount(), before + 1);
        EXPECT_EQ(w->LastPaintRect(), expected);
        if (scale == 2.0) {
            EXPECT_EQ(expected.size(), QSize(8, 4));
        }
        // The paint clears the screen's dirty state, so the following quiet tick paints nothing.
        EXPECT_FALSE(screen.Dirty());
        w->RefreshTimer()->stop();
    }
}
