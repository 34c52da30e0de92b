#pragma once
// atov profile FILE.tov [-o LIST] [-I DIR]... [--timeout S] [-- ARGS...]
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

// Runs the program as atov run does while profiling it, then writes the
// result list (a header of the column titles, one line per source line in
// line order, tab-separated, lines 1-based) to LIST or to `err`. Exit
// statuses as atov run; after --timeout what was gathered is listed (124).
int ProfileCommand(const std::vector<std::string>& args, std::ostream& err);

} // namespace atov::cli
