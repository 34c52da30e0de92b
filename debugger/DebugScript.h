#pragma once
// The scripts of `atov debug`: one command a line; blank lines and lines
// starting with "#" are skipped.
//   break [FILE:]LINE   delete N   clear   breaks
//   run   step   next   stepi   nexti   reset
//   save FILE.dbg   heap ADDRESS String|Integer|Real [indirect]
// LINE and N are 1-based as typed; FILE defaults to the main source;
// ADDRESS is decimal or "$" hexadecimal.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "debugger/HeapInfo.h"
#include "debugger/WatchTypes.h"

namespace atov {

class TDebugSession;

enum class TDebugCommandKind { Break, Delete, Clear, Breaks, Run, Step, Next, StepI, NextI, Reset, Save, Heap };

struct TDebugCommand {
    TDebugCommandKind Kind = TDebugCommandKind::Run;
    std::string File;          // Break: the file as written ("" = the main source); Save: the file
    std::int32_t Number = 0;   // Break: the 1-based line; Delete: the 1-based breakpoint number; Heap: the address
    TDataType HeapType = dtInteger; // Heap
    bool Indirect = false;          // Heap
    int ScriptLine = 0;        // 1-based line of the script
};

// Parses Script. On a bad line returns false with Error set to
// "SCRIPTNAME:N: what is wrong".
bool ParseDebugScript(const std::string& Script, const std::string& ScriptName, std::vector<TDebugCommand>& Commands,
                      std::string& Error);

// Whether a command moves the program (the last six); after these the tool
// reports where the program stopped.
bool MovesProgram(TDebugCommandKind Kind);

// What running a script needs besides the session.
struct TDebugScriptContext {
    std::string ScriptName; // for "SCRIPT:N: ..." messages
    std::string MainName;   // the main source as the user named it
    // The code map's name of a file written in a "break" command ("Main"
    // for the main source); empty when it is not a source of the program.
    std::function<std::string(const std::string& Written)> ResolveFile;
    // The heap-analysis entries ("heap" adds to them, "save" writes them with
    // the watches and breakpoints) and the value text of entry N.
    HeapInfoArray* Heap = nullptr;
    const WatchArray* Watches = nullptr;
    std::function<std::string(const HeapInfoArray&, int)> HeapValue;
};

// Runs the commands on an open session. The report goes to Report: after
// each command that moves the program "stopped at FILE:LINE PC $XXXXXXXX"
// or "finished at FILE:LINE" (a run-time error first, as
// "FILE:LINE:COL: runtime error N: text"), and the break grid's rows for
// "breaks", and the grid row of each entry "heap" adds ("#", name,
// address, type, indirect, value, tab-separated). Lines are 1-based. Returns 0, or 64 after a command that cannot
// be carried out (its "SCRIPT:N: ..." message reported).
int RunDebugScript(const std::vector<TDebugCommand>& Commands, TDebugSession& Session, std::ostream& Report,
                   const TDebugScriptContext& Context);

// "stopped at ..." or "finished at ..." for the session's execution point.
std::string DebugPositionReport(const TDebugSession& Session, const std::string& MainName);

} // namespace atov
