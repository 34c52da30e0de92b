#pragma once
// The main window's side of the run-time inspection windows: "Pro&filer...",
// "&Stack Dump..." and "PC/&Line Number List...".
namespace atov::ide {

struct IdeContext;

// Compiles and loads the main text for the profiler and shows its window
// (after IsProgramReady and with the machine free).
void ShowProfiler(IdeContext& w);
// Shows the stack dump of the program the debugger holds.
void ShowStackDump(IdeContext& w);
// Compiles the main text and lists every code address with its line.
void ShowLineNumbers(IdeContext& w);
// After every debugger run or step: the visible inspection windows follow.
void UpdateInspectViews(IdeContext& w);
// At shut-down: ends a profile while the console still exists.
void CloseProfiler(IdeContext& w);

} // namespace atov::ide
