#pragma once
// A file-level entry point for tools without an editor (the command-line
// tool, benchmarks): reads a source file, compiles it with the given internal
// includes and include folders, and formats the messages as
// "FILE:LINE:COL: error N: text" (1-based line and column).
#include "compiler/CodeMap.h"
#include "compiler/Compiler.h"
#include "program/ProgramImage.h"

#include <string>
#include <vector>

namespace atov {

struct TCompileFileResult {
    bool readable = true;              // false: the file could not be read (nothing compiled)
    std::int32_t errors = 0;           // compile errors (warnings not counted); >= 1 when stopped
    std::string code;                  // the I2L code text; empty on errors
    ProgramImage image;                // the compiled program; empty on errors
    std::vector<std::string> messages; // errors and warnings, then the summary line(s)
    std::vector<TTOVMessageType> kinds; // the kind of each entry of `messages`
    CodeMap map;                       // sources, line maps and symbols of the compile
};

// "FILE:LINE:COL: error N: text" (or "warning N") for errors and warnings,
// the bare text for information lines. `mainName` stands for the main source
// (the compiler calls it "Main").
std::string FormatCompilerMessage(const TMessageInfo& Msg, const std::string& mainName);

// Compiles the file `path`. Includes are searched as written, then in the
// folder of `path`, then in `includeDirs` in order. Pass the generated
// intrinsic declarations as the first internal include, titled
// "ATOVCodes.tov", to include them automatically as the IDE does. Warnings
// whose numbers are in `hiddenWarnings` are not listed (the IDE hides warning 1
// by default).
TCompileFileResult CompileTOVFile(const std::string& path, const std::vector<std::string>& includeDirs,
                                  const std::vector<TInternalInclude>& internalIncludes,
                                  const std::vector<int>& hiddenWarnings = {});
// The same, handing the code text to `sink` in pieces as DoTOVCompileTo does,
// for code that goes only to a file: the result's `code` and `image` stay
// empty, and so do the line maps and the symbol dump of its `map`.
TCompileFileResult CompileTOVFileTo(const std::string& path, const std::vector<std::string>& includeDirs,
                                    const std::vector<TInternalInclude>& internalIncludes, const TCodeSink& sink,
                                    const std::vector<int>& hiddenWarnings = {});

} // namespace atov
