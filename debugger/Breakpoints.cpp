#include "debugger/Breakpoints.h"

#include <algorithm>

namespace atov {

std::int32_t TBreakList::pcOf(const std::string& Filename, std::int32_t Line) const
{
    return LineToPC ? LineToPC(Filename, Line) : -1;
}

void TBreakList::AddBreakItem(const std::string& Filename, std::int32_t Line, std::int32_t PC)
{
    items_.push_back(TBreakInfo{Filename, Line, PC});
    if (OnMark) OnMark(Filename, Line, true);
}

void TBreakList::AddAtRow(const std::string& Filename, std::int32_t Line)
{
    AddBreakItem(Filename, Line, pcOf(Filename, Line));
}

void TBreakList::DeleteBreakItem(int Index)
{
    if (Index < 0 || static_cast<std::size_t>(Index) >= items_.size()) return;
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
    return std::any_of(items_.begin(), items_.end(), [PC](const TBreakInfo& b) { return b.PC == PC; });
}

void TBreakList::RefreshBreakpoints()
{
    const std::vector<TBreakInfo> old = items_;
    ClearBreaks();
    for (const TBreakInfo& b : old) AddAtRow(b.Filename, b.Line);
}

void TBreakList::Toggle(const std::string& Filename, std::int32_t Line)
{
    const int i = IndexOfBreakPoint(Filename, Line);
    if (i >= 0) DeleteBreakItem(i);
    else AddAtRow(Filename, Line);
}

} // namespace atov
