#pragma once
// atov dap: a debug adapter on standard input and output. It runs one
// program under the debugger (TDebugSession on a machine of its own) and
// speaks the Debug Adapter Protocol: launch, breakpoints with conditions
// and hit counts, threads, stack frames, scopes and variables in the watch
// formats, evaluation in the watch language, continue, the steps, pause,
// terminate and disconnect. The program's output arrives as output events;
// a run-time error stops it with reason "exception".
#include <iosfwd>
#include <string>
#include <vector>

namespace atov::cli {

int DapCommand(const std::vector<std::string>& args, std::ostream& err);

} // namespace atov::cli
