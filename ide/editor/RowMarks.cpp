/*
 * Keeps named groups of marked lines, each mapping a line to a colour. A caller walks every group
 * that marks a given line by passing back the index where the last search stopped.
 */
#include "ide/editor/RowMarks.h"

namespace atov {

void TRowMarks::AddLine(const std::string& group, int line, std::uint32_t colour)
{
    auto it = groups_.find(group);
    if (it == groups_.end())
        it = groups_.emplace(group, std::unordered_map<int, std::uint32_t>(5)).first;
    it->second[line] = colour;
}

void TRowMarks::DeleteLine(const std::string& group, int line)
{
    auto it = groups_.find(group);
    if (it != groups_.end())
        it->second.erase(line);
}

void TRowMarks::DeleteGroup(const std::string& group) { groups_.erase(group); }

bool TRowMarks::IsMarkedLine(int line, std::uint32_t& colour, int& start) const
{
    if (start < 0)
        start = 0;
    int index = 0;
    for (const auto& [name, lines] : groups_) {
        if (index++ < start)
            continue;
        auto hit = lines.find(line);
        if (hit != lines.end()) {
            colour = hit->second;
            start = index;
            return true;
        }
    }
    start = index;
    return false;
}

} // namespace atov
