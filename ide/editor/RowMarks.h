#pragma once
// Named groups of marked rows ("Breaks", "Execute", ...), each mapping line
// indexes to a colour. Groups are kept sorted by name (case-sensitive), so
// the marks of a line are enumerated in name order.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace atov {

class TRowMarks {
public:
    void AddLine(const std::string& group, int line, std::uint32_t colour);
    void DeleteLine(const std::string& group, int line);
    void DeleteGroup(const std::string& group);
    void ClearAll() { groups_.clear(); }
    // Looks for the first group at index `start` or later that marks `line`;
    // on success sets `colour` and moves `start` past that group, so that a
    // loop enumerates all marks of a line.
    bool IsMarkedLine(int line, std::uint32_t& colour, int& start) const;
    bool Empty() const { return groups_.empty(); }
    int GroupCount() const { return static_cast<int>(groups_.size()); }

private:
    std::map<std::string, std::unordered_map<int, std::uint32_t>> groups_;
};

} // namespace atov
