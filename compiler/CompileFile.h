#pragma once
// A file-level entry point for tools without an editor (the command-line
// tool, tests, benchmarks): reads a source file, compiles it with the given
// internal includes and include folders, and formats the messages as
// "FILE:LINE:COL: error N: text" (1-based line and column).
#include "compiler/Compiler.h"

#include <ostream>
#include <string>
#include <vector>

namespace atov {

struct TCompileFileResult {
    enum Status { Ok = 0, CompileErrors = 1, Unreadable = 2 } status = Ok;
    std::int32_t errors = 0;
    std::string code; // the I2L code text (empty on errors)
};

// "FILE:LINE:COL: error N: text" for errors and warnings, the bare text for
// information lines. `mainName` replaces the name "Main" of the main source.
std::string FormatCompilerMessage(const TMessageInfo& Msg, const std::string& mainName);

// Compiles the file `path`. Include folders are searched after the folder
// of the file itself. Messages (and the summary line) go to `messages`.
TCompileFileResult CompileSourceFile(const std::string& path, const std::vector<std::string>& includeDirs,
                                     const std::vector<TInternalInclude>& internalIncludes, std::ostream& messages);

} // namespace atov
