#pragma once
// The debugger's and the profiler's links to the code map of a compile, in
// the forms TDebugSession and TProfiler take them. The map belongs to the
// caller and must outlive the session or profiler linked to it.
#include "compiler/Compiler.h"

#include <cstdint>
#include <string>

namespace atov {

class CodeMap;
class TDebugSession;
class TProfiler;

// The source position of the instruction at image index `pc`, for any code
// the map knows (the profiler counts every line it can place). Rows past the
// last line with text (the program's final return) read as that line.
bool CodeMapSource(const CodeMap& Map, std::int32_t pc, TSourceInfo& out);
// The same, only for code from a named source (where a debugger can show
// and stop at a line).
bool CodeMapNamedSource(const CodeMap& Map, std::int32_t pc, TSourceInfo& out);
// The image index of the first instruction of a 0-based row of `file`.
std::int32_t CodeMapRowPC(const CodeMap& Map, const std::string& file, std::int32_t row);

// Sets a session's PCToSource (named sources) and RowToPC from Map.
void LinkCodeMap(TDebugSession& Session, const CodeMap& Map);
// Sets a profiler's PCToSource (every source) from Map.
void LinkCodeMap(TProfiler& Profiler, const CodeMap& Map);

} // namespace atov
