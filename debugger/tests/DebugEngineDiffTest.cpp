// Debug runs on the fast engine (threaded, and with native code) against the
// reference engine: every example and language benchmark under the session
// with breakpoints on several rows (conditions among them, and one set at
// the first stop) stops at the same PC and row with the same machine (stack,
// display, heap, image), and ends at the same position with the same output.
#include "compiler/CompileFile.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/BreakConditions.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "library/Intrinsics.h"
#include "library/table/IntrinsicTable.h"
#include "platform/EventPump.h"
#include "runtime/Runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace atov;
using namespace atov::debugtest;
namespace fs = std::filesystem;

namespace {

std::uint64_t fnv(std::uint64_t h, std::uint64_t v) { return (h ^ v) * 1099511628211ull; }

struct Stop {
    std::int32_t pc = 0, line = 0;
    std::uint32_t count = 0; // instructions since the start
    std::uint64_t state = 0; // stack, display, heap pointer, image
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Stop& s)
{
    return o << "PC " << s.pc << " line " << s.line << " count " << s.count << " state " << std::hex << s.state
             << std::dec;
}

struct Trace {
    std::vector<Stop> stops;
    bool finished = false;
    std::int32_t endLine = -1;
    std::string error, screen;
    std::vector<std::string> conditionErrors;
};

class DebugEngineDiff : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallIntrinsicHooks();
        scoped = std::make_unique<ScopedPump>(pump);
    }

    // The program under the session on `engine` with breakpoints on `rows`
    // (with `conds`itions where given), `later` added at the first stop; at
    // most `maxStops` stops.
    Trace run(TEngine engine, const TCompileFileResult& r, const std::vector<std::int32_t>& rows,
              const std::map<std::int32_t, std::string>& conds, std::int32_t later, std::size_t maxStops)
    {
        Trace t;
        M.EngineChoice = engine;
        TConsoleWindow con;
        TRuntimeMachine m(M, &con);
        TDebugSession s(m);
        LinkCodeMap(s, r.map);
        const TWatchTarget target{&m, &r.map};
        s.EvaluateCondition = [&target](const std::string& c, const std::string& f, std::int32_t row, std::string& e) {
            return EvaluateBreakCondition(target, c, f, row, e);
        };
        std::string error;
        EXPECT_TRUE(s.Open(r.image, error)) << error;
        for (std::int32_t row : rows) {
            s.Breaks().AddAtRow("Main", row);
            if (auto c = conds.find(row); c != conds.end())
                s.Breaks().SetCondition(static_cast<int>(s.Breaks().Count()) - 1, c->second);
        }
        const std::uint32_t start = M.LoopCount;
        while (!s.Finished() && !s.EndedByError() && t.stops.size() < maxStops) {
            s.Run();
            if (s.Finished() || s.EndedByError())
                break;
            Stop st;
            st.pc = s.CurrentPC();
            st.line = s.SourceInfo.Line;
            st.count = m.InstructionCount() - start;
            std::uint64_t h = 1469598103934665603ull;
            for (std::int32_t v : m.Stack())
                h = fnv(h, static_cast<std::uint32_t>(v));
            for (std::int32_t v : m.Display())
                h = fnv(h, static_cast<std::uint32_t>(v));
            h = fnv(h, static_cast<std::uint32_t>(m.HeapPtr()));
            for (std::uint8_t b : *m.Image())
                h = fnv(h, b);
            st.state = h;
            t.stops.push_back(st);
            if (t.stops.size() == 1 && later >= 0)
                s.Breaks().AddAtRow("Main", later);
        }
        t.finished = s.Finished();
        t.endLine = s.SourceInfo.Line;
        t.error = s.LastError();
        for (const TConditionError& e : s.ConditionErrors())
            t.conditionErrors.push_back(e.Error);
        t.screen = con.VGABox().GetBufferText();
        s.Close();
        M.EngineChoice = TEngine::Fast;
        return t;
    }

    void compare(const fs::path& file, std::size_t maxStops)
    {
        SCOPED_TRACE(file.string());
        TCompileFileResult r = CompileTOVFile(file.string(), {}, {{GetCodeDeclaration(true), CodeDeclarationTitle}}, {1});
        ASSERT_EQ(r.errors, 0);
        // The rows of Main with code of their own.
        std::vector<std::int32_t> coded;
        std::vector<std::int32_t> pcs;
        for (std::int32_t row = 0; row < 400; ++row) {
            const std::int32_t pc = CodeMapRowPC(r.map, "Main", row);
            if (pc >= 0 && std::find(pcs.begin(), pcs.end(), pc) == pcs.end()) {
                coded.push_back(row);
                pcs.push_back(pc);
            }
        }
        ASSERT_GE(coded.size(), 2u);
        // Four rows spread over the program, the last two with conditions
        // (one never true, one that cannot be evaluated), and one more row
        // set at the first stop.
        std::vector<std::int32_t> rows;
        for (std::size_t k = 1; k <= 4; ++k)
            rows.push_back(coded[(coded.size() * k) / 5]);
        const std::int32_t later = coded[coded.size() / 2 + (coded.size() > 2 ? 1 : 0)];
        const std::map<std::int32_t, std::string> conds{{rows[2], "0 = 1"}, {rows[3], "Nope > 0"}};
        const Trace ref = run(TEngine::Reference, r, rows, conds, later, maxStops);
        for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
            SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
            const Trace fast = run(engine, r, rows, conds, later, maxStops);
            ASSERT_EQ(ref.stops.size(), fast.stops.size());
            for (std::size_t i = 0; i < ref.stops.size(); ++i)
                EXPECT_EQ(ref.stops[i], fast.stops[i]) << "stop " << i;
            EXPECT_EQ(ref.finished, fast.finished);
            EXPECT_EQ(ref.endLine, fast.endLine);
            EXPECT_EQ(ref.error, fast.error);
            EXPECT_EQ(ref.conditionErrors, fast.conditionErrors);
            EXPECT_EQ(ref.screen, fast.screen);
        }
        ++compared;
    }

    HookPump pump;
    std::unique_ptr<ScopedPump> scoped;
    Machine M;
    int compared = 0;
};

TEST_F(DebugEngineDiff, Examples)
{
    for (const auto& e : fs::directory_iterator(ATOV_EXAMPLES_DIR))
        if (e.path().extension() == ".tov" && fs::exists(fs::path(e.path()).replace_extension(".out")))
            compare(e.path(), 300);
    EXPECT_GE(compared, 10);
}

TEST_F(DebugEngineDiff, LanguageBenchmarks)
{
    for (const auto& e : fs::directory_iterator(fs::path(ATOV_SOURCE_DIR) / "bench" / "lang"))
        if (e.path().extension() == ".tov")
            compare(e.path(), 40);
    EXPECT_GE(compared, 8);
}

// A breakpoint set while Run is in progress (the grid, the gutter: the
// window system's events are handled at the run's pump points) stops the
// run at its row soon after; one removed meanwhile no longer stops it.
TEST_F(DebugEngineDiff, BreakpointsChangedWhileRunning)
{
    ProgramImage image;
    CodeMap map;
    CompileProgram("int I, S;\r\nbegin\r\nS:= 0;\r\nfor I:= 1 to 20000 do\r\n    S:= S + I;\r\n"
                   "IntOut(0, S)\r\nend\r\n",
                   image, map);
    M.TimeSlice = 1000;
    for (TEngine engine : {TEngine::Reference, TEngine::Threaded, TEngine::Fast}) {
        SCOPED_TRACE(int(engine));
        M.EngineChoice = engine;
        TConsoleWindow con;
        TRuntimeMachine m(M, &con);
        TDebugSession s(m);
        LinkCodeMap(s, map);
        std::string error;
        ASSERT_TRUE(s.Open(image, error)) << error;
        s.Breaks().AddAtRow("Main", 5); // after the loop
        int pumps = 0;
        pump.hook = [&] {
            if (++pumps == 3) s.Breaks().AddAtRow("Main", 4);
        };
        s.Run();
        ASSERT_EQ(s.State(), TDebugState::Stopped);
        EXPECT_EQ(s.SourceInfo.Line, 4);
        EXPECT_EQ(s.Breaks().Items()[1].Hits, 1);
        EXPECT_EQ(pumps, 3);
        // The one in the loop goes now, the one after it at a pump point
        // of the next Run, which then runs to the end.
        s.Breaks().DeleteBreakItem(1);
        pumps = 0;
        pump.hook = [&] {
            if (++pumps == 3) s.Breaks().DeleteBreakItem(0);
        };
        s.Run();
        EXPECT_TRUE(s.Finished());
        EXPECT_GT(pumps, 3);
        EXPECT_EQ(s.Breaks().Count(), 0u);
        EXPECT_NE(con.VGABox().GetBufferText().find("200010000"), std::string::npos);
        s.Close();
        pump.hook = nullptr;
    }
    M.TimeSlice = 1000000;
    M.EngineChoice = TEngine::Fast;
}

} // namespace
