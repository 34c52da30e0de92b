#pragma once
// Turning a program file into I2L code text for the command-line tool.
//
// An ".i2l" file is code text already. A ".tov" source goes through the
// compiler, with the generated intrinsic declarations included automatically.
#include "program/ProgramImage.h"
#include "compiler/CodeMap.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace atov::cli {

struct CompiledProgram {
    bool compilerAvailable = false;
    bool readable = true;                // false: the source could not be read
    int errors = 0;                      // compile errors (warnings not counted)
    std::string code;                    // I2L code text; empty on errors
    ProgramImage image;                  // the compiled program; empty on errors
    std::vector<std::string> messages;   // "FILE:LINE:COL: error N: text" lines, then the summary
    std::vector<bool> informational;     // per message: a summary or information line
    CodeMap map;                         // the compile's sources, line maps and symbols
};

// Reads a whole file as bytes. On failure `problem` holds the system's reason
// (a folder is refused as one).
bool ReadWholeFile(const std::string& path, std::string& text, std::string& problem);

// True when `path` names a source file (extension .tov, any case).
bool IsSourceFile(const std::string& path);

// Compiles the source file `path` with the given include folders.
CompiledProgram CompileSourceFile(const std::string& path, const std::vector<std::string>& includeDirs);
// The same, handing the code text to `sink` in pieces while compiling (keep
// them only when the result has no errors); the result's `code` and `image`
// stay empty, and so do the line maps and the symbol dump of its `map`.
CompiledProgram CompileSourceFileTo(const std::string& path, const std::vector<std::string>& includeDirs,
                                    const std::function<void(std::string_view)>& sink);

// Lists a compile's messages on `err` the way a command that runs the program
// does: all of them when it failed, else its warnings without the summary.
// Returns ExitCompileErrors when the program has no code to run, else ExitOk.
int ListCompileMessages(const CompiledProgram& compiled, std::ostream& err);
// Reads and compiles the source `path` for a command that runs it, listing
// the messages as above. Returns ExitOk with `compiled` holding the code, or
// the command's exit status (the reason already said on `err`).
int CompileForRun(const std::string& path, const std::vector<std::string>& includeDirs, std::ostream& err,
                  CompiledProgram& compiled);

// The value of a --timeout option: a positive number of seconds, at most 1e9.
bool ParseTimeoutSeconds(const std::string& text, double& seconds);

// The command line of a command that runs one program: its options with a
// value, the program file, and the program's own arguments after "--".
struct ProgramCommandLine {
    std::string file;
    std::map<std::string, std::string> values; // option -> its (last) value
    std::vector<std::string> includes;         // every -I, in order
    std::optional<double> timeout;             // --timeout
    std::vector<std::string> programArgs;
};
// Reads `args` for a command whose options with a value are `valueOptions`
// ("-I" gathers folders, "--timeout" takes seconds). Returns "" or, for a
// usage message, what is wrong.
std::string ParseProgramCommandLine(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
                                    ProgramCommandLine& line);

// The 1-based source position of the instruction at image index lastPC, from
// a compile's code map; `mainName` stands for the main source.
bool SourcePosition(const CodeMap& map, std::int32_t lastPC, const std::string& mainName, std::string& file, int& line, int& column);

} // namespace atov::cli
