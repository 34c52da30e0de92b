#pragma once
// The intrinsic library: dispatch of CML n to the routine of slot n, the
// library's start and end of a run. What the library keeps for a run is the
// machine's (Library.h).
//
// InstallIntrinsicHooks() plugs the library into the run-time core
// (runtime/RuntimeHooks.h); the IDE, the stand-alone runner and the
// command-line tool call it once at start-up.
#include <cstdint>
#include <string>
#include <vector>

#include "library/Library.h"

namespace atov {

class Machine;
class TConsoleWindow;

// An intrinsic routine: it pops its arguments from M's stack and pushes its
// result there.
using TIntrinsicProc = void (*)(Machine&);

// Installs the library's hooks into the run-time core.
void InstallIntrinsicHooks();

// CML Num: clears OutputFlag, sets LastIntrinsic, runs the routine; after
// device output the event pump processes pending events (unless the console
// blocks painting), at most once every 15 ms of the current clock. A
// ConsoleError from a routine ends the run as a run-time error with its text.
void CallIntrinsic(Machine& M, int Num);
// Error 5 "Invalid Intrinsic: " + LastIntrinsic.
void UnusedIntrinsic(Machine& M);

// Binds slot Num to a routine (for intrinsics built in later modules:
// graphics, bitmaps, sound, 3D, serial). Slots with no routine of their own
// end the run with "Intrinsic not available yet: NAME (NUM)".
void RegisterIntrinsic(int Num, TIntrinsicProc Proc);
TIntrinsicProc IntrinsicProc(int Num);
// True when slot Num has a row in isa/IntrinsicPaths.h and still holds the
// library's own routine for it, so that native code may run it that way.
bool IntrinsicRunsByPath(int Num);

// Start and end of the library for one run.
void InitializeIntrinsics(Machine& M, TConsoleWindow* Console);
void FinalizeIntrinsics(Machine& M);

} // namespace atov
