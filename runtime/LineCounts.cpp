// Line slots and their entry counts (LineCounts.h), and attaching them to
// a machine's fast engine.
#include "runtime/LineCounts.h"

#include <utility>

#include "runtime/FastEngineInternal.h"

namespace atov {

LineCounts::LineCounts(std::function<std::int32_t(std::int32_t)> LineOf) : lineOf_(std::move(LineOf)) {}

std::int32_t LineCounts::SlotOf(std::int32_t PC)
{
    const std::int32_t line = lineOf_ ? lineOf_(PC) : -1;
    auto [it, made] = slotOfLine_.try_emplace(line, static_cast<std::int32_t>(Lines.size()));
    if (made) {
        Lines.push_back(line);
        Entries.push_back(0);
    }
    return it->second;
}

void LineCounts::Prepare(std::uint32_t End)
{
    if (Slots.size() == static_cast<std::size_t>(End) + 1)
        return;
    Slots.resize(static_cast<std::size_t>(End) + 1);
    for (std::uint32_t i = 0; i <= End; ++i)
        Slots[i] = SlotOf(static_cast<std::int32_t>(i));
}

void AttachLineCounts(Machine& M, LineCounts* Counts)
{
    fast::FastState& F = fast::fastState(M);
    if (!Counts && !F.Lines && !F.CountedBy)
        return;
    // Made anew on the next run: the next counts may lie where these did.
    F.Lines = Counts;
    F.CountedBy = nullptr;
    F.Tab.clear();
}

void LineCountsSliced(Machine& M)
{
    if (!M.Engine)
        return; // (no fast engine has run on this machine)
    if (LineCounts* c = fast::fastState(M).CountedBy; c && c->OnSlice)
        c->OnSlice();
}

} // namespace atov
