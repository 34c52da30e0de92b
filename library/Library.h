#pragma once
// The intrinsic library's part of a machine (LibraryState, reached with
// Lib(M)) and the host's hooks the library calls (LibraryHostHooks).
//
// Everything the library keeps for one running program lives in the
// machine's Library part: the core intrinsics' settings, the open files,
// the devices' state, the serial port. Two machines in two threads share
// nothing here. The part is created on first use and kept across runs
// (the serial port's settings and the debug window's key buffer outlive a
// run); every run start resets what a run starts with.
//
// The host hooks bind the application's desktop (a dialog, the bell, the
// desktop's metrics, the debug window, the print spooler). They are not
// program state: the application installs them once at start-up, before
// any run, and every machine uses the same ones.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Machine.h"
#include "library/serial/CommPort.h"

namespace atov {

struct TFileInfo {
    std::string Name;
    std::int32_t Handle = -1;
    std::int32_t Mode = 0; // 0 read, 1 create
};

// Devices 6 and 9: the text window (left, top, right, bottom, in cells).
struct TWinCorners {
    int Left = 0, Top = 0, Right = 80, Bottom = 25;
};

struct LibraryState : MachinePart {
    // ---- the core intrinsics
    int LastIntrinsic = 0;      // the intrinsic being run (CML n)
    std::int32_t HexDigits = 8; // SetHexDigits
    std::int32_t FLeft = 5, FRight = 5; // Format
    std::uint8_t LastChar = 0;  // the last ChIn byte, read again after Backup
    bool BackupFlag = false;
    std::uint32_t RandSeed = 0;
    std::vector<TFileInfo> FileArray; // files opened by FOpen
    // Offsets in local storage of the tables filled at every run start.
    std::int32_t EquipAddress = 0, FontInfo = 0, CursorInfo = 0;
    // The console's key repeat at the start of the run, restored at its end.
    int SavedKeyboardDelay = 1, SavedKeyboardSpeed = 31;
    // Pumping after output (see CallIntrinsic): the last pump's time and the
    // output calls since the clock was last read.
    std::int64_t LastOutputPump = std::numeric_limits<std::int64_t>::min() / 2;
    std::uint32_t OutputCalls = 0;

    // ---- the devices (Devices.h)
    // Current request, set by the intrinsic just before dispatch.
    int NOWDEV = 0;
    int NOWFUN = 0;
    // Set by every Byte Out request; cleared by the intrinsic dispatcher.
    bool OutputFlag = false;
    // Device 3 (disk): end of file reported once; the last byte read.
    bool EOFFlag = false;
    std::uint8_t DiskChar = 0;
    // Devices 2 and 5: the collected print jobs, and whether Init Output
    // found a spooler.
    std::string PrintStr;
    std::string RawPrintStr;
    bool PrintOpen = false;
    bool RawPrintOpen = false;
    // Devices 6 and 9: the window and the mode word (low 4 bits: 1 wrap,
    // 2 clip, else scroll; second byte non-zero: hide the cursor while
    // writing).
    TWinCorners WinCorners;
    std::int32_t Dev6Mode = 0;
    // Device 8.
    std::string PseudoBuffer;
    std::size_t PseudoInx = 1; // 1-based read position
    // Device 10 without a window: the memo's text; keys typed into the memo
    // and not yet read (the host's debug window adds them).
    std::string DebugText;
    std::string DebugKeyBuffer;
    // Set by AbortConsoleFunctions (a stop), cleared at every run start: the
    // waiting intrinsics (delays, Chain) end with a silent stop.
    bool WaitsAborted = false;

    // ---- settings of the run, made by the host before it starts
    // Without a window (the command-line tool), keyboard reads take the next
    // byte of the redirected input and Ctrl-Z at its end or when there is
    // none: no read ever waits for a key nobody can type.
    bool HeadlessConsole = false;
    // Redirected device 0 and 1 output is also written on the screen model,
    // so that a saved screen shows the program's text (the command-line
    // tool's --screen). Off by default: redirected output leaves the screen
    // alone.
    bool MirrorRedirectedOutput = false;

    // ---- device 4: the machine's serial port
    TCommPort ComPort;
};

// Creates the machine's library part (first use).
[[gnu::noinline]] LibraryState& CreateLibraryState(Machine& M);

// The machine's library part, created on first use.
[[gnu::always_inline]] inline LibraryState& Lib(Machine& M)
{
    if (M.Library) [[likely]]
        return static_cast<LibraryState&>(*M.Library);
    return CreateLibraryState(M);
}

// Device 10's window in the host: clear the memo, add a byte at the caret.
struct TDebugWindowHooks {
    std::function<void()> clear;
    std::function<void(std::uint8_t)> append;
};

struct LibraryHostHooks {
    // The system beep (bell on device 0); empty = silent.
    std::function<void()> beep;
    // The printer set-up dialog (Init Input of devices 2 and 5); false =
    // cancelled. Empty: accepted.
    std::function<bool()> printerSetup;
    // The print spooler program for devices 2 and 5 and PrintImage; it gets
    // the job on its standard input. Device 5 adds "-o raw" and the title
    // "My Document".
    std::string printSpooler = "lp";
    // The serial settings dialog (Init Input of device 4); true when OK
    // copied the settings, false when cancelled (settings kept, no error).
    // Empty (the command-line tool): settings kept.
    std::function<bool(TCommPort&)> serialSetup;
    // The desktop's metrics for GetSysMetrics (0 screen width, 1 height, 2
    // window frame, 3 caption, 4 menu height). Without it (or headless):
    // 1024, 768, 4, 23, 20.
    std::function<int(int)> sysMetrics;
    // Device 10. Without them the window is the machine's DebugText.
    TDebugWindowHooks debugWindow;
};

// The host's hooks. The application fills them once at start-up, before any
// run (each installer sets its own members); runs only read them.
LibraryHostHooks& libraryHostHooks();

} // namespace atov
