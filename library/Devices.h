#pragma once
// The numbered character devices (0..10) and their I/O functions.
//
// Every character, number and text intrinsic sets the machine's NOWDEV and
// NOWFUN (Library.h) and calls KHAND (one byte) or KHandString (a whole
// string). The device state is the machine's too. The device table maps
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

#include "library/Library.h"

namespace atov {

class Machine;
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

using TDeviceRoutine = bool (*)(Machine& M, std::uint8_t& C);
extern const std::array<std::array<TDeviceRoutine, DeviceFunctionCount>, DeviceCount> DeviceChannels;

// Dispatch one request for (NOWDEV, NOWFUN) with C; returns the byte (the
// byte read, for Byte In). Failure (or a device or function outside the
// table) raises error 3; when it is not trapped the byte is returned as the
// routine left it.
std::uint8_t KHAND(Machine& M, std::uint8_t C);
// Writes S on NOWDEV: devices 0, 1 and 6 take it at once, the others byte
// by byte through KHAND. Does not set OutputFlag.
void KHandString(Machine& M, std::string_view S);
// KHandString of Head followed by the byte Tail (text whose last byte is
// changed on the way, like an MSB-terminated string read in place).
void KHandString(Machine& M, std::string_view Head, char Tail);
// Byte Out of every byte of S on device Dev, exactly as KHAND would do them
// one after the other (NOWDEV, NOWFUN and OutputFlag as it leaves them);
// console output that goes to a redirection stream is written in one piece.
void KHandBytes(Machine& M, int Dev, std::string_view S);
// Devices 0 and 1 whose output goes to a redirection stream (not mirrored
// on the screen) with room for n more bytes: writing them there cannot fail
// and changes nothing else.
bool RedirectionTakes(Machine& M, int Dev, std::size_t n);
// Then what KHandBytes (Bytes) or TEXT's KHandString does with S on device
// Dev (MSBTail: S is an MSB-terminated string, its last byte written with
// bit 7 cleared).
void KHandRedirected(Machine& M, int Dev, std::string_view S, bool MSBTail, bool Bytes);
// Raises error 3 with the I/O error message for device Dev and function Fn.
void RaiseIOError(Machine& M, int Dev, int Fn);

// Run start: reset the window device, empty the console's key buffer, load
// device 8 with the command line (arguments joined by blanks, then CR LF).
void InitializeConsole(Machine& M);
// A stop or the end of a run: make pending console and serial waits return
// (the serial port is closed).
void AbortConsoleFunctions(Machine& M);
// The device-6 window becomes the screen's clip window, mode scroll (after a
// video mode change).
void ResetDeviceWindow(Machine& M);

// ---- the outside world the devices reach ----------------------------------
// The console of the run (the machine's Console).
inline TConsoleWindow* DeviceConsole(Machine& M) { return M.Console; }

// The page sink of the bitmap manager's PrintImage: the page as a PNG file
// (300 dpi) through the print spooler of devices 2 and 5. Raises
// ConsoleError "Printer not available" without a spooler.
void PrintPage(Machine& M, const PixelBuffer& Page);

// A key typed into the host's debug window (device 10) for the program of M.
inline void DebugWindowKey(Machine& M, std::uint8_t C) { Lib(M).DebugKeyBuffer += static_cast<char>(C); }

// Reads one key from the console for the program (KeyBoardIn; headless: the
// redirected input). Exposed for the key intrinsics.
std::uint8_t ConsoleKeyIn(Machine& M);

} // namespace atov
