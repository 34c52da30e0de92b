#pragma once
// The intrinsic library: dispatch of CML n to the routine of slot n, the
// library's start and end of a run, and the state the core intrinsics keep.
//
// InstallIntrinsicHooks() plugs the library into the run-time core
// (runtime/RuntimeHooks.h); the IDE, the stand-alone runner and the
// command-line tool call it once at start-up.
#include <cstdint>
#include <string>
#include <vector>

namespace atov {

class TConsoleWindow;

using TIntrinsicProc = void (*)();

// Installs the library's hooks into the run-time core.
void InstallIntrinsicHooks();

// CML Num: clears OutputFlag, sets LastIntrinsic, runs the routine; after
// device output the event pump processes pending events (unless the console
// blocks painting), at most once every 15 ms of the current clock. A ConsoleError from a routine ends the run as a
// run-time error with its text.
void CallIntrinsic(int Num);
// Error 5 "Invalid Intrinsic: " + LastIntrinsic.
void UnusedIntrinsic();

// Binds slot Num to a routine (for intrinsics built in later modules:
// graphics, bitmaps, sound, 3D, serial). Slots with no routine of their own
// end the run with "Intrinsic not available yet: NAME (NUM)".
void RegisterIntrinsic(int Num, TIntrinsicProc Proc);
TIntrinsicProc IntrinsicProc(int Num);

// Start and end of the library for one run.
void InitializeIntrinsics(TConsoleWindow* Console);
void FinalizeIntrinsics();

// ---- state --------------------------------------------------------------------
extern int LastIntrinsic;
extern std::int32_t HexDigits;
extern std::int32_t FLeft, FRight;
extern std::uint8_t LastChar;
extern bool BackupFlag;
extern std::uint32_t RandSeed;

struct TFileInfo {
    std::string Name;
    std::int32_t Handle = -1;
    std::int32_t Mode = 0; // 0 read, 1 create
};
extern std::vector<TFileInfo> FileArray;

// Offsets in local storage of the tables filled at every run start.
extern std::int32_t EquipAddress, FontInfo, CursorInfo;

} // namespace atov
