/*
 * Exercises the console and graphics intrinsics through IntrinsicFixture. Each test starts a run
 * and calls intrinsics by name with integer arguments, then reads results from the stack or from
 * words of the program image. Block provides addresses for output arguments. This class adds Word
 * to read them, Pixel to read a colour through GetPixel, and FatalText to catch a fatal message.
 * Checks cover drawing, bitmaps and fonts, text cells and the window, keys and mouse, and printing
 * through a spooler set in the host hooks.
 */
#include "library/tests/IntrinsicFixture.h"

#include "library/ConsoleIntrinsics.h"

#include <sys/stat.h>

using namespace atov;
using namespace atov::test;

namespace {

class ConsoleIntrinsics : public IntrinsicFixture {
protected:
    // Reads the 32-bit data word at a byte address of the program image.
    std::int32_t Word(std::int32_t addr) { return m.Program->GetDataWord(addr); }
    // GetPixel of handle h into three fresh words.
    std::array<std::int32_t, 3> Pixel(std::int32_t h, std::int32_t x, std::int32_t y)
    {
        // Three words, four bytes apart, receive red, green and blue.
        const std::int32_t at = Block(12);
        Call("GetPixel", {h, x, y, at, at + 4, at + 8});
        return {Word(at), Word(at + 4), Word(at + 8)};
    }
    // Returns the message of a FatalRunError thrown by f, or an empty string if none is thrown;
    // other exceptions pass through.
    std::string FatalText(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const FatalRunError& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

TEST_F(ConsoleIntrinsics, PointsLinesAndColourArguments)
{
    Start();
    Call("SetVid", {18});
    EXPECT_EQ(CallI("GetVideoMode"), 18);
    Call("Point", {5, 5, 12});
    EXPECT_EQ(CallI("ReadPix", {5, 5}), 12);
    // Handle -1 is the screen, and palette entry 12 reads back there as 255, 85, 85.
    EXPECT_EQ(Pixel(-1, 5, 5), (std::array<std::int32_t, 3>{255, 85, 85}));
    // R < 0: palette entry G, whatever B is; else plain RGB.
    Call("SetPixel", {-1, 7, 7, -1, 12, 99});
    EXPECT_EQ(CallI("ReadPix", {7, 7}), 12);
    const std::int32_t bm = CallI("AllocateBitmap");
    Call("SetBitmapSize", {bm, 4, 4});
    Call("SetPixel", {bm, 1, 1, -1, 12, 0});
    // On a bitmap, the palette form gives the entry's colour, just as on the screen.
    EXPECT_EQ(Pixel(bm, 1, 1), (std::array<std::int32_t, 3>{255, 85, 85}));
    Call("SetPixel", {bm, 2, 2, 10, 20, 30});
    EXPECT_EQ(Pixel(bm, 2, 2), (std::array<std::int32_t, 3>{10, 20, 30}));
    // Line draws from the pen to the end point, both ends included.
    Call("Move", {20, 10});
    // Line takes the end point and a colour. Move put the pen at (20,10), so x 20 to 24 are lit
    // and 25 is not.
    Call("Line", {24, 10, 14});
    for (int x = 20; x <= 24; ++x)
        EXPECT_EQ(CallI("ReadPix", {x, 10}), 14) << x;
    EXPECT_EQ(CallI("ReadPix", {25, 10}), 0);
    // A polygon from the image's words.
    const std::int32_t pts = Block(24);
    // Three points stored as x, y word pairs, 24 bytes in all.
    const std::int32_t xy[] = {30, 30, 40, 30, 40, 40};
    for (int i = 0; i < 6; ++i)
        m.Program->SetDataWord(pts + 4 * i, xy[i]);
    // A green pen on the screen; the edge from (30,30) to (40,30) passes (35,30).
    Call("SetPen", {-1, 0, 1, 0, 0, 255, 0});
    Call("Polyline", {-1, 1, pts, 3});
    EXPECT_EQ(Pixel(-1, 35, 30), (std::array<std::int32_t, 3>{0, 255, 0}));
    // Points past the image end the run instead of reading outside it.
    EXPECT_THROW(Call("Polyline", {-1, 1, pts, 1 << 28}), FatalRunError);
    Call("MoveTo", {-1, 50, 50});
    Call("Lineto", {-1, 40, 40});
    const std::int32_t pen = Block(8);
    // The pen ends at the last LineTo point.
    Call("GetPenPos", {-1, pen, pen + 4});
    EXPECT_EQ(Word(pen), 40);
    EXPECT_EQ(Word(pen + 4), 40);
}

TEST_F(ConsoleIntrinsics, BitmapErrorsFollowTheTrapMask)
{
    Start();
    // With Trap 0 the error is only recorded and GetErr returns its number. After Trap -1 the same
    // call is trapped with its message.
    Call("Trap", {0});
    Call("DrawCircle", {99, 10, 10, 5});
    EXPECT_EQ(CallI("GetErr"), 3);
    Call("Trap", {-1});
    EXPECT_EQ(Trapped([&] { Call("DrawCircle", {99, 10, 10, 5}); }),
              std::make_pair(3, std::string("Invalid Handle: 99")));
    const std::int32_t h = CallI("AllocateBitmap");
    // The first bitmap gets handle 0. Once freed, that handle is reported as deallocated rather
    // than invalid.
    EXPECT_EQ(h, 0);
    Call("DeAllocBitmap", {h});
    EXPECT_EQ(Trapped([&] { Call("DrawCircle", {h, 10, 10, 5}); }).second, "Deallocated Handle: 0");
    // Font queries and copies end the run even with traps off.
    Call("Trap", {0});
    EXPECT_EQ(FatalText([&] { Call("GetFontInfo", {99, Str("x")}); }), "Invalid Handle: 99");
    EXPECT_EQ(FatalText([&] { Call("CopyFont", {-1, 99}); }), "Invalid Handle: 99");
    // A missing image file is trappable too.
    Call("LoadBitmap", {-1, Str(Path("none.bmp"))});
    EXPECT_EQ(CallI("GetErr"), 3);
}

TEST_F(ConsoleIntrinsics, BitmapsSizesFontsAndText)
{
    Start();
    const std::int32_t h = CallI("AllocateBitmap");
    Call("SetBitmapSize", {h, 64, 32});
    const std::int32_t wh = Block(8);
    Call("GetBitmapSize", {h, wh, wh + 4});
    EXPECT_EQ(Word(wh), 64);
    EXPECT_EQ(Word(wh + 4), 32);
    // A white image and a black font, so any pixel with red 0 shows the text was drawn.
    Call("ClearImage", {h, 255, 255, 255});
    Call("SetFontColor", {h, 0, 0, 0});
    Call("TextOut", {h, 0, 0, Str("Hi")});
    // Text lands on the bitmap given, not on the screen.
    bool ink = false;
    // Both loops stop at the first ink found.
    for (int y = 0; y < 32 && !ink; ++y)
        for (int x = 0; x < 64 && !ink; ++x)
            ink = Pixel(h, x, y)[0] == 0;
    EXPECT_TRUE(ink);
    // GetFontInfo returns an address whose first two words must both be positive for "Hi".
    const std::int32_t info = CallI("GetFontInfo", {h, Str("Hi")});
    EXPECT_GT(Word(info), 0);
    EXPECT_GT(Word(info + 4), 0);
    // The copy counts as output on the screen and lands there.
    Call("CopyImage", {h, 0, 0, 63, 31, -1, 0, 0, 63, 31});
    EXPECT_TRUE(lib().OutputFlag);
    // PaintImage at (100,100) on the screen puts the bitmap's top-left pixel there.
    Call("PaintImage", {h, -1, 100, 100});
    EXPECT_EQ(Pixel(-1, 100, 100), Pixel(h, 0, 0));
    // Only the existence of the saved file is checked.
    Call("SaveBitmap", {h, Str(Path("out.png"))});
    struct stat st;
    EXPECT_EQ(::stat(Path("out.png").c_str(), &st), 0);
}

TEST_F(ConsoleIntrinsics, TextCellsWindowAndModes)
{
    Start();
    Call("SetCharAttrib", {5, 2, 0x1E41});
    EXPECT_EQ(CallI("CursorChar", {5, 2}), 0x1E41);
    Call("SetCharAttrib", {0, 3, 0x0758});
    // Columns 200 and -1 both read the value set at column 0 of row 3.
    EXPECT_EQ(CallI("CursorChar", {200, 3}), 0x0758);
    EXPECT_EQ(CallI("CursorChar", {-1, 3}), 0x0758);
    // An unknown mode falls back to 3.
    Call("SetVid", {12345});
    EXPECT_EQ(CallI("GetVideoMode"), 3);
    Call("SetVid", {18});
    // Mode 18 makes the window 80 by 30 cells, from 0,0 to 79,29.
    EXPECT_EQ(lib().WinCorners.Left, 0);
    EXPECT_EQ(lib().WinCorners.Top, 0);
    EXPECT_EQ(lib().WinCorners.Right, 79);
    EXPECT_EQ(lib().WinCorners.Bottom, 29);
    Call("SetVid", {3});
    // SetWind puts the cursor at the window's top-left corner and stores the mode word in
    // Dev6Mode, and the cursor is left hidden.
    Call("SetWind", {10, 5, 20, 8, 0x0101, 1});
    EXPECT_EQ(console.VGABox().CursorX, 10);
    EXPECT_EQ(console.VGABox().CursorY, 5);
    EXPECT_EQ(lib().Dev6Mode, 0x0101);
    EXPECT_FALSE(console.VGABox().ShowCursor());
    Call("ShowCursor", {1});
    Call("Cursor", {7, 4});
    const std::int32_t at = Block(12);
    Call("GetCursorInfo", {at, at + 4, at + 8});
    EXPECT_EQ(Word(at), 7);
    EXPECT_EQ(Word(at + 4), 4);
    // The third word is an address of two further words, here -1 and 3342.
    EXPECT_EQ(Word(Word(at + 8)), -1);
    EXPECT_EQ(Word(Word(at + 8) + 4), 3342);
    Call("Attrib", {0x1F});
    EXPECT_EQ(console.VGABox().Attribute(), 0x1F);
    Call("SetPalette", {1, 1, 2, 3});
    EXPECT_EQ(console.VGABox().VGAIndexToColor(1), RGBColor(1, 2, 3));
    // Real arguments go in the third list, and GetScreenScale leaves its real on the stack for
    // PopDouble.
    CallR("SetScreenScale", {}, {2.5});
    CallR("GetScreenScale", {}, {});
    EXPECT_EQ(m.PopDouble(), 2.5);
    Call("EnableRefresh", {0});
    EXPECT_FALSE(console.RefreshEnabled());
    // Without a host hook, GetSysMetrics answers fixed values. A hook answers instead while set,
    // and is cleared afterwards so other tests see the defaults.
    EXPECT_EQ(CallI("GetSysMetrics", {0}), 1024);
    EXPECT_EQ(CallI("GetSysMetrics", {4}), 20);
    EXPECT_EQ(CallI("GetSysMetrics", {5}), 0);
    libraryHostHooks().sysMetrics = [](int t) { return 100 + t; };
    EXPECT_EQ(CallI("GetSysMetrics", {1}), 101);
    libraryHostHooks().sysMetrics = nullptr;
}

TEST_F(ConsoleIntrinsics, KeysMouseAndKeyboardParameters)
{
    Start();
    console.HandleKeyDown(0x1E, 'A', 0);
    console.HandleKeyPress('a');
    EXPECT_EQ(CallI("ChkKey"), -1);
    // 3 means down with a new press, 1 means down only, and 0 means up. Reading clears the press.
    EXPECT_EQ(CallI("GetKeyState", {'A'}), 3);
    EXPECT_EQ(CallI("GetKeyState", {'A'}), 1);  // still down, no new press
    console.HandleKeyUp('A');
    EXPECT_EQ(CallI("GetKeyState", {'A'}), 0);
    const std::int32_t at = Block(12);
    // The call returns -1 when a key is waiting and writes the scan code and the key.
    EXPECT_EQ(CallI("GetScanCode", {at, at + 4, at + 8, 0}), -1);
    EXPECT_EQ(Word(at) & 0xFF, 0x1E);
    EXPECT_EQ(Word(at + 4), 'A');
    EXPECT_EQ(CallI("GetLastKey", {1}), 'a');
    // Once GetLastKey has taken the character, ChkKey sees no key waiting.
    EXPECT_EQ(CallI("ChkKey"), 0);
    // Mouse: buttons are keys 1, 2, 4; a click is reported once.
    console.MouseDown(mbLeft, 0, 0);
    console.MouseUp(mbLeft, 0, 0);
    console.MouseClick();
    // Mouse key 1 reports 2, a press that has already been released.
    EXPECT_EQ(CallI("GetKeyState", {1}), 2);
    Call("GetMouseState", {at, at + 4, at + 8});
    // The click shows as 8 in the first word once, and is gone on the next call.
    EXPECT_EQ(Word(at), 8);
    Call("GetMouseState", {at, at + 4, at + 8});
    EXPECT_EQ(Word(at), 0);
    // Keyboard parameters are the run's and come back at its end.
    Call("SetKeyboardParams", {3, 0});
    Call("GetKeyboardParams", {at, at + 4});
    EXPECT_EQ(Word(at), 3);
    EXPECT_EQ(Word(at + 4), 0);
    EXPECT_EQ(console.RepeatDelayMs(), 1000);
    EXPECT_EQ(console.RepeatIntervalMs(), 400);
    // Finish puts back the console's own settings, delay 1 and speed 31, which give a 33 ms
    // interval.
    Finish();
    EXPECT_EQ(console.KeyboardDelay, 1);
    EXPECT_EQ(console.KeyboardSpeed, 31);
    EXPECT_EQ(console.RepeatIntervalMs(), 33);
}

TEST_F(ConsoleIntrinsics, HeadlessKeysComeFromRedirectedInput)
{
    // Headless mode is set before Start so keys come from redirected input.
    lib().HeadlessConsole = true;
    Start();
    EXPECT_EQ(CallI("ChkKey"), -1);
    const std::int32_t at = Block(12);
    EXPECT_EQ(CallI("GetScanCode", {at, at + 4, at + 8, 1}), -1);
    EXPECT_EQ(Word(at + 8), 26);  // no input: its end
}

TEST_F(ConsoleIntrinsics, PrintImageSpoolsAPngPage)
{
    // The spooler is a shell script that writes what it reads to job.png.
    const std::string script = Path("fake-lp");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\ncat > \"" << Path("job.png") << "\"\n";
    }
    ::chmod(script.c_str(), 0755);
    libraryHostHooks().printSpooler = script;
    Start();
    Call("PrintImage", {-1, 100, 100, 1000, 800});
    // The job begins with the eight-byte PNG signature.
    EXPECT_EQ(File("job.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
    // With a spooler path that does not exist, the call is trapped as error 3.
    libraryHostHooks().printSpooler = Path("none");
    EXPECT_EQ(Trapped([&] { Call("PrintImage", {-1, 0, 0, 10, 10}); }),
              std::make_pair(3, std::string("Printer not available")));
}
