/*
 * Exercises TConsoleWindow input through a ScriptedPump: callbacks queued with pump.add run while
 * a blocking read waits, standing in for key or mouse events that arrive during the wait. The
 * fixture feeds keys two ways: as a key-down message followed by an optional character message, or
 * as characters injected straight into the type-ahead buffer. Screen rows are read back from the
 * VGA box to check echo. The tests cover single-key and line reads, scan-to-BIOS mapping, the
 * buffer cap, Ctrl-C handling, cancelled waits, mouse scaling and Reset.
 */
#include "console/ConsoleWindow.h"

#include "platform/Errors.h"
#include "platform/EventPump.h"

#include <gtest/gtest.h>

#include <string>

using namespace atov;

namespace {

constexpr int kF1 = 0x3B, kA = 0x1E, kC = 0x2E, kUp = 0x48, kEnter = 0x1C, kBack = 0x0E;

// Member order matters: pump is built before the ScopedPump that refers to it and destroyed after
// it, and con is created while that scope is active.
struct Input : ::testing::Test {
    ScriptedPump pump;
    ScopedPump scope{pump};
    TConsoleWindow con;

    void SetUp() override { pump.idleLimit = 1000; }

    // A key as the widget delivers it: the key message, then its character.
    void Key(int scan, TShiftState shift = 0, int ch = -1)
    {
        // The default ch of -1 sends no character message, as for F1, which has no character.
        con.HandleKeyDown(scan, 0, shift);
        if (ch >= 0)
            con.HandleKeyPress(static_cast<std::uint8_t>(ch));
    }
    void Type(const std::string& s)
    {
        // Only characters enter the buffer here; no key-down message is sent, so no scan code is
        // recorded.
        for (char c : s)
            con.InjectKeystroke(static_cast<std::uint8_t>(c));
    }
    std::string Row(int y)
    {
        std::string s;
        for (int x = 0; x < con.VGABox().Columns(); ++x)
            s += static_cast<char>(con.VGABox().CellAt(x, y) & 255);
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
};

} // namespace

// A key without a character is read in two steps, 0 and then its scan code. The second step is
// already waiting, so the poll count does not change.
TEST_F(Input, KeyWithoutCharacterReadsAsZeroThenScanCode)
{
    pump.add([&] { Key(kF1); });
    EXPECT_EQ(con.KeyBoardIn(), 0);
    const auto polls = pump.polls();
    EXPECT_TRUE(con.KeyPressed());
    EXPECT_EQ(con.KeyBoardIn(), 0x3B);
    EXPECT_EQ(pump.polls(), polls);  // no waiting for the second step
    EXPECT_FALSE(con.KeyPressed());
}

// Each case pairs a scan code and modifiers with the expected BIOS value. A value of 0 means the
// combination yields none, so KeyPressed must then be false.
TEST_F(Input, BiosCodesFollowTheModifiers)
{
    struct Case {
        int scan;
        TShiftState shift;
        int bios;
    } cases[] = {
        {kF1, ssShift, 0x5400},           {kA, ssCtrl, 0x1E01},  {kA, ssAlt, 0x1E00},
        {kA, ssShift | ssCtrl, 0x1E41},   {kC, ssShift, 0x2E43}, {0x2B, ssAlt, 0x2B00},
        {kUp | 0x100, 0, 0x4800},         {0x57, 0, 0x8500},     {0x33, ssShift, 0},  // Shift+comma: none
        {42, ssShift, 0},                 {29, ssCtrl, 0},       {56, ssAlt, 0},      {58, 0, 0},
        {0x7F, 0, 0},                     // beyond the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scan);
        // Clearing before each case keeps the previous case's key from being the one read.
        con.ResetKeyInBuffer();
        con.HandleKeyDown(c.scan, 0, c.shift);
        int raw = 0, vk = 0, bios = -1;
        // With wait set to false, GetScanCode returns at once with the key that is already
        // pending.
        EXPECT_TRUE(con.GetScanCode(raw, vk, bios, false));
        EXPECT_EQ(raw, c.scan);
        EXPECT_EQ(bios, c.bios);
        EXPECT_EQ(con.KeyPressed(), c.bios != 0);
        EXPECT_FALSE(con.GetScanCode(raw, vk, bios, false));  // read once
    }
    // Shift+comma still delivers its character.
    con.HandleKeyDown(0x33, 0, ssShift);
    con.HandleKeyPress('<');
    EXPECT_EQ(con.KeyBoardIn(), '<');
}

TEST_F(Input, LineInputEditsAndEchoes)
{
    con.VGABox().StringOut(0, 0, "X");
    con.VGABox().Cursor(1, 0);
    // Echo starts at the cursor, just after the "X" already on the row. Typing a, b, backspace, c,
    // Enter leaves the line "ac".
    pump.add([&] { Key(kBack, 0, 8); });  // empty line: nothing erased
    pump.add([&] { Key(0x1E, 0, 'a'); });
    pump.add([&] { Key(0x30, 0, 'b'); });
    pump.add([&] { Key(kBack, 0, 8); });
    pump.add([&] { Key(kC, 0, 'c'); });
    pump.add([&] { Key(kEnter, 0, 13); });
    EXPECT_EQ(con.BuffererKeyIn(), 'a');
    // The line is echoed after the X, and Enter moves the cursor to the start of the next row.
    EXPECT_EQ(Row(0), "Xac");
    EXPECT_EQ(con.VGABox().CursorY, 1);
    EXPECT_EQ(con.VGABox().CursorX, 0);
    // Later calls hand out the rest of the stored line, ending with the carriage return.
    EXPECT_EQ(con.BuffererKeyIn(), 'c');
    EXPECT_EQ(con.BuffererKeyIn(), 13);
    EXPECT_FALSE(con.EchoFlag);
}

TEST_F(Input, TypeAheadIsReadInOrderAndNeverTwice)
{
    Type("abc");
    EXPECT_EQ(con.KeyBoardIn(), 'a');
    EXPECT_EQ(con.KeyBoardIn(), 'b');
    EXPECT_EQ(con.KeyBoardIn(), 'c');
    EXPECT_EQ(con.GetLastKey(false), 'c');
    EXPECT_FALSE(con.KeyPressed());

    // A key read singly does not reappear in a later line; keys typed
    // after a complete line wait for the next reader.
    Type("x");
    // F1 lies between 'x' and "hi" but is dropped from the line, as the check below shows.
    Key(kF1);
    Type("hi\rnext");
    EXPECT_EQ(con.KeyBoardIn(), 'x');
    EXPECT_EQ(con.BuffererKeyIn(), 'h');  // F1 has no place in a line
    EXPECT_EQ(con.BuffererKeyIn(), 'i');
    EXPECT_EQ(con.BuffererKeyIn(), 13);
    // After the line "hi" and its Enter, 'n' is read singly, leaving "ext", that is 3 keys.
    EXPECT_EQ(con.KeyBoardIn(), 'n');
    EXPECT_EQ(con.KeysWaiting(), 3u);
    // GetLastKey(true) yields the newest key 't' and leaves no key waiting.
    EXPECT_EQ(con.GetLastKey(true), 't');
    EXPECT_FALSE(con.KeyPressed());
    EXPECT_TRUE(con.TypeAheadEmpty());
}

TEST_F(Input, TheKeyBufferIsCapped)
{
    // 5000 keystrokes are more than the limit; the extra ones are not kept.
    for (int i = 0; i < 5000; ++i)
        con.InjectKeystroke('k');
    EXPECT_EQ(con.KeysWaiting(), TConsoleWindow::KeyBufferLimit);
    con.ResetKeyInBuffer();
    EXPECT_EQ(con.KeysWaiting(), 0u);
}

TEST_F(Input, CtrlCEndsWaitsAndStaysUntilReset)
{
    int fired = 0;
    // The handler counts how often Ctrl-C fires; it must fire once for the first Ctrl-C only.
    con.OnControlC = [&] { ++fired; };
    pump.add([&] { con.InjectKeystroke(3); });
    EXPECT_THROW(con.KeyBoardIn(), StopRequest);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(con.CtrlCPressed);
    // Sticky: the next read ends at once (even with the Ctrl-C key still
    // waiting), line input returns 0.
    EXPECT_TRUE(con.KeyPressed());
    EXPECT_THROW(con.KeyBoardIn(), StopRequest);
    EXPECT_THROW(con.WaitForKeyPress(), StopRequest);
    EXPECT_EQ(con.BuffererKeyIn(), 0);

    // With suppression Ctrl-C is read as a key and fires nothing.
    con.SuppressCtrlC = true;
    EXPECT_EQ(con.KeyBoardIn(), 3);
    pump.add([&] { con.InjectKeystroke(3); });
    EXPECT_EQ(con.KeyBoardIn(), 3);
    EXPECT_EQ(fired, 1);
    con.SuppressCtrlC = false;

    // Only ResetKeyInBuffer clears the sticky flag; after it, reads work again.
    con.ResetKeyInBuffer();
    EXPECT_FALSE(con.CtrlCPressed);
    Type("z");
    EXPECT_EQ(con.KeyBoardIn(), 'z');
}

TEST_F(Input, TrappedCtrlCIsAnOrdinaryKey)
{
    int fired = 0;
    con.OnControlC = [&] { ++fired; };
    // When trapped, Ctrl-C only sets ControlCHit: it neither stops the read nor calls the handler.
    con.TrapControlC = true;
    pump.add([&] { con.InjectKeystroke(3); });
    EXPECT_EQ(con.KeyBoardIn(), 3);
    EXPECT_TRUE(con.ControlCHit);
    EXPECT_FALSE(con.CtrlCPressed);
    EXPECT_EQ(fired, 0);
}

TEST_F(Input, WaitsEndOnAbortStopAndExit)
{
    // Three ways to end a wait, each thrown as StopRequest: AbortInput, a closing pump and a stop
    // request.
    pump.add([&] { con.AbortInput = true; });
    EXPECT_THROW(con.KeyBoardIn(), StopRequest);
    pump.add([&] { pump.setClosing(); });
    EXPECT_THROW(con.BuffererKeyIn(), StopRequest);
    // Closing is cleared again, or the next wait would end at once for that reason.
    pump.setClosing(false);
    int raw, vk, bios;
    pump.add([&] { pump.requestStop(); });
    EXPECT_THROW(con.GetScanCode(raw, vk, bios, true), StopRequest);
    EXPECT_FALSE(con.NewScanCode);
}

TEST_F(Input, WaitScanCodeConsumesItsKey)
{
    Type("q");  // typed ahead: stays
    // The empty step makes the wait run at least one idle round before the key arrives.
    pump.add([] {});
    pump.add([&] { con.HandleKeyDown(kUp | 0x100, 38, 0); });
    int raw = 0, vk = 0, bios = 0;
    EXPECT_TRUE(con.GetScanCode(raw, vk, bios, true));
    EXPECT_EQ(raw, 0x148);
    EXPECT_EQ(vk, 38);
    EXPECT_EQ(bios, 0x4800);
    EXPECT_FALSE(con.NewScanCode);
    EXPECT_EQ(con.KeyBoardIn(), 'q');
    EXPECT_FALSE(con.KeyPressed());

    // A key typed before the wait: "if KeyHit then GetScanCode(wait)" takes
    // it at once, and the key-hit test is false afterwards (else the next
    // round would wait for a new key although a key was reported).
    Key(kUp | 0x100);
    Key(kA, 0, 'a');
    ASSERT_TRUE(con.KeyPressed());
    const auto polls = pump.polls();
    EXPECT_TRUE(con.GetScanCode(raw, vk, bios, true));
    // The up key and the 'a' key were both sent; the result comes from the later one.
    EXPECT_EQ(bios, 0x1E61);  // the newest key message
    EXPECT_EQ(pump.polls(), polls + 2);  // one round of the wait: events, sleep
    EXPECT_FALSE(con.KeyPressed());
}

TEST_F(Input, MousePositionsAreScreenPixels)
{
    con.SetScaleFactor(2);
    // At scale 2 the window position is halved: 101/2 and 51/2 truncate to 50 and 25.
    con.MouseMove(101, 51);
    EXPECT_EQ(con.MouseState.Pos, (TPoint{50, 25}));
    con.SetScaleFactor(1);
    con.VGABox().SetVGAMode(6);  // shown 2.4 times as high
    // In this mode the vertical position is divided by 2.4: 240/2.4 = 100.
    con.MouseMove(100, 240);
    EXPECT_EQ(con.MouseState.Pos, (TPoint{100, 100}));

    con.MouseDown(mbRight, 0, 0);
    con.MouseClick();
    TMouseState s = con.ReadMouseState();
    EXPECT_TRUE(s.Right);
    EXPECT_TRUE(s.Click);
    s = con.ReadMouseState();
    EXPECT_TRUE(s.Right);
    EXPECT_FALSE(s.Click);  // reported once
    con.MouseUp(mbRight, 0, 0);
    EXPECT_FALSE(con.MouseState.Right);
}

TEST(Console, ScaleFactorAndReset)
{
    TConsoleWindow con;
    int changes = 0;
    con.OnScaleChange = [&] { ++changes; };
    // The scale is clamped to at least 0.1 and at most MaxScaleFactor. OnScaleChange fires only
    // when the value really changes, so setting 0.1 again does not fire it.
    con.SetScaleFactor(0.05);
    EXPECT_DOUBLE_EQ(con.ScaleFactor(), 0.1);
    EXPECT_EQ(changes, 1);
    con.SetScaleFactor(0.1);
    EXPECT_EQ(changes, 1);
    con.SetScaleFactor(1e300);
    EXPECT_DOUBLE_EQ(con.ScaleFactor(), TConsoleWindow::MaxScaleFactor);
    con.SetScaleFactor(2);
    // At scale 2 the display is twice 640 by 400.
    EXPECT_EQ(con.DisplaySize(), (TPoint{1280, 800}));
    con.EnableRefresh(false);
    EXPECT_TRUE(con.VGABox().BlockPaint);

    con.VGABox().SetVGAMode(19);
    con.VGABox().WinMode = wmClip;
    con.InjectKeystroke('k');
    // Reset restores the video mode, window mode, scale and painting, and empties the key buffer.
    con.Reset();
    EXPECT_EQ(con.VGABox().VGAMode(), 3);
    EXPECT_EQ(con.VGABox().WinMode, wmScroll);
    EXPECT_DOUBLE_EQ(con.ScaleFactor(), 1.0);
    EXPECT_FALSE(con.VGABox().BlockPaint);
    EXPECT_FALSE(con.KeyPressed());
    EXPECT_EQ(con.VGABox().GutterX(), 0);
    EXPECT_EQ(con.VGABox().ScreenWidth(), 640);
}
