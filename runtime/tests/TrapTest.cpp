// Code traps and write traps of the fast engine (threaded and with native
// code) against the reference engine: each stop at the same place with the
// same machine, and the run's end the same.
#include <gtest/gtest.h>

#include "TestProgram.h"
#include "TrapRun.h"

namespace atov::test {
namespace {

constexpr int G(int i) { return 4 * i; } // global word i

class TrapTest : public RuntimeFixture {
protected:
    void SetUp() override
    {
        RuntimeFixture::SetUp();
        InstallIntrinsics({{8, [this] {
                                output += std::to_string(M.Pop());
                                output += ' ';
                                M.Pop();
                            }},
                           // 30: the word on top into the address below it.
                           {30, [this] {
                                const std::int32_t v = M.Pop();
                                M.Program->SetDataWord(M.Pop(), v);
                            }}});
    }

    // Runs `text` with `plan` on the reference engine and on the fast engine
    // (threaded and native); the stops and the end must agree. Returns the
    // reference's result.
    TrapRunResult Same(const std::string& text, const TrapPlan& plan)
    {
        output.clear();
        const TrapRunResult ref = RunWithTraps(M, TEngine::Reference, text, plan);
        const std::string refOutput = output;
        EXPECT_TRUE(ref.end.loaded);
        for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
            SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
            output.clear();
            const TrapRunResult fast = RunWithTraps(M, engine, text, plan);
            EXPECT_EQ(ref.stops.size(), fast.stops.size());
            for (std::size_t i = 0; i < ref.stops.size() && i < fast.stops.size(); ++i)
                EXPECT_EQ(ref.stops[i], fast.stops[i]) << "stop " << i << "\nreference: " << ref.stops[i].describe()
                                                       << "\nfast:      " << fast.stops[i].describe();
            EXPECT_EQ(ref.end, fast.end) << "reference: " << ref.end.describe() << "\nfast:      " << fast.end.describe();
            EXPECT_EQ(refOutput, output);
        }
        return ref;
    }
};

// Recursive calls, then a loop that sums into a global, stores into an
// array element, writes through an intrinsic and prints.
std::string Program()
{
    Asm a;
    EmitRecursiveFib(a, 9);
    a.b(opHPI).w(64);
    a.imm(0).lw(opSTO, 0, G(1)); // i := 0
    const int top = a.pc();
    a.lw(opLOD, 0, G(1)).imm(40).op(opLT);
    const int out = a.jumpFwd(opJPC);
    a.lw(opLOD, 0, G(2)).lw(opLOD, 0, G(1)).op(opADD).lw(opSTO, 0, G(2)); // s := s + i
    a.lw(opADR, 0, G(4)).lw(opLOD, 0, G(1)).imm(7).op(opAND).op(opDBA).lw(opLOD, 0, G(1)).op(opSTD); // v[i & 7] := i
    a.lw(opADR, 0, G(3)).lw(opLOD, 0, G(2)).cml(30); // t := s, by the intrinsic
    a.lw(opINP, 0, G(1)).op(opDRP);
    a.jump(opJMP, top);
    a.fix(out);
    a.imm(0).lw(opLOD, 0, G(2)).cml(8);
    a.imm(0).lw(opLOD, 0, G(0)).cml(8);
    a.op(opRET);
    return a.text();
}

TEST_F(TrapTest, StopsBeforeEveryInstructionAsTheReference)
{
    const std::string text = Program();
    TrapPlan plan;
    for (std::uint32_t at : InstructionStarts(text))
        plan.code.insert(at);
    plan.maxStops = 100000;
    const TrapRunResult ref = Same(text, plan);
    ASSERT_GT(ref.stops.size(), 500u);
    for (const TrapStopRecord& s : ref.stops)
        EXPECT_EQ(static_cast<std::uint32_t>(s.progCntr), s.at);
    EXPECT_EQ(ref.end.error, "");
}

TEST_F(TrapTest, SingleTrapsAndATrapSetAtTheFirstStop)
{
    const std::string text = Program();
    const std::vector<std::uint32_t> starts = InstructionStarts(text);
    ASSERT_GT(starts.size(), 40u);
    // Each instruction alone, and with the next but three added at the first stop.
    for (std::size_t k = 0; k < starts.size(); ++k) {
        SCOPED_TRACE(k);
        TrapPlan plan;
        plan.code.insert(starts[k]);
        plan.codeLater.insert(starts[(k + 3) % starts.size()]);
        Same(text, plan);
    }
}

TEST_F(TrapTest, WriteTrapsStopAfterTheWriter)
{
    const std::string text = Program();
    Machine probe;
    ASSERT_TRUE(LoadI2LCode(probe, text, probe.Store.ProgData));
    SetProgramCode(probe, probe.Store);
    const std::uint32_t globals = static_cast<std::uint32_t>(probe.Store.HeapLow);
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        std::size_t expected; // at least this many stops
    };
    const Case cases[] = {
        {"sum (STO)", {{globals + G(2), globals + G(2) + 4}}, 40},
        {"one byte of the sum", {{globals + G(2) + 1, globals + G(2) + 2}}, 1},
        {"element 3 (STD)", {{globals + G(4) + 12, globals + G(4) + 16}}, 5},
        {"by the intrinsic", {{globals + G(3), globals + G(3) + 4}}, 40},
        {"counter and result (INP, STO)", {{globals + G(1), globals + G(1) + 4}, {globals, globals + 4}}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrapPlan plan;
        plan.writes = c.writes;
        plan.maxStops = 100000;
        const TrapRunResult ref = Same(text, plan);
        EXPECT_GE(ref.stops.size(), c.expected);
        for (const TrapStopRecord& s : ref.stops)
            EXPECT_EQ(s.kind, TTrapKind::Write);
    }
    // Code and write traps together.
    TrapPlan both;
    both.writes = {{globals + G(2), globals + G(2) + 4}};
    for (std::uint32_t at : InstructionStarts(text))
        if (at % 3 == 0)
            both.code.insert(at);
    both.maxStops = 100000;
    Same(text, both);
}

TEST_F(TrapTest, NoTrapsLeaveTheRunAsWithout)
{
    // Probes set and removed before the run leave nothing behind.
    const std::string text = Program();
    const EngineOutcome plain = RunOnEngine(M, TEngine::Fast, text);
    const EngineOutcome probed = RunOnEngine(M, TEngine::Fast, text, [this] {
        SetProbe(M, 5, ProbeStop);
        SetProbe(M, 5, 0);
        SetWriteTraps(M, {{1, 2}});
        ClearWriteTraps(M);
    });
    EXPECT_EQ(plain, probed);
    EXPECT_EQ(LastTrap(M).Kind, TTrapKind::None);
    EXPECT_FALSE(SetWriteTraps(M, {{0, 0x7FFFFFF0u}}));
}

TEST_F(TrapTest, ProbesSetAtAPumpPointTakeEffectThere)
{
    // A loop that never ends; a trap set at the pump point stops it at its
    // next pass, on both fast forms.
    Asm a;
    a.b(opHPI).w(8);
    const int top = a.pc();
    a.lw(opLOD, 0, 0).imm(1).op(opADD).lw(opSTO, 0, 0).jump(opJMP, top);
    const std::string text = a.text();
    M.TimeSlice = 1000;
    for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
        SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
        pump.add([] {});
        pump.add([this, top] { SetProbe(M, static_cast<std::uint32_t>(top + 1), ProbeStop); });
        TrapPlan plan;
        plan.maxStops = 1;
        const TrapRunResult r = RunWithTraps(M, engine, text, plan);
        ASSERT_EQ(r.stops.size(), 1u);
        EXPECT_EQ(r.stops[0].kind, TTrapKind::Code);
        EXPECT_EQ(r.stops[0].progCntr, top + 1);
    }
}

} // namespace
} // namespace atov::test
