#pragma once
// Runs a loaded program on the reference and on the fast engine (threaded
// and with native code), with the intrinsic library, a headless console,
// input from a small file and output redirected into a file, and compares
// what they leave behind: output bytes, the final image, the error with its
// number and LastPC, and the instruction count. Then with code traps on
// instructions spread over the code (one more set at the first stop) and
// write traps on the first globals: every stop and the end the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "console/ConsoleWindow.h"
#include "platform/EventPump.h"
#include "library/Devices.h"
#include "library/Intrinsics.h"
#include "runtime/tests/EngineRun.h"
#include "runtime/tests/TrapRun.h"

namespace atov::test {

inline std::string ReadWholeFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// Stops a run after a number of time slices (a program that waits for ever).
class SlicePump : public EventPump {
public:
    void processEvents() override { ++polls; }
    void sleepMs(int) override { ++polls; }
    bool stopRequested() const override { return polls > 200; }
    int polls = 0;
};

class EngineComparer {
public:
    EngineComparer()
    {
        dir = std::filesystem::temp_directory_path() / ("atov-engine-diff-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "input.txt") << "first line\r\nsecond 42 line\r\n3.5 17\r\n";
        InstallIntrinsicHooks();
        Lib(M).HeadlessConsole = true;
        M.RunFromDOS = false;
        M.AlwaysRedirectStdHandles = false;
        M.TimeSlice = 100000;
    }
    ~EngineComparer()
    {
        M.TimeSlice = 1000000;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    EngineComparer(const EngineComparer&) = delete;
    EngineComparer& operator=(const EngineComparer&) = delete;

    struct Result {
        EngineOutcome outcome;
        std::string output;
        std::uint64_t screen = 0; // the console's pixels, size and pen position
    };

    // FNV-1a over the screen's size, pixels and graphics pen.
    static std::uint64_t ScreenHash(TConsoleWindow& console)
    {
        TVGAWindow& s = console.VGABox();
        const PixelBuffer& px = s.Pixels();
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&h](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) {
                h ^= (v >> (8 * i)) & 0xFF;
                h *= 1099511628211ull;
            }
        };
        mix(static_cast<std::uint64_t>(px.width()));
        mix(static_cast<std::uint64_t>(px.height()));
        for (int y = 0; y < px.height(); ++y)
            for (int x = 0; x < px.width(); ++x)
                mix(px.row(y)[x]);
        mix(static_cast<std::uint32_t>(s.Canvas().PenPos.X));
        mix(static_cast<std::uint32_t>(s.Canvas().PenPos.Y));
        mix(s.LineStyle.Dotted ? 1u : 0u);
        mix(static_cast<std::uint64_t>(s.LineStyle.Mode));
        for (int run : s.LineStyle.Pattern)
            mix(static_cast<std::uint32_t>(run));
        return h;
    }

    Result runOn(TEngine engine, const std::string& code)
    {
        const std::filesystem::path out =
            dir / (engine == TEngine::Fast ? "fast.txt" : engine == TEngine::Threaded ? "threaded.txt" : "ref.txt");
        SetCommandLine(M, {"prog", ">" + out.string(), "<" + (dir / "input.txt").string()});
        SlicePump pump;
        ScopedPump scoped(pump);
        TConsoleWindow console;
        Result r;
        r.outcome = RunOnEngine(M, engine, code, [this] { Lib(M).RandSeed = 12345; }, 100,
                                withConsole ? &console : nullptr);
        r.output = ReadWholeFile(out);
        if (compareScreens)
            r.screen = ScreenHash(console);
        return r;
    }

    // Runs `code` on the reference engine and on the fast engine, threaded
    // and with native code; failures are reported under `name`.
    void compare(const std::string& name, const std::string& code)
    {
        SCOPED_TRACE(name);
        const Result ref = runOn(TEngine::Reference, code);
        ASSERT_TRUE(ref.outcome.loaded);
        for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
            SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
            const Result fast = runOn(engine, code);
            EXPECT_EQ(ref.outcome, fast.outcome) << "reference: " << ref.outcome.describe()
                                                 << "\nfast:      " << fast.outcome.describe();
            EXPECT_EQ(ref.output, fast.output);
            EXPECT_EQ(ref.screen, fast.screen) << "the screens differ";
        }
        compareTraps(code);
        ++compared;
    }

    TrapRunResult runTrapsOn(TEngine engine, const std::string& code, const TrapPlan& plan)
    {
        const std::filesystem::path out = dir / "traps.txt";
        SetCommandLine(M, {"prog", ">" + out.string(), "<" + (dir / "input.txt").string()});
        SlicePump pump;
        ScopedPump scoped(pump);
        TConsoleWindow console;
        return RunWithTraps(M, engine, code, plan, [this] { Lib(M).RandSeed = 12345; }, &console);
    }

    void compareTraps(const std::string& code)
    {
        SCOPED_TRACE("traps");
        const std::vector<std::uint32_t> starts = InstructionStarts(code);
        if (starts.empty())
            return;
        TrapPlan plan;
        const std::size_t step = starts.size() / 6 + 1;
        for (std::size_t i = step / 2; i < starts.size(); i += step)
            plan.code.insert(starts[i]);
        plan.codeLater.insert(starts[starts.size() / 2]);
        Machine probe;
        if (LoadI2LCode(probe, code, probe.Store.ProgData)) {
            SetProgramCode(probe, probe.Store);
            const std::uint32_t g = static_cast<std::uint32_t>(probe.Store.HeapLow);
            plan.writes = {{g, g + 8}};
        }
        plan.maxStops = 60;
        const TrapRunResult ref = runTrapsOn(TEngine::Reference, code, plan);
        for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
            SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
            const TrapRunResult fast = runTrapsOn(engine, code, plan);
            EXPECT_EQ(ref.stops.size(), fast.stops.size());
            for (std::size_t i = 0; i < ref.stops.size() && i < fast.stops.size(); ++i)
                EXPECT_EQ(ref.stops[i], fast.stops[i]) << "stop " << i << "\nreference: " << ref.stops[i].describe()
                                                       << "\nfast:      " << fast.stops[i].describe();
            EXPECT_EQ(ref.end, fast.end) << "reference: " << ref.end.describe() << "\nfast:      " << fast.end.describe();
        }
    }

    Machine M; // every run's machine
    bool compareScreens = false; // also the console's pixels (slow for large screens)
    bool withConsole = true;     // false: the runs have no console
    std::filesystem::path dir;
    int compared = 0;
};

} // namespace atov::test
