// Run control: the loop, start and end of a run, pause, stop, single step.
#include "TestProgram.h"

#include <cstdio>

namespace atov::test {
namespace {

class RunControlTest : public RuntimeFixture {};

Asm endlessLoop()
{
    Asm a;
    const int top = a.pc();
    a.imm(1).op(opDRP).jump(opJMP, top);
    return a;
}

TEST_F(RunControlTest, ProgramOfOnlyRetEndsAtOnce)
{
    Asm a;
    a.op(opRET);
    Prepare(a);
    // LoopCount is read before the run so the check counts only this run's instructions, and a
    // lone RET counts as exactly one.
    const std::uint32_t before = M.LoopCount;
    // With single stepping off, InterpretLoop runs to the end and returns false; OpCode 0 then
    // marks the end instruction.
    EXPECT_FALSE(InterpretLoop(M, false));
    EXPECT_EQ(M.OpCode, 0);
    EXPECT_EQ(M.StackPtr, 0);
    EXPECT_EQ(M.LoopCount - before, 1u);
    EXPECT_EQ(M.LastPC, 0);
}

TEST_F(RunControlTest, SingleStep)
{
    Asm a;
    a.imm(4).imm(5).op(opADD).op(opDRP).op(opRET);
    Prepare(a);
    // With single stepping on, each call runs one instruction and returns false, so the program
    // counter and LastPC can be checked between steps.
    EXPECT_FALSE(InterpretLoop(M, true));
    EXPECT_EQ(M.LastPC, 1);
    EXPECT_EQ(M.Store.ProgCntr, 3);
    EXPECT_EQ(M.OpCode, opIMS);
    int steps = 1;
    // OpCode becomes 0 once the end instruction is reached, so this loop counts the calls it takes
    // to get there.
    while (M.OpCode != 0) {
        InterpretLoop(M, true);
        ++steps;
    }
    EXPECT_EQ(steps, 6); // five instructions, then the end instruction
    // Stepping on the end instruction executes nothing.
    const std::uint32_t count = M.LoopCount;
    // Rewinding the program counter shows that a step taken while OpCode is 0 neither runs the
    // code at 0 nor adds to LoopCount.
    M.Store.ProgCntr = 0;
    EXPECT_FALSE(InterpretLoop(M, true));
    EXPECT_EQ(M.OpCode, 0);
    EXPECT_EQ(M.LoopCount, count);
}

TEST_F(RunControlTest, Opcode117EndsTheCallWithTrue)
{
    Asm a;
    // 117 is emitted as a raw byte; it makes InterpretLoop return true with the stack as it stood,
    // and a second call resumes at the following push.
    a.imm(1).b(117).imm(2).b(opEXIT);
    Prepare(a);
    EXPECT_TRUE(InterpretLoop(M, false));
    EXPECT_EQ(UserStack(), std::vector<std::int32_t>{1});
    EXPECT_FALSE(InterpretLoop(M, false)); // continues after it
    EXPECT_EQ(UserStack(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(RunControlTest, EndlessLoopStopsOnAPumpStopRequestWithinOneSlice)
{
    // The stop is requested before the run starts, so the first yield to the pump ends it; the
    // bound of one million instructions checks that this happens within one time slice.
    pump.requestStop();
    const std::uint32_t before = M.LoopCount;
    RunProgram(M, endlessLoop().text(), nullptr);
    EXPECT_LE(M.LoopCount - before, 1000000u);
    EXPECT_GE(pump.polls(), 1u);
    EXPECT_TRUE(M.Store.ProgData.Code.empty()); // finalized
}

TEST_F(RunControlTest, KillProgramFromTheEventLoop)
{
    int aborts = 0;
    RuntimeLibraryHooks h;
    h.abortConsoleWaits = [&](Machine&) { ++aborts; };
    setRuntimeLibraryHooks(h);
    // With a slice of 1000 instructions the first yield runs the empty event and the second kills
    // the program, so exactly 2000 instructions run; KillProgram calls the abortConsoleWaits hook
    // once.
    M.TimeSlice = 1000;
    pump.add([] {});
    pump.add([this] { KillProgram(M); });
    const std::uint32_t before = M.LoopCount;
    RunProgram(M, endlessLoop().text(), nullptr);
    EXPECT_EQ(M.LoopCount - before, 2000u);
    EXPECT_EQ(aborts, 1);
}

TEST_F(RunControlTest, PauseResumeAndStopWhilePaused)
{
    M.TimeSlice = 1000;
    std::uint32_t atPause = 0;
    // First yield: pause. During the pause: resume. Next yield: pause again,
    // then stop while paused.
    pump.add([&] {
        M.StopProgram = true;
        M.PauseFlag = true;
    });
    pump.add([this] { M.PauseFlag = false; });
    pump.add([&] {
        M.StopProgram = true;
        M.PauseFlag = true;
        // LoopCount is recorded at the second pause; the idle event and the kill that follow run
        // while paused, so the count must not move after this.
        atPause = M.LoopCount;
    });
    pump.add([] {});
    pump.add([this] { KillProgram(M); });
    const std::uint32_t before = M.LoopCount;
    RunProgram(M, endlessLoop().text(), nullptr);
    // Two slices of 1000 ran before the second pause; the first pause cost no instructions because
    // the next event lifted it.
    EXPECT_EQ(atPause - before, 2000u);
    EXPECT_EQ(M.LoopCount, atPause); // not one more instruction after the stop
    // A nonzero sleep time shows that the paused loop waited by sleeping instead of running
    // instructions.
    EXPECT_GE(pump.sleptMs(), 1u);
    EXPECT_EQ(pump.pending(), 0u);
}

TEST_F(RunControlTest, StopRequestFromAnIntrinsicEndsTheRunSilently)
{
    // Intrinsic 7 throws StopRequest; RunProgram catches it, finalizes once and lets no exception
    // out.
    InstallIntrinsics({{7, [] { throw StopRequest(); }}});
    Asm a;
    a.imm(0).cml(7).op(opRET);
    EXPECT_NO_THROW(RunProgram(M, a.text(), nullptr));
    EXPECT_EQ(finalizeCalls, 1);
    EXPECT_TRUE(M.Store.ProgData.Code.empty());
}

TEST_F(RunControlTest, ErrorInsideAProcedureKeepsLastPCThere)
{
    InstallIntrinsics();
    Asm a;
    // jumpFwd leaves a forward jump that fix patches later, so the procedure at P sits in the
    // image but is skipped until the CAL reaches it.
    int skip = a.jumpFwd(opJMP);
    const int P = a.pc();
    // Dividing 1 by 0 makes the DIV fail with trappable error number 1.
    a.imm(1).imm(0);
    const int failing = a.pc();
    a.op(opDIV).op(opRET);
    a.fix(skip);
    a.b(opCAL).b(1).addr(P);
    a.op(opRET);
    // This memory is allocated before the run so the check that SegArray is empty shows it was
    // released on the error path.
    M.Mem.Allocate(4);
    try {
        RunProgram(M, a.text(), nullptr);
        FAIL() << "no error";
    } catch (const TrappableError& e) {
        EXPECT_EQ(e.number(), 1);
    }
    EXPECT_EQ(M.LastPC, failing + 1); // image index of the DIV
    EXPECT_EQ(finalizeCalls, 1);    // finalized on the way out
    EXPECT_TRUE(M.Store.ProgData.Code.empty());
    EXPECT_TRUE(M.Mem.SegArray.empty());
}

TEST_F(RunControlTest, InitializationOrderAndRunStart)
{
    std::vector<std::string> calls;
    RuntimeLibraryHooks h;
    h.initializeLibrary = [&](Machine&, TConsoleWindow* c) {
        calls.push_back(c == M.Console ? "library" : "library(bad console)");
        M.Store.AddLocal(586);
    };
    h.initializeDevices = [&](Machine&) { calls.push_back("devices"); };
    h.resetConsoleView = [&](Machine&, TConsoleWindow*) { calls.push_back("view"); };
    h.finalizeLibrary = [&](Machine&) { calls.push_back("finalize"); };
    setRuntimeLibraryHooks(h);
    // RunProgram must store this pointer in M.Console and hand it unchanged to the library hook.
    auto* console = reinterpret_cast<TConsoleWindow*>(0x1000);
    // These fields hold values that the run start must overwrite: Traps becomes 0x7FFF,
    // UseMSBStrings true and ReRunFlag false.
    M.Traps = 0;
    M.UseMSBStrings = false;
    M.ReRunFlag = true;
    Asm a;
    a.op(opRET);
    RunProgram(M, a.text(), console);
    // The console view is reset before the library starts, devices come after it, and the library
    // is finalized last.
    EXPECT_EQ(calls, (std::vector<std::string>{"view", "library", "devices", "finalize"}));
    EXPECT_EQ(M.Traps, 0x7FFF);
    EXPECT_TRUE(M.UseMSBStrings);
    EXPECT_FALSE(M.ReRunFlag);
    EXPECT_EQ(M.Console, console);
}

TEST_F(RunControlTest, RestartFromInsideTheProgram)
{
    // The program counts its runs in a global word that Restart does not clear;
    // on the first run it writes 'r' to the redirected output and calls
    // "Restart" (intrinsic 6), on the second it ends.
    const std::string out = ::testing::TempDir() + "atov-restart.out";
    SetCommandLine(M, {"ide", ">" + out});
    // Intrinsic 6 restarts the interpreter and marks the machine for a rerun; intrinsic 8 pops one
    // value and writes its low byte to the redirected output.
    InstallIntrinsics({{6, [this] {
                            RestartInterpreter(M, M.Console);
                            M.ReRunFlag = true;
                        }},
                       {8, [this] { RedirectOutput(M, static_cast<std::uint8_t>(M.Pop())); }}});
    Asm a;
    a.b(opHPI).w(4).lw(opINP, 0, 0).imm(2).op(opLT);
    int end = a.jumpFwd(opJPC);
    a.imm('r').cml(8).cml(6);
    a.fix(end);
    a.op(opRET);
    Prepare(a);
    EXPECT_FALSE(InterpretLoop(M, false));
    // The global word at HeapLow reads 2: it survived the restart and counted both runs, all
    // within a single InterpretLoop call.
    EXPECT_EQ(M.Store.GetDataWord(M.Store.HeapLow), 2);
    EXPECT_TRUE(M.ReRunFlag);
    EXPECT_EQ(M.StackPtr, 0);
    // Finalizing writes out and closes the redirected file, so the read below sees its full
    // contents.
    FinalizeInterpreter(M);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 1u); // the output before the restart is kept
    EXPECT_EQ(buf[0], 'r');
    std::fclose(f);
    std::remove(out.c_str());
}

TEST_F(RunControlTest, LoaderErrorsComeOutOfRunProgram)
{
    // The loader rejects "?" and its FatalRunError passes out of RunProgram, while an empty text
    // runs nothing and throws nothing.
    EXPECT_THROW(RunProgram(M, "?", nullptr), FatalRunError);
    EXPECT_NO_THROW(RunProgram(M, "", nullptr)); // nothing to run
}

} // namespace
} // namespace atov::test
