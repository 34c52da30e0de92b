#include "debugger/CodeMapLookup.h"

#include "compiler/CodeMap.h"

namespace atov {

namespace {

// The position of an instruction as the debugger and the profiler show it:
// code compiled at the end of a source (a program's final return) carries
// the row after its text, which is shown as the last row of the text.
bool shownPosition(std::int32_t pc, TSourceInfo& out)
{
    TPCInfo info;
    if (!PCToSourceData(pc, 1, info)) return false;
    out = info.Info;
    const TSourceItem* source = nullptr;
    if (FilenameToSource(out.Filename, source) && source) {
        const std::int32_t last = LastTextRow(*source);
        if (out.Line > last) {
            out.Line = last;
            out.Column = 0;
        }
    }
    return true;
}

} // namespace

bool CodeMapSource(std::int32_t pc, TSourceInfo& out) { return shownPosition(pc, out); }

bool CodeMapNamedSource(std::int32_t pc, TSourceInfo& out)
{
    TSourceInfo s;
    if (!shownPosition(pc, s) || s.Filename.empty()) return false;
    out = s;
    return true;
}

std::int32_t CodeMapRowPC(const std::string& file, std::int32_t row) { return LineNumberToPC(file, row, 1); }

} // namespace atov
