/*
 * Keeps the breakpoint list as a vector of TBreakInfo, each bound to an absolute address through
 * the LineToPC callback, and reports every change of a row's mark through OnMark. Adding,
 * toggling, clearing and refreshing all go through Add, AddBreakItem and DeleteBreakItem, so the
 * marks follow the list entry by entry. AtBreakPoint matches by address only.
 */
#include "debugger/Breakpoints.h"

#include <algorithm>

namespace atov {

std::int32_t TBreakList::pcOf(const std::string& Filename, std::int32_t Line) const
{
    // Without a LineToPC link every row reads as having no code (-1), which AtBreakPoint never
    // matches.
    return LineToPC ? LineToPC(Filename, Line) : -1;
}

void TBreakList::AddBreakItem(const std::string& Filename, std::int32_t Line, std::int32_t PC)
{
    TBreakInfo b;
    b.Filename = Filename;
    b.Line = Line;
    b.PC = PC;
    items_.push_back(b);
    if (OnMark) OnMark(Filename, Line, true);
}

void TBreakList::Add(const TBreakInfo& Break)
{
    TBreakInfo b = Break;
    // Counts and the reported-failure flag start afresh, so a loaded or re-added breakpoint
    // reports its condition again; a negative limit becomes 0, a stop on every hit.
    b.Hits = 0;
    b.ConditionFailed = false;
    if (b.HitLimit < 0) b.HitLimit = 0;
    items_.push_back(b);
    if (OnMark) OnMark(b.Filename, b.Line, true);
}

void TBreakList::SetCondition(int Index, const std::string& Condition)
{
    if (TBreakInfo* b = At(Index)) {
        // Only a changed text clears the reported failure; setting the same text again keeps it
        // silent.
        if (b->Condition != Condition) b->ConditionFailed = false;
        b->Condition = Condition;
    }
}

void TBreakList::SetHitLimit(int Index, std::int32_t Limit)
{
    // A negative limit leaves the old one in place.
    if (TBreakInfo* b = At(Index); b && Limit >= 0) b->HitLimit = Limit;
}

void TBreakList::ResetHits()
{
    for (TBreakInfo& b : items_) {
        b.Hits = 0;
        b.ConditionFailed = false;
    }
}

TBreakInfo* TBreakList::At(int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= items_.size()) return nullptr;
    return &items_[static_cast<std::size_t>(Index)];
}

void TBreakList::AddAtRow(const std::string& Filename, std::int32_t Line)
{
    AddBreakItem(Filename, Line, pcOf(Filename, Line));
}

void TBreakList::DeleteBreakItem(int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= items_.size()) return;
    // Copied before the erase, which destroys the element; OnMark still needs its file and row.
    const TBreakInfo gone = items_[static_cast<std::size_t>(Index)];
    items_.erase(items_.begin() + Index);
    if (OnMark) {
        OnMark(gone.Filename, gone.Line, false);
        // Another breakpoint on the same row keeps it marked.
        if (IndexOfBreakPoint(gone.Filename, gone.Line) >= 0) OnMark(gone.Filename, gone.Line, true);
    }
}

void TBreakList::ClearBreaks()
{
    // Deletes from the back, so the indexes still to come do not shift; two entries on one row
    // give unmark, mark again, then a final unmark.
    for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) DeleteBreakItem(i);
}

int TBreakList::IndexOfBreakPoint(const std::string& Filename, std::int32_t Line) const
{
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Line == Line && items_[i].Filename == Filename) return static_cast<int>(i);
    return -1;
}

bool TBreakList::AtBreakPoint(std::int32_t PC) const
{
    if (PC < 0) return false;
    // Several breakpoints may share an address; any one of them matches.
    return std::any_of(items_.begin(), items_.end(), [PC](const TBreakInfo& b) { return b.PC == PC; });
}

void TBreakList::RefreshBreakpoints()
{
    // A copy, since ClearBreaks empties items_; re-adding through Add resets Hits and
    // ConditionFailed and marks each row again.
    const std::vector<TBreakInfo> old = items_;
    ClearBreaks();
    for (TBreakInfo b : old) {
        b.PC = pcOf(b.Filename, b.Line);
        Add(b);
    }
}

void TBreakList::Toggle(const std::string& Filename, std::int32_t Line)
{
    const int i = IndexOfBreakPoint(Filename, Line);
    // Only the first entry on the row is deleted: with two entries, one click leaves one.
    if (i >= 0) DeleteBreakItem(i);
    else AddAtRow(Filename, Line);
}

} // namespace atov
