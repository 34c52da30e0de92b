#pragma once
// The main window's side of the Debug Console.
namespace atov::ide {

class TForm1;

// "&Debug Console...": compiles and loads the main text under the debugger
// (after the main window's IsProgramReady and with the machine free).
void ShowDebugConsole(TForm1& w);
// "&Program Structure..." (after a compile): the tree of procedures and symbols.
void ShowProgramStructure(TForm1& w);
// "S&tructs...": compiles with the compiler's events and shows the user types.
void ShowStructs(TForm1& w);
// At shut-down: ends the debugging session while the console still exists.
void CloseDebugConsole(TForm1& w);

} // namespace atov::ide
