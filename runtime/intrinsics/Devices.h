#pragma once
// The numbered character devices (0..10) and their I/O functions.
//
// Every character, number and text intrinsic sets NOWDEV and NOWFUN and calls
// KHAND (one byte) or KHandString (a whole string). The device table maps
// (device, function) to a routine; a routine that reports failure becomes
// error 3 "I/O Error. Dev: N Func: NAME".
//
//  0 console, line input    6 text window            
//  1 console, raw keys      7 null
//  2 printer (lp)           8 pseudo buffer (holds the command line at start)
//  3 disk file (FSet)       9 graphics text
//  4 serial port            10 debug window
//  5 raw printer (lp -o raw)
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace atov {

class TConsoleWindow;
class PixelBuffer;

// I/O function codes.
enum : int {
    INIFUN = 0, // Init Input
    INOFUN = 1, // Init Output
    INPFUN = 2, // Byte In
    OUTFUN = 3, // Byte Out
    CLOFUN = 4, // Close Output
    CLIFUN = 5, // Close Input
    OIFFUN = 6, // Open Input
    OOFFUN = 7, // Open Output
};
constexpr int DeviceCount = 11;
constexpr int DeviceFunctionCount = 6;

// The function names used in I/O error messages ("Byte In", ...); "" outside 0..7.
std::string GetIOFunctionStr(int Fn);

using TDeviceRoutine = bool (*)(std::uint8_t& C);
extern const std::array<std::array<TDeviceRoutine, DeviceFunctionCount>, DeviceCount> DeviceChannels;

// Current request, set by the intrinsic just before dispatch.
extern int NOWDEV;
extern int NOWFUN;
// Set by every Byte Out request; cleared by the intrinsic dispatcher.
extern bool OutputFlag;

// Dispatch one request for (NOWDEV, NOWFUN) with C; returns the byte (the
// byte read, for Byte In). Failure (or a device or function outside the
// table) raises error 3; when it is not trapped the byte is returned as the
// routine left it.
std::uint8_t KHAND(std::uint8_t C);
// Writes S on NOWDEV: devices 0, 1 and 6 take it at once, the others byte
// by byte through KHAND. Does not set OutputFlag.
void KHandString(std::string_view S);
// KHandString of Head followed by the byte Tail (text whose last byte is
// changed on the way, like an MSB-terminated string read in place).
void KHandString(std::string_view Head, char Tail);
// Byte Out of every byte of S on device Dev, exactly as KHAND would do them
// one after the other (NOWDEV, NOWFUN and OutputFlag as it leaves them);
// console output that goes to a redirection stream is written in one piece.
void KHandBytes(int Dev, std::string_view S);
// Raises error 3 with the I/O error message for device Dev and function Fn.
void RaiseIOError(int Dev, int Fn);

// Run start: reset the window device, empty the console's key buffer, load
// device 8 with the command line (arguments joined by blanks, then CR LF).
void InitializeConsole();
// A stop or the end of a run: make pending console and serial waits return
// (the serial port is closed).
void AbortConsoleFunctions();
// The device-6 window becomes the screen's clip window, mode scroll (after a
// video mode change).
void ResetDeviceWindow();

// ---- device state -----------------------------------------------------------
// Device 3 (disk): end of file reported once; the last byte read.
extern bool EOFFlag;
extern std::uint8_t DiskChar;
// Devices 2 and 5: the collected print jobs.
extern std::string PrintStr;
extern std::string RawPrintStr;
// Devices 6 and 9: the text window (left, top, right, bottom, in cells) and
// the mode word (low 4 bits: 1 wrap, 2 clip, else scroll; second byte
// non-zero: hide the cursor while writing).
struct TWinCorners {
    int Left = 0, Top = 0, Right = 80, Bottom = 25;
};
extern TWinCorners WinCorners;
extern std::int32_t Dev6Mode;
// Device 8.
extern std::string PseudoBuffer;
extern std::size_t PseudoInx; // 1-based read position

// ---- the outside world the devices reach ----------------------------------
// The console of the run (GlobalConsole unless a test sets another).
TConsoleWindow* DeviceConsole();

// Without a window (the command-line tool), keyboard reads take the next byte
// of the redirected input and Ctrl-Z at its end or when there is none: no
// read ever waits for a key nobody can type.
extern bool HeadlessConsole;

// Redirected device 0 and 1 output is also written on the screen model, so
// that a saved screen shows the program's text (the command-line tool's
// --screen). Off by default: redirected output leaves the screen alone.
extern bool MirrorRedirectedOutput;

// Set by AbortConsoleFunctions (a stop), cleared at every run start: the
// waiting intrinsics (delays, Chain) end with a silent stop.
extern bool WaitsAborted;

// The system beep (bell on device 0); empty = silent.
extern std::function<void()> BeepHook;

// The print spooler program for devices 2 and 5 ("lp"); it gets the job on
// its standard input. Device 5 adds "-o raw" and the title "My Document".
extern std::string PrintSpoolerCommand;
// The printer set-up dialog (Init Input of devices 2 and 5); false = cancelled.
// Empty: accepted.
extern std::function<bool()> PrinterSetupHook;

// The page sink of the bitmap manager's PrintImage: the page as a PNG file
// (300 dpi) through the print spooler of devices 2 and 5. Raises
// ConsoleError "Printer not available" without a spooler.
void PrintPage(const PixelBuffer& Page);

// Device 10, the debug window. The IDE fills these; without them the window
// is a plain text buffer (DebugText) and typed keys come from DebugKeyBuffer.
struct TDebugWindowHooks {
    std::function<void()> clear;                 // Init Output: clear the memo
    std::function<void(std::uint8_t)> append;    // Byte Out: insert at the caret
};
extern TDebugWindowHooks DebugWindowHooks;
extern std::string DebugText;      // the memo when no window is attached
extern std::string DebugKeyBuffer; // KeyBuffer: keys typed into the memo, not yet read

// Reads one key from the console for the program (KeyBoardIn; headless: the
// redirected input). Exposed for the key intrinsics.
std::uint8_t ConsoleKeyIn();

} // namespace atov
