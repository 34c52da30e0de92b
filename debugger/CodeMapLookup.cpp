#include "debugger/CodeMapLookup.h"

#include "compiler/CodeMap.h"
#include "debugger/DebugSession.h"
#include "debugger/Profiler.h"

namespace atov {

namespace {

// The position of an instruction as the debugger and the profiler show it:
// code compiled at the end of a source (a program's final return) carries
// the row after its text, which is shown as the last row of the text.
bool shownPosition(const CodeMap& map, std::int32_t pc, TSourceInfo& out)
{
    TPCInfo info;
    if (!map.PCToSourceData(pc, 1, info)) return false;
    out = info.Info;
    const TSourceItem* source = nullptr;
    if (map.FilenameToSource(out.Filename, source) && source) {
        const std::int32_t last = LastTextRow(*source);
        if (out.Line > last) {
            out.Line = last;
            out.Column = 0;
        }
    }
    return true;
}

} // namespace

bool CodeMapSource(const CodeMap& Map, std::int32_t pc, TSourceInfo& out) { return shownPosition(Map, pc, out); }

bool CodeMapNamedSource(const CodeMap& Map, std::int32_t pc, TSourceInfo& out)
{
    TSourceInfo s;
    if (!shownPosition(Map, pc, s) || s.Filename.empty()) return false;
    out = s;
    return true;
}

std::int32_t CodeMapRowPC(const CodeMap& Map, const std::string& file, std::int32_t row)
{
    return Map.LineNumberToPC(file, row, 1);
}

void LinkCodeMap(TDebugSession& Session, const CodeMap& Map)
{
    Session.PCToSource = [&Map](std::int32_t pc, TSourceInfo& out) { return CodeMapNamedSource(Map, pc, out); };
    Session.RowToPC = [&Map](const std::string& file, std::int32_t row) { return CodeMapRowPC(Map, file, row); };
}

void LinkCodeMap(TProfiler& Profiler, const CodeMap& Map)
{
    Profiler.PCToSource = [&Map](std::int32_t pc, TSourceInfo& out) { return CodeMapSource(Map, pc, out); };
}

} // namespace atov
