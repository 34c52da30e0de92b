#pragma once
// atov debug FILE.tov -x SCRIPT [-I DIR]... [--timeout S] [-- ARGS...]
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

// Compiles and loads the program as the debugger does, then runs the
// script's commands; the report goes to `err`, program output as in atov run.
// Returns an ExitStatus (64 for a bad script line, 124 after --timeout).
int DebugCommand(const std::vector<std::string>& args, std::ostream& err);

} // namespace atov::cli
