#pragma once
// The debugger's and the profiler's links to the code map of the last
// compile, in the forms TDebugSession and TProfiler take them.
#include "compiler/Compiler.h"

#include <cstdint>
#include <string>

namespace atov {

// The source position of the instruction at image index `pc`, for any code
// the map knows (the profiler counts every line it can place). Rows past the
// last line with text (the program's final return) read as that line.
bool CodeMapSource(std::int32_t pc, TSourceInfo& out);
// The same, only for code from a named source (where a debugger can show
// and stop at a line).
bool CodeMapNamedSource(std::int32_t pc, TSourceInfo& out);
// The image index of the first instruction of a 0-based row of `file`.
std::int32_t CodeMapRowPC(const std::string& file, std::int32_t row);

} // namespace atov
