#pragma once
// atov disasm FILE.tov|FILE.i2l [--source] [--map] [-I DIR]...
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

// Prints the listing of a program (a source is compiled first) on `out` with
// LF line ends; messages go to `err`. Returns an ExitStatus.
int DisasmCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace atov::cli
