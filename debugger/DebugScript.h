#pragma once
// The scripts of `atov debug`: one command a line; blank lines and lines
// starting with "#" are skipped.
//   break [FILE:]LINE   delete N   clear   breaks
//   run   step   next   stepi   nexti   reset
// LINE and N are 1-based as typed; FILE defaults to the main source.
#include <cstdint>
#include <string>
#include <vector>

namespace atov {

enum class TDebugCommandKind { Break, Delete, Clear, Breaks, Run, Step, Next, StepI, NextI, Reset };

struct TDebugCommand {
    TDebugCommandKind Kind = TDebugCommandKind::Run;
    std::string File;          // Break: the file as written ("" = the main source)
    std::int32_t Number = 0;   // Break: the 1-based line; Delete: the 1-based breakpoint number
    int ScriptLine = 0;        // 1-based line of the script
};

// Parses Script. On a bad line returns false with Error set to
// "SCRIPTNAME:N: what is wrong".
bool ParseDebugScript(const std::string& Script, const std::string& ScriptName, std::vector<TDebugCommand>& Commands,
                      std::string& Error);

// Whether a command moves the program (the last six); after these the tool
// reports where the program stopped.
bool MovesProgram(TDebugCommandKind Kind);

} // namespace atov
