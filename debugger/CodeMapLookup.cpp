#include "debugger/CodeMapLookup.h"

#include "compiler/CodeMap.h"

namespace atov {

bool CodeMapSource(std::int32_t pc, TSourceInfo& out)
{
    TPCInfo info;
    if (!PCToSourceData(pc, 1, info)) return false;
    out = info.Info;
    return true;
}

bool CodeMapNamedSource(std::int32_t pc, TSourceInfo& out)
{
    TPCInfo info;
    if (!PCToSourceData(pc, 1, info) || info.Info.Filename.empty()) return false;
    out = info.Info;
    return true;
}

std::int32_t CodeMapRowPC(const std::string& file, std::int32_t row) { return LineNumberToPC(file, row, 1); }

} // namespace atov
