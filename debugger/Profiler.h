#pragma once
// The line profiler: runs the program on the debugger's machine and books the
// time and the number of passes of every source line. A pass is a stretch of
// instructions of one line; its time (from the steady clock, fakeable) and
// count go to the line whose instructions ran in it. The list is keyed by the
// line alone: equal line numbers of different files share one entry.
//
// Where the machine has the fast engine (and it is chosen), the engine
// counts the passes itself (runtime/LineCounts.h), with the same counts as
// the reference engine's run with a check after every instruction; the time
// of each line then comes from sampling: a thread reads the running line
// every SampleMicros and books the time since its last reading to it.
#include "debugger/DebugSession.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace atov {

struct TProfileItem {
    std::int64_t Time = 0;  // microseconds
    std::int64_t Count = 0; // passes
    bool operator==(const TProfileItem&) const = default;
};

// Line (from 0) to its item, in line order.
using TProfileList = std::map<std::int32_t, TProfileItem>;

// The columns of the result list.
enum TProfileColumn { pcIndex, pcLine, pcTime, pcTimePerCall, pcCount };
using TProfileRow = std::array<std::string, 5>;
const TProfileRow& ProfileHeader(); // "#", "Line Number", "Time", "Time Per Call", "Count"
// One row per entry in line order: index from 0, line, time, time / count
// with 3 decimals, count.
std::vector<TProfileRow> ProfileRows(const TProfileList& List);
// The list as `atov profile` writes it: the header, then one line per row,
// fields separated by tabs; lines 1-based when OneBased.
std::string ProfileListText(const TProfileList& List, bool OneBased);

// Header clicks: "Time Per Call" compares as reals, every other column as
// 64-bit integers (texts that are not numbers compare equal). The first click
// on "Time Per Call" sorts ascending, the first on any other column
// descending; each column's direction flips after each sort by it.
class TProfileSorter {
public:
    void Sort(std::vector<TProfileRow>& Rows, int Column);
    void Reset();

private:
    std::array<bool, 5> ascending_{false, false, false, true, false};
};

class TProfiler {
public:
    explicit TProfiler(TDebugMachine& Machine);

    // The code map: the line of an absolute code address (false when unknown).
    std::function<bool(std::int32_t PC, TSourceInfo& Out)> PCToSource;

    // Loads the code and stands at the first instruction; false with the
    // loader's message.
    bool Open(const ProgramImage& Image, std::string& Error);
    // Profiles from where the program stands until it ends, Stop is asked or
    // a stop request comes from outside, with an emptied list. After the end
    // (or a run-time error) it profiles the program again from its start.
    // Does nothing while a profile runs. A run-time error is kept in
    // LastError; what was gathered until then stays listed.
    void Run();
    // The Stop button: the profile ends before the next instruction.
    void Stop();
    // Finalises the machine (the window closes); a profile in progress stops.
    void Close();

    bool Running() const { return running_; }
    bool Finished() const { return finished_; }
    bool Loaded() const { return loaded_; }
    // The result of the last profile (complete once Run returned).
    const TProfileList& List() const { return list_; }
    const std::string& LastError() const { return lastError_; }
    // Whether the last profile ran on the fast engine (times sampled).
    bool Sampled() const { return sampled_; }
    // The run-time error itself (null when the last profile had none) and
    // the address of the instruction that raised it.
    std::exception_ptr LastException() const { return lastException_; }
    std::int32_t LastErrorPC() const { return lastErrorPC_; }

    ProgramImage Image; // the program Open loaded (each profile loads it again)
    TSourceInfo SourceInfo;
    std::int32_t OldLine = -1;
    bool ProfileAbort = false;
    // The sampling period of profiles on the fast engine.
    std::int64_t SampleMicros = 500;

private:
    std::int32_t lineOf(std::int32_t PC);
    void book(std::int64_t Now);
    TProfileItem& itemOf(std::int32_t Line);
    bool afterInstruction();
    bool restart(std::string& Error);
    void runReference();
    void runCounted();
    void failed(const std::exception& e);

    TDebugMachine& machine_;
    TProfileList list_;
    std::vector<TProfileItem> byLine_; // during a profile, by line + 1
    std::vector<std::int32_t> lines_; // cached line per code address
    std::int64_t t0_ = 0;
    bool open_ = false; // the pass in progress holds an executed instruction
    bool running_ = false, finished_ = false, loaded_ = false, closing_ = false, sampled_ = false;
    std::string lastError_;
    std::exception_ptr lastException_;
    std::int32_t lastErrorPC_ = 0;
};

} // namespace atov
