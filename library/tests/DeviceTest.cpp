#include "library/tests/IntrinsicFixture.h"

#include "platform/Clock.h"
#include "library/table/NumberIO.h"
#include "runtime/RuntimeHooks.h"

#include <sys/stat.h>
#include <cstring>
#include <tuple>

using namespace atov;
using namespace atov::test;

namespace {

class DeviceTest : public IntrinsicFixture {};

} // namespace

TEST_F(DeviceTest, NullDeviceSwallowsOutputAndReadsZero)
{
    Start();
    Call("OpenO", {7});
    Call("ChOut", {7, 'x'});
    Call("Text", {7, Str("hello")});
    Call("Close", {7});
    Call("OpenI", {7});
    EXPECT_EQ(CallI("ChIn", {7}), 0);
    EXPECT_EQ(console.VGABox().GetBufferText().find_first_not_of(" \r\n"), std::string::npos);
    EXPECT_EQ(m.ErrorNum, 0);
}

TEST_F(DeviceTest, PseudoBufferHoldsTheArgumentsThenCtrlZ)
{
    Start({"prog", "a", "b"});
    std::string got;
    for (int i = 0; i < 7; ++i)
        got += static_cast<char>(CallI("ChIn", {8}));
    EXPECT_EQ(got, std::string("a b\r\n\x1A\x1A"));

    Call("OpenO", {8});
    Call("ChOut", {8, 'x'});
    Call("OpenI", {8});
    EXPECT_EQ(CallI("ChIn", {8}), 'x');
    EXPECT_EQ(CallI("ChIn", {8}), 26);
    EXPECT_EQ(CallI("ChIn", {8}), 26);
}

TEST_F(DeviceTest, DiskFileEndOfFileOnceThenIOError)
{
    Write("in.txt", "AB");
    Start();
    const std::int32_t h = CallI("FOpen", {Str(Path("in.txt")), 0});
    ASSERT_GE(h, 0);
    Call("FSet", {h, 'I'});
    EXPECT_EQ(CallI("ChIn", {3}), 'A');
    EXPECT_EQ(CallI("ChIn", {3}), 'B');
    EXPECT_EQ(CallI("ChIn", {3}), 26);
    const auto err = Trapped([&] { Call("ChIn", {3}); });
    EXPECT_EQ(err.first, 3);
    EXPECT_EQ(err.second, "I/O Error. Dev: 3 Func: Byte In");

    // Untrapped, the read goes on with Ctrl-Z; reopening rewinds and clears EOF.
    Call("Trap", {0});
    EXPECT_EQ(CallI("ChIn", {3}), 26);
    EXPECT_EQ(CallI("GetErr"), 3);
    Call("OpenI", {3});
    EXPECT_EQ(CallI("ChIn", {3}), 'A');
}

TEST_F(DeviceTest, DiskFileOutputAndHandleChecks)
{
    Start();
    const std::int32_t h = CallI("FOpen", {Str(Path("out.txt")), 1});
    ASSERT_GE(h, 0);
    Call("FSet", {h, 'o'});
    Call("Text", {3, Str("hi")});
    Call("CrLf", {3});
    Call("FClose", {h});
    EXPECT_EQ(File("out.txt"), "hi\r\n");
    // The closed handle is no longer the output file.
    EXPECT_EQ(Trapped([&] { Call("ChOut", {3, 'x'}); }).second, "I/O Error. Dev: 3 Func: Byte Out");

    // Handles not opened by FOpen are refused and never closed.
    EXPECT_EQ(Trapped([&] { Call("FClose", {1}); }), std::make_pair(3, std::string("I/O Error. Dev: 3 Func: Close Output")));
    EXPECT_EQ(Trapped([&] { Call("FSet", {2, 'O'}); }), std::make_pair(3, std::string("I/O Error. Dev: 3 Func: Open Output")));
    EXPECT_EQ(Trapped([&] { Call("FClose", {h}); }).first, 3);
    struct stat st;
    EXPECT_EQ(::fstat(1, &st), 0);
    EXPECT_EQ(::fstat(2, &st), 0);
    // No input file: Init Input and Byte In fail.
    EXPECT_EQ(Trapped([&] { Call("OpenI", {3}); }).second, "I/O Error. Dev: 3 Func: Init Input");
}

TEST_F(DeviceTest, ConsoleExpandsTabsOnDeviceZeroOnly)
{
    Start();
    Call("Text", {0, Str("a\tb")});
    Call("CrLf", {0});
    Call("Text", {1, Str("a\tb")});
    Call("CrLf", {1});
    Call("ChOut", {0, 9});
    Call("ChOut", {0, 'c'});
    Call("CrLf", {0});
    Call("ChOut", {1, 9});
    Call("ChOut", {1, 'c'});
    EXPECT_EQ(Row(0), "a       b");
    EXPECT_EQ(Row(1), "a\tb");
    EXPECT_EQ(Row(2), "        c");
    EXPECT_EQ(Row(3), "\tc");
}

TEST_F(DeviceTest, BellAndFormFeedInsideAString)
{
    Start();
    std::vector<std::string> atBeep;
    libraryHostHooks().beep = [&] { atBeep.push_back(Row(0)); };
    Call("Text", {0, Str("ab\x07" "cd")});
    ASSERT_EQ(atBeep.size(), 1u);
    EXPECT_EQ(atBeep[0], "ab");
    EXPECT_EQ(Row(0), "abcd");
    Call("ChOut", {0, 7});
    EXPECT_EQ(atBeep.size(), 2u);

    Call("Text", {0, Str("xy\x0Cz")});
    EXPECT_EQ(Row(0), "z");
    // Backspace on device 0 moves the cursor left without erasing.
    Call("ChOut", {0, 8});
    Call("ChOut", {0, 'Q'});
    EXPECT_EQ(Row(0), "Q");
}

TEST_F(DeviceTest, RedirectedOutputKeepsFormFeedAndLeavesTheScreen)
{
    Start({"prog", ">" + Path("out.txt")});
    console.VGABox().StringOut(0, 0, "keep");
    Call("Text", {0, Str("a\tb")});
    Call("ChOut", {0, 12});
    Call("ChOut", {1, 7});
    Call("CrLf", {1});
    Finish();
    EXPECT_EQ(File("out.txt"), std::string("a\tb\x0C\x07\r\n"));
    EXPECT_EQ(Row(0), "keep");
}

TEST_F(DeviceTest, RedirectedInputArrivesLineByLine)
{
    Write("in.txt", "12 x\r\n-34\nlast");
    Start({"prog", "<" + Path("in.txt")});
    EXPECT_EQ(CallI("IntIn", {0}), 12);
    EXPECT_EQ(CallI("ChIn", {0}), 'x');
    EXPECT_EQ(CallI("ChIn", {0}), 13);
    EXPECT_EQ(CallI("IntIn", {0}), -34);
    // A final line without a line end still arrives, then Ctrl-Z for good.
    std::string rest;
    for (int i = 0; i < 7; ++i)
        rest += static_cast<char>(CallI("ChIn", {0}));
    EXPECT_EQ(rest, std::string("last\r\x1A\x1A"));
    EXPECT_EQ(CallI("IntIn", {0}), 0);
    // The lines were echoed on the screen.
    EXPECT_EQ(Row(0), "12 x");
    EXPECT_EQ(Row(1), "-34");
}

TEST_F(DeviceTest, LongRedirectedLinesArriveWhole)
{
    std::string line;
    for (int i = 0; i < 10000; ++i)
        line += static_cast<char>('a' + i % 26);
    Write("in.txt", line + "\n");
    Start({"prog", "<" + Path("in.txt")});
    std::string got;
    for (;;) {
        const std::int32_t c = CallI("ChIn", {0});
        if (c == 26)
            break;
        if (c != 13)
            got += static_cast<char>(c);
        ASSERT_LT(got.size(), 20000u);
    }
    EXPECT_EQ(got, line);
}

TEST_F(DeviceTest, RawKeysFromRedirectedInput)
{
    Write("in.txt", "k\n");
    Start({"prog", "<", Path("in.txt")});
    EXPECT_EQ(CallI("ChIn", {1}), 'k');
    EXPECT_EQ(CallI("ChIn", {1}), 10);
    EXPECT_EQ(CallI("ChIn", {1}), 26);
    EXPECT_EQ(Row(0), "");
}

TEST_F(DeviceTest, HeadlessKeyReadsNeverWait)
{
    lib().HeadlessConsole = true;
    Start();
    EXPECT_EQ(CallI("ChIn", {1}), 26);
    EXPECT_EQ(CallI("ChIn", {0}), 26);
    EXPECT_EQ(CallI("ChIn", {6}), 26);
}

TEST_F(DeviceTest, SerialDeviceWithoutAPortNeverWaits)
{
    Start();
    // No port selected: opening does nothing, reading and writing fail at once.
    Call("OpenO", {4});
    EXPECT_THROW(Call("ChOut", {4, 'x'}), FatalRunError);
    try {
        Call("ChIn", {4});
        ADD_FAILURE();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Read Error.");
    }
    Call("Close", {4});
}

TEST_F(DeviceTest, DevicesOutsideTheTableAreIOErrors)
{
    Start();
    EXPECT_EQ(Trapped([&] { Call("ChOut", {11, 'x'}); }).second, "I/O Error. Dev: 11 Func: Byte Out");
    EXPECT_EQ(Trapped([&] { Call("ChIn", {-1}); }).second, "I/O Error. Dev: -1 Func: Byte In");
    EXPECT_EQ(GetIOFunctionStr(7), "Open Output");
}

TEST_F(DeviceTest, PrintersSpoolThroughTheCommand)
{
    const std::string script = Path("fake-lp");
    {
        std::ofstream out(script);
        out << "#!/bin/sh\necho \"$@\" > \"" << Path("args.txt") << "\"\ncat > \"" << Path("job.txt") << "\"\n";
    }
    ::chmod(script.c_str(), 0755);
    libraryHostHooks().printSpooler = script;
    Start();
    Call("OpenO", {2});
    Call("Text", {2, Str("hello")});
    Call("CrLf", {2});
    Call("Close", {2});
    EXPECT_EQ(File("job.txt"), "hello\r\n");
    EXPECT_EQ(File("args.txt"), "\n");

    Call("OpenO", {5});
    Call("ChOut", {5, 0x1B});
    Call("ChOut", {5, 'E'});
    Call("Close", {5});
    EXPECT_EQ(File("job.txt"), "\x1B" "E");
    EXPECT_EQ(File("args.txt"), "-o raw -t My Document\n");

    // Printed bitmaps go to the same spooler as a PNG page.
    TBitmapManager& bm = console.VGABox().BitmapManager;
    const int h = bm.Allocate();
    bm.SetBitmapSize(h, 4, 4);
    bm.PrintImage(h, {0, 0, 100, 100});
    EXPECT_EQ(File("job.txt").substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ(File("args.txt"), "\n");

    libraryHostHooks().printSpooler = Path("no-such-spooler");
    try {
        bm.PrintImage(h, {0, 0, 100, 100});
        ADD_FAILURE();
    } catch (const ConsoleError& e) {
        EXPECT_STREQ(e.what(), "Printer not available");
    }
    EXPECT_EQ(Trapped([&] { Call("OpenO", {2}); }).second, "I/O Error. Dev: 2 Func: Init Output");
    EXPECT_EQ(Trapped([&] { Call("OpenO", {5}); }).second, "I/O Error. Dev: 5 Func: Init Output");
}

TEST_F(DeviceTest, DebugWindowBuffersKeysAndText)
{
    Start();
    lib().DebugKeyBuffer = "k";
    EXPECT_EQ(CallI("ChIn", {10}), 'k');
    EXPECT_EQ(CallI("ChIn", {10}), 26);
    Call("Text", {10, Str("log")});
    EXPECT_EQ(lib().DebugText, "log");
    Call("OpenO", {10});
    EXPECT_EQ(lib().DebugText, "");
    lib().DebugKeyBuffer = "zz";
    Call("OpenI", {10});
    EXPECT_EQ(CallI("ChIn", {10}), 26);
}

TEST_F(DeviceTest, WindowDeviceClipsToItsCornersUntilDeviceZeroWrites)
{
    Start();
    lib().WinCorners = TWinCorners{10, 2, 14, 3};
    lib().Dev6Mode = 1; // wrap
    console.VGABox().Cursor(10, 2);
    Call("Text", {6, Str("abcdefg")});
    EXPECT_EQ(Row(2), "          fgcde");
    EXPECT_EQ(console.VGABox().ClipWindow(), (TRect{10, 2, 14, 3}));
    Call("ChOut", {0, 'z'});
    EXPECT_EQ(console.VGABox().ClipWindow(), (TRect{0, 0, 79, 24}));
    EXPECT_EQ(console.VGABox().WinMode, wmScroll);
    // Init Output resets the window to the console's clip rectangle.
    Call("OpenO", {6});
    EXPECT_EQ(lib().WinCorners.Right, 79);
}

TEST_F(DeviceTest, OutputFlagPumpsAfterCharactersButNotStrings)
{
    FakeClock clock;
    setCurrentClock(&clock);
    struct Restore {
        ~Restore() { setCurrentClock(nullptr); }
    } restore;
    Start();
    const auto before = pump.polls();
    Call("Text", {0, Str("abc")});
    EXPECT_EQ(pump.polls(), before);
    Call("ChOut", {0, 'd'});
    EXPECT_EQ(pump.polls(), before + 1);
    // At most one event round per 15 ms of output; the clock is read on
    // every 64th output call (the 64th of these sees 14.999 ms).
    clock.advance(14999);
    for (int i = 0; i < 64; ++i)
        Call("ChOut", {0, 'e'});
    EXPECT_EQ(pump.polls(), before + 1);
    clock.advance(1);
    for (int i = 0; i < 63; ++i)
        Call("ChOut", {0, 'f'});
    EXPECT_EQ(pump.polls(), before + 1);
    Call("ChOut", {0, 'f'});
    EXPECT_EQ(pump.polls(), before + 2);
    clock.advance(20000);
    console.VGABox().BlockPaint = true;
    Call("ChOut", {0, 'g'});
    EXPECT_EQ(pump.polls(), before + 2);
}

TEST_F(DeviceTest, RedirectedConsoleOutputIsTheBytesOfByteByByteOutput)
{
    // Text, numbers and characters with control bytes, on two devices that
    // take turns in the middle of lines. Device 8 takes every byte through
    // the device table one by one: the redirection stream must get the same
    // bytes, and a mirrored screen the same picture as an unredirected one.
    const auto script = [&](int a, int b) {
        Call("Text", {a, Str("item\t")});
        Call("IntOut", {b, 0});
        Call("ChOut", {a, ':'});
        Call("IntOut", {a, -2147483647 - 1});
        Call("ChOut", {b, 7});
        Call("IntOut", {b, 2147483647});
        Call("Text", {a, Str("a\r\nb\rc\x0C" "d\x07" "e\x08")});
        Call("CrLf", {a});
        Call("ChOut", {a, 0});
        Call("ChOut", {b, 0x1FF}); // the low byte only
        Call("HexOut", {a, -1});
        CallR("RlOut", {b}, {-1.5});
        Call("Text", {a, Str(std::string(100, 'w'))}); // wraps on the screen
        Call("CrLf", {b});
        Call("Text", {a, Str("")});
        Call("IntOut", {b, -7});
    };
    int beeps = 0;
    libraryHostHooks().beep = [&] { ++beeps; };

    Start();
    Call("OpenO", {8});
    script(8, 8);
    const std::string expected = lib().PseudoBuffer;
    EXPECT_EQ(expected.substr(0, 23), "item\t0:-2147483648\x07" "2147");
    script(0, 1);
    const std::string screen = console.VGABox().GetBufferText();
    const int x = console.VGABox().CursorX, y = console.VGABox().CursorY;
    ASSERT_EQ(beeps, 1); // the bell in the text (device 1 writes a glyph)
    Finish();

    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirrored" : "redirected only");
        lib().MirrorRedirectedOutput = mirror;
        beeps = 0;
        const std::string name = mirror ? "mirror.txt" : "out.txt";
        Start({"prog", ">" + Path(name)});
        script(0, 1);
        const std::string shown = console.VGABox().GetBufferText();
        const int cx = console.VGABox().CursorX, cy = console.VGABox().CursorY;
        // Numbers and characters count as output, text does not; the device
        // and function stay set as the last byte left them; both leave the
        // window of device 6.
        lib().WinCorners = TWinCorners{10, 2, 14, 3};
        lib().Dev6Mode = 1;
        for (const char* call : {"IntOut", "Text"}) {
            SCOPED_TRACE(call);
            Call("Text", {6, Str("v")});
            ASSERT_EQ(console.VGABox().ClipWindow(), (TRect{10, 2, 14, 3}));
            ASSERT_EQ(console.VGABox().WinMode, wmWrap);
            if (call == std::string("IntOut"))
                Call("IntOut", {1, 5});
            else
                Call("Text", {0, Str("z")});
            EXPECT_EQ(lib().OutputFlag, call == std::string("IntOut"));
            EXPECT_EQ(lib().NOWDEV, call == std::string("IntOut") ? 1 : 0);
            EXPECT_EQ(lib().NOWFUN, OUTFUN);
            EXPECT_EQ(console.VGABox().ClipWindow(), (TRect{0, 0, 79, 24}));
            EXPECT_EQ(console.VGABox().WinMode, wmScroll);
        }
        lib().Dev6Mode = 0;
        Finish();
        lib().MirrorRedirectedOutput = false;
        EXPECT_EQ(File(name), expected + "5z");
        if (mirror) {
            EXPECT_EQ(beeps, 1);
            EXPECT_EQ(shown, screen);
            EXPECT_EQ(cx, x);
            EXPECT_EQ(cy, y);
        } else {
            EXPECT_EQ(beeps, 0);
            EXPECT_EQ(shown.find_first_not_of(" \r\n"), std::string::npos);
        }
    }
}

TEST_F(DeviceTest, NativeOutputPathWritesWhatTheIntrinsicsWriteOrDeclines)
{
    // The narrow path native code calls for ChOut, CrLf, IntOut and Text:
    // the bytes and the state the intrinsics leave, and a decline that
    // changes nothing wherever the general path has more to do.
    const auto direct = [&](const char* name, std::int32_t dev, std::int32_t arg, std::int32_t arg2 = 0) {
        return runtimeLibraryHooks().outputDirect(&m, Num(name), dev, arg, arg2);
    };
    Start({"prog", ">" + Path("out.txt")});
    EXPECT_EQ(direct("ChOut", 0, 'a'), 0); // the stream has no buffer before its first write
    Call("ChOut", {0, 'a'});
    lib().WinCorners = TWinCorners{10, 2, 14, 3};
    lib().Dev6Mode = 1;
    Call("Text", {6, Str("v")});
    ASSERT_EQ(console.VGABox().WinMode, wmWrap);
    lib().OutputFlag = false;
    EXPECT_EQ(direct("IntOut", 1, -42), 1);
    EXPECT_EQ(console.VGABox().ClipWindow(), (TRect{0, 0, 79, 24}));
    EXPECT_EQ(console.VGABox().WinMode, wmScroll);
    EXPECT_TRUE(lib().OutputFlag);
    EXPECT_EQ(lib().NOWDEV, 1);
    EXPECT_EQ(lib().NOWFUN, OUTFUN);
    EXPECT_EQ(lib().LastIntrinsic, Num("IntOut"));
    EXPECT_EQ(direct("Text", 0, Str("zz")), 1);
    EXPECT_FALSE(lib().OutputFlag); // text does not count as output
    EXPECT_EQ(lib().NOWDEV, 0);
    EXPECT_EQ(direct("CrLf", 0, 0), 1);
    EXPECT_EQ(direct("ChOut", 1, 0x141), 1); // the low byte
    // A number in hexadecimal and a real (its two words) as the settings say.
    Call("SetHexDigits", {3});
    Call("Format", {2, 3});
    EXPECT_EQ(direct("HexOut", 0, 0x1ABC), 1);
    const double r = -1234.5678;
    std::uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    EXPECT_EQ(direct("RlOut", 1, static_cast<std::int32_t>(bits), static_cast<std::int32_t>(bits >> 32)), 1);
    EXPECT_TRUE(lib().OutputFlag);
    const std::string numbers = FormatHex(0x1ABC, 3) + FormatReal(r, 2, 3);
    // Declined: other devices, text outside the image, the call that may
    // start an event round (text does not count towards it).
    lib().NOWDEV = 5;
    for (const auto& [name, dev, arg] : std::vector<std::tuple<const char*, int, std::int32_t>>{
             {"IntOut", 6, 1}, {"ChOut", 2, 'x'}, {"CrLf", 3, 0}, {"Text", 0, -1}, {"Text", 1, 1 << 30}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(direct(name, dev, arg), 0);
        EXPECT_EQ(lib().NOWDEV, 5);
        EXPECT_EQ(lib().LastIntrinsic, Num("RlOut"));
    }
    lib().OutputCalls = 128;
    EXPECT_EQ(direct("IntOut", 0, 7), 0);
    EXPECT_EQ(lib().OutputCalls, 128u);
    EXPECT_EQ(direct("Text", 0, Str("t")), 1);
    lib().OutputCalls = 129;
    EXPECT_EQ(direct("IntOut", 0, 7), 1);
    EXPECT_EQ(lib().OutputCalls, 130u);
    // Bytes that would fill the buffer (and write it out) go the general way.
    const std::string written = "a-42zz\r\nA" + numbers + "t7";
    Call("Text", {0, Str(std::string(65536 - written.size() - 3, 'x'))});
    EXPECT_EQ(direct("IntOut", 0, 12), 1); // 65535 bytes
    EXPECT_EQ(direct("ChOut", 0, '!'), 0);
    Call("ChOut", {0, '!'});
    EXPECT_EQ(direct("ChOut", 0, '.'), 1);
    lib().MirrorRedirectedOutput = true;
    EXPECT_EQ(direct("ChOut", 0, '?'), 0);
    lib().MirrorRedirectedOutput = false;
    lib().Dev6Mode = 0;
    Finish();
    EXPECT_EQ(File("out.txt"), written + std::string(65536 - written.size() - 3, 'x') + "12!.");
}
