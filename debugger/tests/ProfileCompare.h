#pragma once
// Profiles one program on the reference engine and on the fast engine
// (threaded, and with native code) and compares what the profiler lists: the
// pass count of every line, whether the program finished, and its error.
// Times are not compared (the fast engine's are sampled).
#include "compiler/CodeMap.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/Profiler.h"
#include "debugger/RuntimeMachine.h"
#include "platform/EventPump.h"
#include "program/ProgramImage.h"
#include "runtime/Machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace atov::test {

struct ProfileOutcome {
    std::map<std::int32_t, std::int64_t> counts; // line -> passes
    bool finished = false;
    std::string error;
    bool operator==(const ProfileOutcome&) const = default;
};

// Asks the run to stop once it has executed a number of time slices (at the
// time slice's own poll, at the same instruction on every engine), or after
// a number of waits (a program waiting for ever): long and endless programs
// are compared on their first part. Other polls (the console's, which may
// come by the clock) do not count.
class SliceBudgetPump : public EventPump {
public:
    SliceBudgetPump(const Machine& M, int slices)
        : m_(M), start_(M.LoopCount), limit_(static_cast<std::uint64_t>(slices) * M.TimeSlice)
    {
    }
    void processEvents() override {}
    void sleepMs(int) override { ++sleeps_; }
    bool stopRequested() const override
    {
        return static_cast<std::uint32_t>(m_.LoopCount - start_) >= limit_ || sleeps_ > 200;
    }

private:
    const Machine& m_;
    std::uint32_t start_;
    std::uint64_t limit_;
    int sleeps_ = 0;
};

// One profile of `image` on `engine`, stopped after `slices` time slices;
// `beforeRun` is called once the program is loaded and initialised. The
// machine's engine choice is left as it was.
inline ProfileOutcome ProfileOn(Machine& M, TConsoleWindow* console, TEngine engine, const ProgramImage& image,
                                const CodeMap& map, const std::function<void()>& beforeRun = {}, int slices = 40)
{
    const TEngine was = M.EngineChoice;
    M.EngineChoice = engine;
    ProfileOutcome o;
    SliceBudgetPump pump(M, slices);
    ScopedPump scoped(pump);
    {
        TRuntimeMachine machine(M, console);
        TProfiler profiler(machine);
        LinkCodeMap(profiler, map);
        std::string error;
        if (!profiler.Open(image, error)) {
            o.error = "not loaded: " + error;
        } else {
            if (beforeRun) beforeRun();
            profiler.Run();
            for (const auto& [line, item] : profiler.List()) o.counts[line] = item.Count;
            o.finished = profiler.Finished();
            o.error = profiler.LastError();
        }
        profiler.Close();
    }
    M.EngineChoice = was;
    return o;
}

// The lines whose counts differ, as "line: reference/fast" (the first few).
inline std::string CountDifferences(const ProfileOutcome& ref, const ProfileOutcome& fast)
{
    std::ostringstream o;
    int shown = 0;
    auto at = [](const ProfileOutcome& p, std::int32_t line) {
        auto it = p.counts.find(line);
        return it == p.counts.end() ? std::int64_t{0} : it->second;
    };
    std::map<std::int32_t, bool> lines;
    for (const auto& [line, n] : ref.counts) lines[line] = true;
    for (const auto& [line, n] : fast.counts) lines[line] = true;
    for (const auto& [line, unused] : lines)
        if (at(ref, line) != at(fast, line) && shown++ < 12)
            o << " line " << line << ": " << at(ref, line) << "/" << at(fast, line);
    o << " (finished " << ref.finished << "/" << fast.finished << ", error '" << ref.error << "'/'" << fast.error
      << "')";
    return o.str();
}

// Profiles on every engine and expects the reference's list from the others.
// Returns the reference's outcome.
inline ProfileOutcome CompareProfiles(Machine& M, TConsoleWindow* console, const ProgramImage& image,
                                      const CodeMap& map, const std::function<void()>& beforeRun = {},
                                      int slices = 40)
{
    const ProfileOutcome ref = ProfileOn(M, console, TEngine::Reference, image, map, beforeRun, slices);
    for (TEngine engine : {TEngine::Threaded, TEngine::Fast}) {
        SCOPED_TRACE(engine == TEngine::Fast ? "native" : "threaded");
        const ProfileOutcome fast = ProfileOn(M, console, engine, image, map, beforeRun, slices);
        EXPECT_TRUE(ref == fast) << "reference/fast:" << CountDifferences(ref, fast);
    }
    return ref;
}

} // namespace atov::test
