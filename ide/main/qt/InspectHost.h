#pragma once
// The main window's side of the run-time inspection windows: "Pro&filer...",
// "&Stack Dump..." and "PC/&Line Number List...".
namespace atov::ide {

class TForm1;

// Compiles and loads the main text for the profiler and shows its window
// (after IsProgramReady and with the machine free).
void ShowProfiler(TForm1& w);
// Shows the stack dump of the program the debugger holds.
void ShowStackDump(TForm1& w);
// Compiles the main text and lists every code address with its line.
void ShowLineNumbers(TForm1& w);
// After every debugger run or step: the visible inspection windows follow.
void UpdateInspectViews(TForm1& w);
// At shut-down: ends a profile while the console still exists.
void CloseProfiler(TForm1& w);

} // namespace atov::ide
