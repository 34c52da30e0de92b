// Machines are independent: two programs on two machines in two threads at
// the same time give exactly what each gives alone (output through each
// machine's redirection, final image, stack, registers and errors), on every
// engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "EngineRun.h"
#include "TestProgram.h"

namespace atov::test {
namespace {

namespace fs = std::filesystem;

// 8: write the top word and a space through the machine's redirection (the
// item below it is the device); every other number is an invalid intrinsic.
void CallIntrinsic(Machine& m, int n)
{
    if (n != 8) {
        m.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
        return;
    }
    const std::int32_t v = m.Pop();
    m.Pop();
    RedirectString(m, std::to_string(v), ' ');
}

Asm& print(Asm& a, int off) { return a.imm(0).lw(opLOD, 0, off).cml(8); }

// Recursion: fib(n) through CAL, ARG and RET, printed, then an untrapped
// integer division by zero (the run goes on) and its result printed.
Asm Calls(int n)
{
    Asm a;
    EmitRecursiveFib(a, n);
    print(a, 0);
    a.imm(7).imm(0).op(opDIV).lw(opSTO, 0, 4);
    print(a, 4);
    a.op(opRET);
    return a;
}

// Loops over integers and reals with a byte array in the heap, printing as
// it goes, then a trapped error (an unknown intrinsic) ends the run.
Asm Loops(int n)
{
    Asm a;
    a.b(opHPI).w(300);
    a.imm(0).lw(opSTO, 0, 0);            // i := 0
    a.fimm(1.0).lw(opFSTO, 0, 8);        // x := 1.0
    const int top = a.pc();
    a.lw(opLOD, 0, 0).imm(n).op(opLT);
    const int done = a.jumpFwd(opJPC);
    a.lw(opFLOD, 0, 8).fimm(1.0001).op(opFMUL).fimm(0.25).op(opFADD).lw(opFSTO, 0, 8);
    // bytes[i mod 256] := bytes[i mod 256] + i
    a.lw(opADR, 0, 20).lw(opLOD, 0, 0).imm(255).op(opAND).op(opADD);
    a.lw(opADR, 0, 20).lw(opLOD, 0, 0).imm(255).op(opAND).op(opLDX);
    a.lw(opLOD, 0, 0).op(opADD).op(opSTX);
    a.lw(opLOD, 0, 0).imm(4095).op(opAND).imm(0).op(opEQ); // every 4096th
    const int skip = a.jumpFwd(opJPC);
    print(a, 0);
    a.fix(skip);
    a.lw(opLOD, 0, 0).imm(1).op(opADD).lw(opSTO, 0, 0);
    a.jump(opJMP, top);
    a.fix(done);
    a.imm(0).lw(opFLOD, 0, 8).op(opFIX).cml(8);
    a.cml(99);
    a.op(opRET);
    return a;
}

struct Result {
    EngineOutcome outcome;
    std::string output;
};

std::string Slurp(const fs::path& name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `text` on a fresh machine whose output is redirected to `out`.
Result RunAlone(TEngine engine, const std::string& text, const fs::path& out)
{
    Machine m;
    m.ComArgs = {"prog", ">" + out.string()};
    Result r;
    r.outcome = RunOnEngine(m, engine, text, [&m] { m.Traps &= ~ErrorMask[ieIntDivision]; });
    r.output = Slurp(out);
    return r;
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("atov-machine-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        RuntimeLibraryHooks h;
        h.callIntrinsic = CallIntrinsic;
        setRuntimeLibraryHooks(std::move(h));
    }
    void TearDown() override
    {
        setRuntimeLibraryHooks({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(MachineTest, TwoProgramsInTwoThreadsGiveWhatEachGivesAlone)
{
    const std::string calls = Calls(20).text();
    const std::string loops = Loops(60000).text();
    for (TEngine engine : {TEngine::Reference, TEngine::Threaded, TEngine::Fast}) {
        SCOPED_TRACE(static_cast<int>(engine));
        const Result aloneA = RunAlone(engine, calls, dir_ / "a-alone");
        const Result aloneB = RunAlone(engine, loops, dir_ / "b-alone");
        // What the programs are meant to leave, so that "the same" means
        // something: A's result and its untrapped error, B's trapped one.
        EXPECT_EQ(aloneA.output, "6765 2147483647 ");
        EXPECT_EQ(aloneA.outcome.error, "");
        EXPECT_EQ(aloneA.outcome.errorNum, ieIntDivision);
        EXPECT_EQ(aloneB.outcome.error, "Invalid Intrinsic: 99");
        EXPECT_EQ(aloneB.outcome.errorNumber, ieIntrinsic);
        EXPECT_EQ(aloneB.output.substr(0, 12), "0 4096 8192 ");

        for (int round = 0; round < 3; ++round) {
            Result a, b;
            std::thread ta([&] { a = RunAlone(engine, calls, dir_ / "a"); });
            std::thread tb([&] { b = RunAlone(engine, loops, dir_ / "b"); });
            ta.join();
            tb.join();
            EXPECT_EQ(a.outcome, aloneA.outcome) << a.outcome.describe() << "\n" << aloneA.outcome.describe();
            EXPECT_EQ(a.output, aloneA.output);
            EXPECT_EQ(b.outcome, aloneB.outcome) << b.outcome.describe() << "\n" << aloneB.outcome.describe();
            EXPECT_EQ(b.output, aloneB.output);
        }
    }
}

} // namespace
} // namespace atov::test
