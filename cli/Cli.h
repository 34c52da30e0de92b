#pragma once
// The atov command-line tool.
//
//   atov run FILE.tov|FILE.i2l [--screen OUT.png] [--timeout S] [-- ARGS...]
//   atov compile FILE.tov [-o FILE.i2l] [-I DIR]...
//   atov build FILE.tov|FILE.i2l [-o PROGRAM] [-I DIR]... [--stub PATH]
//   atov disasm FILE.tov|FILE.i2l [--source] [--map] [-I DIR]...
//   atov debug FILE.tov -x SCRIPT [-I DIR]... [--timeout S] [-- ARGS...]
//   atov dap
//   atov lsp [-I DIR]...
//   atov decls [--prototypes]
//   atov image IN [OUT]
//   atov --help | --version, atov COMMAND --help, atov help COMMAND
//
// Exit statuses: 0 success, 64 usage error, 65 compile errors, 66 input
// cannot be read, 69 a command or an intrinsic the program calls that is not
// available yet, 70 run-time error, 73 output file cannot be written, 124 the
// run was stopped by --timeout, 128+N the run was ended by signal N.
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

// atov image IN [OUT] (ImageCommand.cpp).
int ImageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

enum ExitStatus : int {
    ExitOk = 0,
    ExitUsage = 64,
    ExitCompileErrors = 65,
    ExitNoInput = 66,
    ExitUnavailable = 69,
    ExitRuntimeError = 70,
    ExitCantCreate = 73,
    ExitTimeout = 124,
};

// Runs the tool with the arguments after the program name. Messages go to
// `err`, declaration text and help to `out`; a program's own device output
// goes to the process's standard output.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace atov::cli
