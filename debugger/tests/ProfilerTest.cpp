// The line profiler on the real compiler and the reference engine, timed by a
// fake clock, and the texts and sorting of its list.
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/Profiler.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/Probes.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

using namespace atov;
using namespace atov::debugtest;

namespace {

// Every reading of the clock is one microsecond later than the one before.
class TickClock : public Clock {
public:
    std::int64_t micros() const override { return now_++; }

private:
    mutable std::int64_t now_ = 1000;
};

class ProfilerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallIntrinsicHooks();
        // The passes' times as the reference engine takes them (the fast
        // engine's are sampled).
        M.EngineChoice = TEngine::Reference;
        setCurrentClock(&clock);
        scoped = std::make_unique<ScopedPump>(pump);
        profiler.PCToSource = [this](std::int32_t pc, TSourceInfo& out) { return CodeMapNamedSource(map, pc, out); };
    }
    void TearDown() override
    {
        profiler.Close();
        M.TimeSlice = 1000000;
        setCurrentClock(nullptr);
    }
    void open(const std::string& source)
    {
        ProgramImage code;
        CompileProgram(source, code, map);
        std::string error;
        ASSERT_TRUE(profiler.Open(code, error)) << error;
    }
    std::int64_t count(std::int32_t line) const
    {
        auto it = profiler.List().find(line);
        return it == profiler.List().end() ? 0 : it->second.Count;
    }

    TickClock clock;
    CodeMap map;
    HookPump pump;
    std::unique_ptr<ScopedPump> scoped;
    Machine M;
    TConsoleWindow console;
    TRuntimeMachine machine{M, &console};
    TProfiler profiler{machine};
};

} // namespace

TEST_F(ProfilerRun, BooksEachPassToTheLineThatRanInIt)
{
    open(kAddProgram);
    profiler.Run();
    ASSERT_TRUE(profiler.LastError().empty()) << profiler.LastError();
    EXPECT_TRUE(profiler.Finished());
    EXPECT_EQ(count(4), 2);
    EXPECT_EQ(count(8), 1);
    EXPECT_EQ(count(9), 1);
    EXPECT_EQ(count(7), 1);
    // Nothing is booked to lines without code.
    EXPECT_EQ(profiler.List().count(2), 0u);
    EXPECT_EQ(count(5), 2); // the return of each call
    // Every pass reads the clock once (output may read it too).
    std::int64_t time = 0, passes = 0;
    for (const auto& [line, item] : profiler.List()) {
        time += item.Time;
        passes += item.Count;
    }
    EXPECT_GE(time, passes);
    EXPECT_LE(time, passes + 3);

    // Run after the end profiles the program again from its start.
    profiler.Run();
    EXPECT_TRUE(profiler.Finished());
    EXPECT_EQ(count(4), 2);
    EXPECT_EQ(count(8), 1);
}

// Counted as the passes that reach a line: the start reaches the first
// line, the final return comes back to address 0 (which maps to it), and the
// end instruction's pass reaches it again. Nothing is booked past the text.
TEST_F(ProfilerRun, CountsThePassesThatReachEachLine)
{
    LinkCodeMap(profiler, map);
    open("int S;\r\nbegin S:= 2;\r\nIntOut(0, S)\r\nend\r\n\r\n");
    profiler.Run();
    ASSERT_TRUE(profiler.Finished());
    EXPECT_EQ(count(1), 3);
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(count(3), 1); // the final return, on the "end" row
    EXPECT_EQ(profiler.List().rbegin()->first, 3);
}

TEST_F(ProfilerRun, StopListsTheLinesReachedAndRunContinuesWithAFreshList)
{
    M.TimeSlice = 3;
    open(kAddProgram);
    pump.hook = [this] { profiler.Stop(); };
    profiler.Run();
    EXPECT_FALSE(profiler.Finished());
    ASSERT_FALSE(profiler.List().empty());
    EXPECT_EQ(count(4), 0); // stopped before Add ran
    const std::int32_t stoppedAt = profiler.List().rbegin()->first;

    pump.hook = nullptr;
    profiler.Run();
    EXPECT_TRUE(profiler.Finished());
    EXPECT_EQ(count(4), 2);
    EXPECT_EQ(profiler.List().count(6), 0u); // the first line is not run again
    EXPECT_TRUE(profiler.List().count(stoppedAt) > 0 || profiler.List().begin()->first > stoppedAt);
}

TEST_F(ProfilerRun, RunTimeErrorKeepsWhatWasGathered)
{
    open("int A, B;\r\nbegin\r\nA:= 0;\r\nB:= 5 / A;\r\nend\r\n");
    profiler.Run();
    EXPECT_NE(profiler.LastError().find("Zero"), std::string::npos) << profiler.LastError();
    EXPECT_TRUE(profiler.LastException() != nullptr);
    EXPECT_EQ(count(2), 1);
    EXPECT_EQ(count(3), 1);
    EXPECT_TRUE(profiler.Finished());
}

TEST(ProfilerList, RowsAndText)
{
    TProfileList list;
    list[12] = {10, 4};
    list[3] = {7, 3};
    const auto rows = ProfileRows(list);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (TProfileRow{"0", "3", "7", "2.333", "3"}));
    EXPECT_EQ(rows[1], (TProfileRow{"1", "12", "10", "2.500", "4"}));
    EXPECT_EQ(ProfileListText(list, true), "#\tLine Number\tTime\tTime Per Call\tCount\n"
                                           "0\t4\t7\t2.333\t3\n"
                                           "1\t13\t10\t2.500\t4\n");
    // Times beyond 32 bits add up.
    list[3].Time = 5'000'000'000;
    EXPECT_EQ(ProfileRows(list)[0][pcTime], "5000000000");
}

TEST(ProfilerList, HeaderClicksSort)
{
    std::vector<TProfileRow> rows = {
        {"0", "1", "30", "10.000", "3"},
        {"1", "2", "8", "8.000", "1"},
        {"2", "5", "40", "2.500", "16"},
    };
    auto column = [&rows](int c) {
        std::string s;
        for (const auto& r : rows) s += r[static_cast<std::size_t>(c)] + " ";
        return s;
    };
    TProfileSorter sorter;
    sorter.Sort(rows, pcTimePerCall);
    EXPECT_EQ(column(pcTimePerCall), "2.500 8.000 10.000 ");
    sorter.Sort(rows, pcTimePerCall);
    EXPECT_EQ(column(pcTimePerCall), "10.000 8.000 2.500 ");
    sorter.Sort(rows, pcTime);
    EXPECT_EQ(column(pcTime), "40 30 8 "); // largest first
    sorter.Sort(rows, pcTime);
    EXPECT_EQ(column(pcTime), "8 30 40 ");
    sorter.Sort(rows, pcIndex);
    EXPECT_EQ(column(pcIndex), "2 1 0 ");

    // Texts that are not numbers compare equal: the order stays.
    std::vector<TProfileRow> odd = {{"0", "1", "x", "1.0", "1"}, {"1", "2", "5", "1.0", "1"}, {"2", "3", "", "1.0", "1"}};
    TProfileSorter().Sort(odd, pcTime);
    EXPECT_EQ(odd[0][0] + odd[1][0] + odd[2][0], "012");
}

// On the fast engine (and its threaded form) a Stop ends the profile where it
// ends on the reference engine, and Run goes on from there with the same
// counts.
TEST_F(ProfilerRun, FastEngineStopsAndGoesOnWhereTheReferenceDoes)
{
    setCurrentClock(nullptr);
    using Counts = std::map<std::int32_t, std::int64_t>;
    auto counts = [this] {
        Counts c;
        for (const auto& [line, item] : profiler.List()) c[line] = item.Count;
        return c;
    };
    auto profile = [&](TEngine engine) {
        M.EngineChoice = engine;
        M.TimeSlice = 7;
        open(kAddProgram);
        int slices = 0;
        pump.hook = [this, &slices] {
            if (++slices == 3) profiler.Stop();
        };
        profiler.Run();
        EXPECT_FALSE(profiler.Finished());
        EXPECT_EQ(profiler.Sampled(), engine != TEngine::Reference);
        const Counts first = counts();
        pump.hook = nullptr;
        profiler.Run();
        EXPECT_TRUE(profiler.Finished());
        return std::pair<Counts, Counts>(first, counts());
    };
    const auto ref = profile(TEngine::Reference);
    EXPECT_FALSE(ref.first.empty());
    EXPECT_EQ(profile(TEngine::Threaded), ref);
    EXPECT_EQ(profile(TEngine::Fast), ref);
}

// A run-time error on the fast engine keeps the passes counted until then,
// the error's line included.
TEST_F(ProfilerRun, FastEngineKeepsWhatWasGatheredAtAnError)
{
    setCurrentClock(nullptr);
    M.EngineChoice = TEngine::Fast;
    open("int A, B, I;\r\nbegin\r\nA:= 0;\r\nfor I:= 1 to 1000 do\r\nB:= B + I;\r\nB:= 5 / A;\r\nend\r\n");
    profiler.Run();
    EXPECT_NE(profiler.LastError().find("Zero"), std::string::npos) << profiler.LastError();
    EXPECT_TRUE(profiler.LastException() != nullptr);
    EXPECT_TRUE(profiler.Finished());
    EXPECT_EQ(count(4), 1000);
    EXPECT_EQ(count(5), 1);
}

// Sampled times: all of the run's time is booked, to lines that ran, and
// most of it to the line that runs longest.
TEST_F(ProfilerRun, FastEngineBooksTheTimeToTheLinesRunning)
{
    setCurrentClock(nullptr);
    M.EngineChoice = TEngine::Fast;
    open("int I, S;\r\nbegin\r\nS:= 0;\r\nfor I:= 1 to 100000000 do S:= S + I;\r\nIntOut(0, S)\r\nend\r\n");
    const std::int64_t before = currentClock().micros();
    profiler.Run();
    const std::int64_t elapsed = currentClock().micros() - before;
    ASSERT_TRUE(profiler.Finished());
    std::int64_t total = 0;
    for (const auto& [line, item] : profiler.List()) {
        EXPECT_GT(item.Count, 0) << line;
        total += item.Time;
    }
    EXPECT_GT(total, 0);
    EXPECT_LE(total, elapsed);
    EXPECT_GE(profiler.List().at(3).Time * 2, total);
}

// A sampler thread that gets no processor during the run (here: its period
// longer than the run) still leaves the time with the line that ran: the
// engine books it at the ends of its time slices.
TEST_F(ProfilerRun, FastEngineBooksTheTimeWithoutItsSampler)
{
    setCurrentClock(nullptr);
    M.EngineChoice = TEngine::Fast;
    profiler.SampleMicros = 600'000'000;
    open("int I, S;\r\nbegin\r\nS:= 0;\r\nfor I:= 1 to 20000000 do S:= S + I;\r\nIntOut(0, S)\r\nend\r\n");
    profiler.Run();
    ASSERT_TRUE(profiler.Finished());
    std::int64_t total = 0;
    for (const auto& [line, item] : profiler.List()) total += item.Time;
    EXPECT_GT(total, 0);
    EXPECT_GE(profiler.List().at(3).Time * 2, total);
}

// Probes that do not stop (the entry under them runs) leave the counts as
// they are, on the threaded and on the native engine.
TEST_F(ProfilerRun, FastEngineCountsTheSameThroughProbes)
{
    setCurrentClock(nullptr);
    auto profile = [this](TEngine engine, bool probes) {
        M.EngineChoice = engine;
        open(kAddProgram);
        if (probes)
            for (std::int32_t i = 0; i < M.Store.LocalLow; ++i) SetProbe(M, static_cast<std::uint32_t>(i), ProbeCount);
        profiler.Run();
        ClearProbes(M, ProbeCount);
        EXPECT_TRUE(profiler.Finished());
        std::map<std::int32_t, std::int64_t> c;
        for (const auto& [line, item] : profiler.List()) c[line] = item.Count;
        return c;
    };
    const auto ref = profile(TEngine::Reference, false);
    for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) EXPECT_EQ(profile(engine, true), ref);
}
