#pragma once
// The debugger's breakpoints: (file, row) pairs bound to one absolute code
// address each. Rows count from 0, as in the editors and the code map; the
// file is named as the code map names it ("Main" for the main source).
// A breakpoint may carry a condition (a watch expression, evaluated where the
// program stands; the program stops only when it is non-zero) and a hit
// limit: a hit is a pass on which the condition held (every pass without
// one), and with a limit N the breakpoint stops from its N-th hit on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace atov {

struct TBreakInfo {
    std::string Filename;
    std::int32_t Line = 0;
    std::int32_t PC = -1; // -1: the file has no code; never matches
    std::string Condition;     // empty: none
    std::int32_t HitLimit = 0; // 0: stops on every hit
    std::int32_t Hits = 0;     // hits since the program started
    // The condition's evaluation failed and that was reported: it is not
    // reported again until the condition changes or the program restarts.
    bool ConditionFailed = false;
    bool operator==(const TBreakInfo&) const = default;
};

class TBreakList {
public:
    // Where the breakpoints show: called with the file, the row and true when
    // a breakpoint row is marked, false when its mark goes.
    std::function<void(const std::string& Filename, std::int32_t Line, bool Marked)> OnMark;
    // The absolute address of a row's code (the code map's LineNumberToPC
    // with the load offset); -1 when the file has none.
    std::function<std::int32_t(const std::string& Filename, std::int32_t Line)> LineToPC;

    const std::vector<TBreakInfo>& Items() const { return items_; }
    std::size_t Count() const { return items_.size(); }

    void AddBreakItem(const std::string& Filename, std::int32_t Line, std::int32_t PC);
    // Adds a breakpoint with its condition and hit limit (a loaded one).
    void Add(const TBreakInfo& Break);
    // Adds a breakpoint at a row with its PC from LineToPC ("Set Break Point
    // At Cursor": setting the same row twice gives two entries).
    void AddAtRow(const std::string& Filename, std::int32_t Line);
    // Out-of-range indexes are ignored.
    void DeleteBreakItem(int Index);
    void ClearBreaks();
    // The first breakpoint with exactly this file and row, or -1.
    int IndexOfBreakPoint(const std::string& Filename, std::int32_t Line) const;
    bool AtBreakPoint(std::int32_t PC) const;
    // Re-adds every breakpoint with its PC computed afresh (after a compile).
    void RefreshBreakpoints();
    // The condition and the hit limit of breakpoint Index (out-of-range
    // indexes and negative limits are ignored). A new condition is reported
    // afresh when it fails.
    void SetCondition(int Index, const std::string& Condition);
    void SetHitLimit(int Index, std::int32_t Limit);
    // Every hit count back to 0 (the program starts again).
    void ResetHits();
    // The breakpoint Index as the session changes it while it checks.
    TBreakInfo* At(int Index);
    // A gutter click: deletes the breakpoint on the row, or adds one.
    void Toggle(const std::string& Filename, std::int32_t Line);

private:
    std::int32_t pcOf(const std::string& Filename, std::int32_t Line) const;
    std::vector<TBreakInfo> items_;
};

} // namespace atov
