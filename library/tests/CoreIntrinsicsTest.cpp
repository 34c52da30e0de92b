/*
 * Tests the core intrinsics through IntrinsicFixture. Each call is made by name on a started run,
 * and the checks look at the stack, the program image, library and machine state, and files on
 * disk. Device 8 serves as an in-memory device. Feed writes text to it with ChOut after OpenO,
 * then reopens it with OpenI for reading. Written opens it for output, runs a call and returns
 * PseudoBuffer. Errors are checked both ways: Trapped with traps on gives number and message, and
 * Trap 0 leaves the number for GetErr. Finish is checked for closing files and restoring settings.
 */
#include "library/tests/IntrinsicFixture.h"

#include "platform/Clock.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace atov;
using namespace atov::test;

namespace {

class CoreIntrinsics : public IntrinsicFixture {
protected:
    // Loads device 8 with `text` for reading.
    void Feed(const std::string& text)
    {
        // Written relies on OpenO to start the buffer afresh, and OpenI then reads the text from
        // its start.
        Call("OpenO", {8});
        for (char c : text)
            Call("ChOut", {8, static_cast<unsigned char>(c)});
        Call("OpenI", {8});
    }
    // Runs `f` writing to device 8 and returns what it wrote.
    template <class F>
    std::string Written(F&& f)
    {
        Call("OpenO", {8});
        f();
        // PseudoBuffer holds what device 8 received since OpenO.
        return lib().PseudoBuffer;
    }
};

} // namespace

TEST_F(CoreIntrinsics, NumberInputThroughADevice)
{
    Start();
    Feed("abc-12x!");
    // These are the same cases as the NumberIO reader tests, read through a device. The byte after
    // the number is consumed, so ChIn then gets '!'.
    EXPECT_EQ(CallI("IntIn", {8}), -12);
    EXPECT_EQ(CallI("ChIn", {8}), '!');
    Feed("--5");
    EXPECT_EQ(CallI("IntIn", {8}), 5);
    Feed("12-3");
    EXPECT_EQ(CallI("IntIn", {8}), 0);
    Feed("ff_ff");
    EXPECT_EQ(CallI("HexIn", {8}), 65535);
    Feed("-.5E+1;");
    CallR("RlIn", {8}, {});
    EXPECT_EQ(m.PopDouble(), -5.0);
    // Past the end every reader gives 0 without waiting.
    EXPECT_EQ(CallI("IntIn", {8}), 0);
    EXPECT_EQ(CallI("HexIn", {8}), 0);
    Feed(". ");
    // A malformed real is fatal through a device too.
    EXPECT_THROW(CallR("RlIn", {8}, {}), FatalRunError);
}

TEST_F(CoreIntrinsics, NumberOutputThroughADevice)
{
    Start();
    EXPECT_EQ(Written([&] { Call("IntOut", {8, -2147483647 - 1}); }), "-2147483648");
    // SetHexDigits sets the minimum width that HexOut uses, so -1 still shows all eight digits.
    Call("SetHexDigits", {2});
    EXPECT_EQ(Written([&] { Call("HexOut", {8, -1}); }), "FFFFFFFF");
    EXPECT_EQ(Written([&] { Call("HexOut", {8, 10}); }), "0A");
    struct Case {
        int l, r;
        double v;
        const char* text;
    } cases[] = {
        {5, 5, 3.14159265, "    3.14159"},
        {5, 5, -2.0, "   -2.00000"},
        {0, 5, 12345.678, " 1.23457E+004"},
        {-1, 3, 12345.678, "  12.346E+003"},
        {3, 0, 7.0, "  7"},
    };
    for (const Case& c : cases) {
        // Format sets the width before the point and the digits after it, which RlOut then uses.
        Call("Format", {c.l, c.r});
        EXPECT_EQ(Written([&] { CallR("RlOut", {8}, {c.v}); }), c.text) << c.l << "," << c.r;
    }
}

TEST_F(CoreIntrinsics, ChInBackupRepeatsTheLastCharacter)
{
    Start();
    Feed("xy");
    EXPECT_EQ(CallI("ChIn", {8}), 'x');
    // Backup makes the next ChIn give the last character again.
    Call("Backup");
    EXPECT_EQ(CallI("ChIn", {8}), 'x');
    EXPECT_EQ(CallI("ChIn", {8}), 'y');
}

TEST_F(CoreIntrinsics, IntegerFunctions)
{
    Start();
    EXPECT_EQ(CallI("Abs", {-5}), 5);
    // Abs of the minimum int stays negative, because its positive value does not fit.
    EXPECT_EQ(CallI("Abs", {-2147483647 - 1}), -2147483647 - 1);
    // Rem ignores its argument and returns the machine's Remainder.
    m.Remainder = 3;
    EXPECT_EQ(CallI("Rem", {99}), 3);
    // Swap exchanges the bytes within each 16-bit half, so 0x11223344 becomes 0x22114433.
    EXPECT_EQ(CallI("Swap", {0x11223344}), 0x22114433);
    // Extend sign-extends the low byte and ignores the high one, so 0x80 gives -128.
    EXPECT_EQ(CallI("Extend", {0x1280}), -128);
    EXPECT_EQ(CallI("MulDiv", {10, 10, 3}), 33);
    EXPECT_EQ(CallI("MulDiv", {1, 1, 0}), -1);
    // RanSeed 1 gives the same sequence as RanNext from seed 1.
    Call("RanSeed", {1});
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(CallI("Ran", {100}));
    EXPECT_EQ(got, (std::vector<int>{3, 86, 20, 27, 67}));
    EXPECT_EQ(CallI("Ran", {0}), 0);
    EXPECT_EQ(lib().RandSeed, 2537u);
}

TEST_F(CoreIntrinsics, FixOverflowFollowsTheTrapMask)
{
    Start();
    CallR("Fix", {}, {2.5});
    EXPECT_EQ(m.Pop(), 2);
    // With traps on, Fix overflow is error 9. With Trap 0 the wrapped value is still pushed, and
    // GetErr reports 9 once and then 0, because reading clears it.
    const auto err = Trapped([&] { CallR("Fix", {}, {2147483647.6}); });
    EXPECT_EQ(err, std::make_pair(9, std::string("Fix Overflow")));
    Call("Trap", {0});
    CallR("Fix", {}, {2147483647.6});
    EXPECT_EQ(m.Pop(), -2147483647 - 1);
    EXPECT_EQ(CallI("GetErr"), 9);
    EXPECT_EQ(CallI("GetErr"), 0);
}

TEST_F(CoreIntrinsics, RealFunctionErrorsAfterTheResult)
{
    Start();
    struct Case {
        const char* name;
        std::vector<double> args;
        int num;
        const char* text;
    } cases[] = {
        {"Sqrt", {-1.0}, 10, "Sqrt < 0"},
        {"Ln", {0.0}, 11, "LOG <= 0"},
        {"Log", {-1.0}, 11, " LOG <= 0"},
        {"Exp", {1000.0}, 12, "EXP Overflow"},
        {"ATan2", {0.0, 0.0}, 14, "ATAN2(0,0)"},
    };
    for (const Case& c : cases) {
        for (double a : c.args)
            m.PushDouble(a);
        const auto err = Trapped([&] { CallIntrinsic(m, Num(c.name)); });
        EXPECT_EQ(err, std::make_pair(c.num, std::string(c.text))) << c.name;
        m.PopDouble(); // the result was pushed before the error
    }
    // With traps off, the floating-point results remain: NaN for Sqrt(-1) and minus infinity for
    // Ln(0).
    Call("Trap", {0});
    m.PushDouble(-1.0);
    CallIntrinsic(m, Num("Sqrt"));
    EXPECT_TRUE(std::isnan(m.PopDouble()));
    EXPECT_EQ(CallI("GetErr"), 10);
    m.PushDouble(0.0);
    CallIntrinsic(m, Num("Ln"));
    EXPECT_EQ(m.PopDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(CallI("GetErr"), 11);
}

TEST_F(CoreIntrinsics, RealFunctionValues)
{
    Start();
    // Mod takes the sign of the dividend, so -7 mod 3 gives -1.
    EXPECT_EQ(CallRR("Mod", {-7.0, 3.0}), -1.0);
    EXPECT_EQ(CallRR("Log", {1000.0}), 3.0);
    EXPECT_EQ(CallRR("Pow", {2.0, -2.0}), 0.25);
    EXPECT_TRUE(std::isnan(CallRR("Pow", {-8.0, 1.0 / 3.0})));
    EXPECT_EQ(CallRR("Floor", {-1.5}), -2.0);
    EXPECT_EQ(CallRR("Ceil", {-1.5}), -1.0);
    EXPECT_EQ(CallRR("RlAbs", {-2.5}), 2.5);
    EXPECT_NEAR(CallRR("ATan2", {1.0, 0.0}), M_PI / 2, 1e-15);
    EXPECT_NEAR(CallRR("Exp", {1.0}), M_E, 1e-15);
    // Float pushes a real and raises no error.
    Call("Float", {-3});
    EXPECT_EQ(m.PopDouble(), -3.0);
    EXPECT_EQ(m.ErrorNum, 0);
}

TEST_F(CoreIntrinsics, HeapAndLocalStorage)
{
    Start();
    TI2LDataBlock& p = *m.Program;
    // Reserve returns the old heap pointer and moves it by the size. Free is the space between the
    // heap pointer and the code size. SetHp moves the pointer back, and a negative size is error
    // 2.
    const std::int32_t hp = p.HeapPtr;
    EXPECT_EQ(CallI("GetHp"), hp);
    EXPECT_EQ(CallI("Reserve", {0}), hp);
    EXPECT_EQ(p.HeapPtr, hp);
    const std::int32_t free0 = CallI("Free");
    EXPECT_EQ(free0, p.GetCodeSize() - hp);
    EXPECT_GT(free0, 0);
    EXPECT_EQ(CallI("Reserve", {100}), hp);
    EXPECT_EQ(CallI("Free"), free0 - 100);
    Call("SetHp", {hp});
    EXPECT_EQ(p.HeapPtr, hp);
    EXPECT_EQ(Trapped([&] { Call("Reserve", {-1}); }).first, 2);

    // RlRes 2 moves the heap by 16 bytes and leaves two words on the stack, 0 on top of the old
    // heap pointer.
    Call("RlRes", {2});
    EXPECT_EQ(m.Pop(), 0);
    EXPECT_EQ(m.Pop(), hp);
    EXPECT_EQ(p.HeapPtr, hp + 16);

    // Equip returns LocalLow and fills ten words there with fixed values.
    const std::int32_t eq = CallI("Equip");
    EXPECT_EQ(eq, p.LocalLow);
    const std::int32_t expect[] = {586, 387, 6168, 1000, 30, 73, 12, 34, -1, 3342};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(p.GetDataWord(eq + 4 * i), expect[i]) << i;
}

TEST_F(CoreIntrinsics, Segments)
{
    Start();
    // Malloc counts in 16-byte units, so 1 unit gives 16 bytes and a resize to 2 gives 32. After
    // Release, the next Malloc gets segment 1, not 0 again.
    EXPECT_EQ(CallI("Malloc", {1}), 0);
    EXPECT_EQ(m.Mem.SegArray[0].size(), 16u);
    EXPECT_EQ(CallI("ReallocMem", {0, 2}), 0);
    EXPECT_EQ(m.Mem.SegArray[0].size(), 32u);
    Call("Release", {0});
    EXPECT_EQ(CallI("Malloc", {0}), 1);
    try {
        // The size is -1 times 16 taken as an unsigned 32-bit value, which is 4,294,967,280.
        Call("Malloc", {-1});
        ADD_FAILURE();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Malloc Exceeds Addressable Space: 4,294,967,280");
    }
    // A size that cannot be allocated gets the same message, never bad_alloc.
    const std::size_t maxSeg = TMemoryManager::MaxSegmentSize;
    // A lower MaxSegmentSize makes 100 units, 1,600 bytes, too big without a real allocation
    // failure. The old limit is put back afterwards.
    TMemoryManager::MaxSegmentSize = 1000;
    for (const char* name : {"Malloc", "ReallocMem"}) {
        try {
            if (std::string(name) == "Malloc")
                Call(name, {100});
            else
                Call(name, {0, 100});
            ADD_FAILURE() << name;
        } catch (const FatalRunError& e) {
            EXPECT_STREQ(e.what(), "Malloc Exceeds Addressable Space: 1,600") << name;
        }
    }
    TMemoryManager::MaxSegmentSize = maxSeg;
    try {
        Call("Release", {99});
        ADD_FAILURE();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Invalide Segment");
    }
    // No-effect intrinsics consume their arguments.
    const std::int32_t sp = m.StackPtr;
    Call("Blit", {1, 2, 3, 4, 5});
    Call("Poke", {1, 2, 3});
    EXPECT_EQ(CallI("Peek", {1, 2}), 0);
    EXPECT_EQ(CallI("GetReg"), 0);
    // The stack pointer is unchanged, so each call removed its own arguments and CallI took the
    // results.
    EXPECT_EQ(m.StackPtr, sp);
}

TEST_F(CoreIntrinsics, FilesByProgramNames)
{
    Write("Data.TXT", "12345");
    Start();
    // Backslashes, a drive prefix and another case still find the file.
    std::string dosName = "C:" + Path("data.txt");
    for (char& c : dosName)
        if (c == '/')
            c = '\\';
    const std::int32_t h = CallI("FOpen", {Str(dosName), 0});
    ASSERT_GE(h, 0);
    const std::int32_t buf = Block(16);
    // A marker in the third word shows that GetFileInfo writes only the first two, here 5 and 0.
    m.Program->SetDataWord(buf + 8, 0x5A5A5A5A);
    Call("GetFileInfo", {h, buf});
    EXPECT_EQ(m.Program->GetDataWord(buf), 5);
    EXPECT_EQ(m.Program->GetDataWord(buf + 4), 0);
    EXPECT_EQ(m.Program->GetDataWord(buf + 8), 0x5A5A5A5A);
    Call("FClose", {h});
    // FClose removes the handle from FileArray.
    EXPECT_TRUE(lib().FileArray.empty());

    // Attribute 2 is refused, and a missing folder gives a message that names only the file.
    EXPECT_EQ(Trapped([&] { Call("FOpen", {Str(Path("x")), 2}); }), std::make_pair(3, std::string("Illegal File Attribute")));
    EXPECT_EQ(Trapped([&] { Call("FOpen", {Str(Path("none/nofile.txt")), 0}); }),
              std::make_pair(3, std::string("Unable To Open File: nofile.txt")));
    Call("Trap", {0});
    // With traps off, a refused attribute returns 0 and a failed open returns -1.
    EXPECT_EQ(CallI("FOpen", {Str(Path("x")), 7}), 0);
    EXPECT_EQ(CallI("FOpen", {Str(Path("none/nofile.txt")), 0}), -1);

    // Files left open are closed at the end of the run.
    const std::int32_t h2 = CallI("FOpen", {Str(Path("new.txt")), 1});
    ASSERT_GE(h2, 0);
    Finish();
    EXPECT_TRUE(lib().FileArray.empty());
    struct stat st;
    // fstat failing on the old descriptor shows it was really closed.
    EXPECT_NE(::fstat(h2, &st), 0);
}

TEST_F(CoreIntrinsics, CommandLineAndPath)
{
    Start({"prog", "argument"});
    const std::int32_t buf = Block(16);
    // Argument 1 is cut to 3 bytes, and -1 says it exists. Its last character gets the high bit
    // and a zero byte follows.
    EXPECT_EQ(CallI("CommandLine", {1, buf, 3}), -1);
    EXPECT_EQ(m.Program->GetDataString(buf, true), "arg");
    EXPECT_EQ(m.Program->GetDataByte(buf + 2), 'g' | 0x80);
    EXPECT_EQ(m.Program->GetDataByte(buf + 3), 0);
    // There is no argument 2, so 0 is returned.
    EXPECT_EQ(CallI("CommandLine", {2, buf, 10}), 0);
    m.Program->SetDataByte(buf, 0x11);
    // A length of 0 writes nothing and leaves 0x11 in place.
    EXPECT_EQ(CallI("CommandLine", {1, buf, 0}), -1);
    EXPECT_EQ(m.Program->GetDataByte(buf), 0x11);
    // A string that would leave the image is a run-time error, not a fault.
    EXPECT_THROW(Call("CommandLine", {1, m.Program->GetCodeSize() - 2, 50}), FatalRunError);

    const std::string old = std::filesystem::current_path().string();
    // SetPathInfo sets the folder that relative names resolve against, and GetPathInfo 0 returns
    // it.
    Call("SetPathInfo", {Str(Path(""))});
    const std::int32_t pbuf = Block(512);
    Call("GetPathInfo", {0, pbuf, 500});
    EXPECT_EQ(std::filesystem::path(m.Program->GetDataString(pbuf, true)), std::filesystem::canonical(dir));
    // The program's folder changed, not the process's working directory:
    // relative names now open there.
    EXPECT_EQ(std::filesystem::current_path().string(), old);
    Write("here.txt", "x");
    const std::int32_t h = CallI("FOpen", {Str("HERE.TXT"), 0});
    EXPECT_GE(h, 0);
    Call("FClose", {h});
    // A folder that does not exist is fatal.
    EXPECT_THROW(Call("SetPathInfo", {Str(Path("missing-dir"))}), FatalRunError);
}

TEST_F(CoreIntrinsics, RunControl)
{
    // The ">" argument sends the run's output to out.txt.
    Start({"prog", ">" + Path("out.txt")});
    // Rerun gives -1 only after SetRun has marked the run.
    EXPECT_EQ(CallI("Rerun"), 0);
    Call("SetRun", {5});
    EXPECT_EQ(CallI("Rerun"), -1);
    Call("CloseOnTerminate", {1});
    EXPECT_TRUE(m.CloseOnTerminate);
    Call("TrapC", {1});
    EXPECT_TRUE(m.TrapControlC);
    EXPECT_TRUE(console.TrapControlC);
    // A trapped Ctrl-C typed on the console is only noted.
    console.InjectKeystroke(3);
    // TestC reports the noted Ctrl-C once, then clears it.
    EXPECT_EQ(CallI("TestC"), -1);
    EXPECT_EQ(CallI("TestC"), 0);

    try {
        Call("Abort");
        ADD_FAILURE();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Operation aborted");
    }

    // Restart: fresh state, same image, the output file is kept open.
    Call("Text", {0, Str("a")});
    // The heap is moved and traps are turned off so that Restart's reset can be seen.
    m.Program->HeapPtr += 40;
    Call("Trap", {0});
    Call("Restart");
    EXPECT_TRUE(m.ReRunFlag);
    EXPECT_EQ(m.Traps, 0x7FFF);
    EXPECT_FALSE(m.TrapControlC);
    EXPECT_FALSE(console.TrapControlC);
    EXPECT_EQ(m.Program->HeapPtr, m.Program->HeapLow);
    EXPECT_EQ(m.Program->ProgCntr, 1);
    EXPECT_EQ(m.StackPtr, 3);
    Call("Text", {0, Str("b")});
    Finish();
    // Both texts reach the file because the redirect stayed open across Restart.
    EXPECT_EQ(File("out.txt"), "ab");
}

TEST_F(CoreIntrinsics, EmptyAndUnbuiltSlots)
{
    Start();
    // An empty slot is error 5 naming the slot, and it is trappable.
    EXPECT_EQ(Trapped([&] { CallIntrinsic(m, 86); }), std::make_pair(5, std::string("Invalid Intrinsic: 86")));
    Call("Trap", {0});
    CallIntrinsic(m, 200 + 50);
    EXPECT_EQ(CallI("GetErr"), 5);
    try {
        // A used slot without a routine is fatal even with traps off, and the message names the
        // intrinsic and its slot.
        Call("Enable3DViewer", {1});
        ADD_FAILURE();
    } catch (const FatalRunError& e) {
        EXPECT_STREQ(e.what(), "Intrinsic not available yet: Enable3DViewer (150)");
    }
    // Later modules plug their routines in.
    static int calls = 0;
    const TIntrinsicProc saved = IntrinsicProc(150);
    // The routine must pop its own argument.
    RegisterIntrinsic(150, [](Machine& M) { M.Pop(), ++calls; });
    Call("Enable3DViewer", {1});
    EXPECT_EQ(calls, 1);
    // The saved routine is put back so that later tests see slot 150 as before.
    RegisterIntrinsic(150, saved);
}

TEST_F(CoreIntrinsics, ChainRunsAProgramAndWaits)
{
    Start();
    Write("script.sh", "#!/bin/sh\necho done > \"$1\"\n");
    ::chmod(Path("script.sh").c_str(), 0755);
    pump.idleLimit = 1000000000; // the scripted pump does not really sleep
    // The quotes keep the output path, which contains a blank, as one argument to the script.
    Call("Chain", {Str(Path("script.sh") + " \"" + Path("chain out.txt") + "\"")});
    EXPECT_EQ(File("chain out.txt"), "done\n");
    // A program that cannot be started is fatal.
    EXPECT_THROW(Call("Chain", {Str(Path("no-such-program"))}), FatalRunError);
    // A stop request ends the wait for a program that goes on running.
    pump.requestStop();
    EXPECT_THROW(Call("Chain", {Str("sleep 2")}), StopRequest);
    // The stop is withdrawn so that later waits run normally.
    pump.requestStop(false);
}

TEST_F(CoreIntrinsics, TimeAndDelays)
{
    Start();
    const std::int32_t buf = Block(32);
    // Eight words receive the time fields. The real clock is in use, so only some ranges are
    // checked.
    Call("GetSysTime", {1, buf, buf + 4, buf + 8, buf + 12, buf + 16, buf + 20, buf + 24, buf + 28});
    EXPECT_GE(m.Program->GetDataWord(buf), 2024);
    EXPECT_GE(m.Program->GetDataWord(buf + 4), 1);
    EXPECT_LE(m.Program->GetDataWord(buf + 4), 12);
    EXPECT_LE(m.Program->GetDataWord(buf + 12), 6);
    EXPECT_LE(m.Program->GetDataWord(buf + 28), 999);
    EXPECT_GE(CallI("GetTime"), 0);
    const auto t0 = std::chrono::steady_clock::now();
    Call("DelayUS", {3000});
    Call("TimeSlice", {2});
    // 3 ms of DelayUS plus TimeSlice 2 must last at least 5 ms of real time.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(5000));

    // From here the fake clock moves only through tasks the pump runs while waiting.
    FakeClock clock;
    setCurrentClock(&clock);
    pump.idleLimit = 1000000;
    // Never early, wherever in a millisecond it starts.
    clock.set(999'900);
    for (int i = 0; i < 400; ++i)
        pump.add([&] { clock.advance(100); });
    Call("DelayMS", {20});
    EXPECT_GE(clock.micros() - 999'900, 20'000);
    // A second delay driven in whole-millisecond steps.
    for (int i = 0; i < 50; ++i)
        pump.add([&] { clock.advance(1000); });
    Call("DelayMS", {20});
    EXPECT_GE(clock.millis(), 20);
    // A stop request ends a wait at once.
    pump.requestStop();
    EXPECT_THROW(Call("DelayMS", {100000}), StopRequest);
    EXPECT_THROW(Call("TimeSlice", {100000}), StopRequest);
    // Even with a clock that stands still, DelayUS ends on a stop request.
    EXPECT_THROW(Call("DelayUS", {100000}), StopRequest);
    pump.requestStop(false);
    // The real clock is put back for other tests.
    setCurrentClock(nullptr);
}
