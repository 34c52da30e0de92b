#pragma once
// The main window's side of the Debug Console.
namespace atov::ide {

struct IdeContext;

// "&Debug Console...": compiles and loads the main text under the debugger
// (after the main window's IsProgramReady and with the machine free).
void ShowDebugConsole(IdeContext& w);
// "&Program Structure..." (after a compile): the tree of procedures and symbols.
void ShowProgramStructure(IdeContext& w);
// "S&tructs...": compiles with the compiler's events and shows the user types.
void ShowStructs(IdeContext& w);
// The Debug Console is open (debug mode: the IDE does not compile).
bool DebugConsoleOpen(const IdeContext& w);
// At shut-down: ends the debugging session while the console still exists.
void CloseDebugConsole(IdeContext& w);

} // namespace atov::ide
