#pragma once
// The scripts of `atov debug`: one command a line; blank lines and lines
// starting with "#" are skipped.
//   break [FILE:]LINE [after N] [if EXPR]   delete N   clear   breaks
//   run   step   next   stepi   nexti   reset
//   watch TEXT   watchpoint TEXT   format N WORD...   delwatch N   eval EXPR
//   save FILE.dbg   heap ADDRESS String|Integer|Real [indirect]
// LINE and N are 1-based as typed; FILE defaults to the main source;
// ADDRESS is decimal or "$" hexadecimal. A breakpoint with "if EXPR" stops
// only where the watch expression EXPR is non-zero; "after N" lets it stop
// only from its N-th hit on (hits count the passes on which EXPR held).
// "watchpoint TEXT" adds a watch that stops the program when its value
// changes (a data breakpoint on a variable, an element or a component).
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "debugger/HeapInfo.h"
#include "debugger/WatchTypes.h"

namespace atov {

class TDebugSession;

enum class TDebugCommandKind {
    Break, Delete, Clear, Breaks, Run, Step, Next, StepI, NextI, Reset, Watch, Watchpoint, Format, DelWatch, Eval, Save, Heap
};

struct TDebugCommand {
    TDebugCommandKind Kind = TDebugCommandKind::Run;
    std::string File;          // Break: the file as written ("" = the main source); Save: the file
    std::int32_t Number = 0;   // Break: the 1-based line; Delete, Format, DelWatch: the 1-based number;
                               // Heap: the address
    std::string Text;          // Watch, Watchpoint: the watch text; Eval: the expression; Break: the condition
    std::int32_t HitLimit = 0; // Break: N of "after N" (0: none)
    std::vector<std::string> Words; // Format: the format words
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

// The watches of a script (kept by the watch engine). Watches and
// expressions are bound to a file and a 0-based line as "Set Watch At
// Cursor" binds them: the execution point's row + 1.
class TScriptWatches {
public:
    virtual ~TScriptWatches() = default;
    // Adds a watch; returns its 1-based number.
    virtual int Add(const std::string& Text, const std::string& File, std::int32_t Line) = 0;
    virtual std::size_t Count() const = 0;
    // Sets watch N's format from words; false with Error.
    virtual bool Format(int N, const std::vector<std::string>& Words, std::string& Error) = 0;
    virtual void Delete(int N) = 0;
    // Watch N's line: its number, text and value, tab-separated.
    virtual std::string Line(int N) = 0;
    virtual std::string Evaluate(const std::string& Expr, const std::string& File, std::int32_t Line) = 0;
    // Adds a watch that breaks on change; returns its 1-based number, or 0
    // with Error when the text names no variable there.
    virtual int Watchpoint(const std::string& Text, const std::string& File, std::int32_t Line, std::string& Error) = 0;
};

// What running a script needs besides the session.
struct TDebugScriptContext {
    std::string ScriptName; // for "SCRIPT:N: ..." messages
    std::string MainName;   // the main source as the user named it
    // The code map's name of a file written in a "break" command ("Main"
    // for the main source); empty when it is not a source of the program.
    std::function<std::string(const std::string& Written)> ResolveFile;
    // The watch engine; without it the watch commands cannot be carried out.
    TScriptWatches* Watches = nullptr;
    // The heap-analysis entries ("heap" adds to them, "save" writes them with
    // the watch list and the breakpoints) and the value text of entry N.
    HeapInfoArray* Heap = nullptr;
    const WatchArray* WatchList = nullptr;
    std::function<std::string(const HeapInfoArray&, int)> HeapValue{};
};

// Runs the commands on an open session. The report goes to Report: after
// each command that moves the program "stopped at FILE:LINE PC $XXXXXXXX"
// or "finished at FILE:LINE" (a run-time error first, as
// "FILE:LINE:COL: runtime error N: text"), and the break grid's rows for
// "breaks", and the grid row of each entry "heap" adds ("#", name,
// address, type, indirect, value, tab-separated). Lines are 1-based. A
// breakpoint condition that fails during a command is reported first, once,
// as "SCRIPT:N: breakpoint condition at FILE:LINE: text"; a data breakpoint
// that stopped it as "watchpoint N TEXT changed at FILE:LINE: OLD -> NEW"
// (N its watch number, LINE the line that wrote it). A Run
// or step after the program has ended reports "SCRIPT:N: the program has
// ended (reset starts it again)" before the position. Returns 0, 73 when
// "save" cannot write its file, or 64 after another command that cannot be
// carried out (its "SCRIPT:N: ..." message reported).
int RunDebugScript(const std::vector<TDebugCommand>& Commands, TDebugSession& Session, std::ostream& Report,
                   const TDebugScriptContext& Context);

// "stopped at ..." or "finished at ..." for the session's execution point.
std::string DebugPositionReport(const TDebugSession& Session, const std::string& MainName);

} // namespace atov
