#pragma once
// Line entries counted by the fast engine for a line profiler. Each source
// line of the code gets a slot; the engine keeps the slot of the line that
// is running (Current) and adds one to a slot's entry count where control
// passes from an instruction of another line (or from nowhere: the first
// instruction a run executes) to one of its line:
//  - translated (threaded) code checks the line when it dispatches an entry
//    (entries never span a change of line);
//  - native code checks it where a block is entered and adds without a
//    check where control falls or jumps within a block into another line;
//  - the reference step, which the fast engine falls back to, checks first.
// So the counts are the reference profiler's: the number of times the
// sequence of executed instructions' lines, repeats merged, holds each line.
// Current may be read from another thread while the engine runs (a sampler
// booking time to the running line).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace atov {

class Machine;

class LineCounts {
public:
    // LineOf: the line of an image index (any value; the same index must
    // always give the same line).
    explicit LineCounts(std::function<std::int32_t(std::int32_t)> LineOf);
    LineCounts(const LineCounts&) = delete;
    LineCounts& operator=(const LineCounts&) = delete;

    // The slot of the line of image index PC (made on first use).
    std::int32_t SlotOf(std::int32_t PC);
    // Control reaches the instruction at PC.
    void Enter(std::int32_t PC)
    {
        const std::int32_t s = PC >= 0 && static_cast<std::size_t>(PC) < Slots.size()
                                   ? Slots[static_cast<std::size_t>(PC)]
                                   : SlotOf(PC);
        if (s != Current.load(std::memory_order_relaxed)) {
            ++Entries[static_cast<std::size_t>(s)];
            Current.store(s, std::memory_order_relaxed);
        }
    }
    // The slot of each index of [0, End] (End: the code's end), looked up once.
    void Prepare(std::uint32_t End);
    // Forgets the running line: the next instruction enters its line.
    void Restart() { Current.store(-1, std::memory_order_relaxed); }

    // Read by the engine (and the translation) while it runs; Entries and
    // Lines are indexed by slot.
    std::vector<std::int32_t> Slots;   // slot per image index [0, End]
    std::vector<std::uint64_t> Entries; // entries per slot
    std::vector<std::int32_t> Lines;    // line per slot
    std::atomic<std::int32_t> Current{-1};
    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    // Called by the engine's thread at the end of every time slice of a
    // counted run (a sampler that may not get the processor in time books
    // from there).
    std::function<void()> OnSlice;

private:
    std::function<std::int32_t(std::int32_t)> lineOf_;
    std::unordered_map<std::int32_t, std::int32_t> slotOfLine_;
};

// Has the fast engine count line entries into Counts from its next run on
// (nullptr: no more counting). The translation is made anew when this
// changes, so counting costs nothing in runs without it. Counts must live
// until it is detached.
void AttachLineCounts(Machine& M, LineCounts* Counts);

// The end of a time slice: the counts being made, if any, hear of it
// (LineCounts::OnSlice).
void LineCountsSliced(Machine& M);

} // namespace atov
