#pragma once
// Shared services of the run-time machine: the evaluation stack, the run-time
// error routine with its trap mask, the floating-point check, run-wide flags,
// the program's command line and the redirection of console input/output.
//
// Errors: HandleI2LError(text, n) records n in ErrorNum and, when error n is
// trapped (Traps & ErrorMask[n]), throws TrappableError(n, text); otherwise it
// returns and the caller completes with its fallback. Other run-time failures
// throw FatalRunError (platform/Errors.h).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace atov {

class TConsoleWindow;

// ---------------------------------------------------------------- stack
struct TStackInfo {
    std::int32_t Item = 0;
    bool SubCall = false; // a return address pushed by CAL or JSR
};

extern std::vector<TStackInfo> I2LStack; // size() == StackSize
extern std::int32_t StackPtr;            // items on the stack
extern std::int32_t StackSize;           // capacity
constexpr std::int32_t InitialStackSize = 8192;
// Largest capacity GrowStack goes to; beyond it a push is "Stack Overflow".
extern std::int32_t MaxStackSize;

void SetStackSize(std::int32_t Size);
// capacity += capacity div 2; false (after error 13 "Stack Overflow", when
// untrapped) if the stack cannot grow.
bool GrowStack();
std::int32_t StackUnderflow(); // error 13 "Stack Underflow"; returns 0

[[gnu::always_inline]] inline void PushStack(std::int32_t V)
{
    if (StackPtr >= StackSize && !GrowStack())
        return;
    I2LStack[static_cast<std::size_t>(StackPtr++)] = TStackInfo{V, false};
}
[[gnu::always_inline]] inline void PushSubCall(std::int32_t V)
{
    if (StackPtr >= StackSize && !GrowStack())
        return;
    I2LStack[static_cast<std::size_t>(StackPtr++)] = TStackInfo{V, true};
}
// Pops the top item; on an empty stack error 13, and 0 when untrapped.
[[gnu::always_inline]] inline std::int32_t PopStack()
{
    if (StackPtr <= 0)
        return StackUnderflow();
    return I2LStack[static_cast<std::size_t>(--StackPtr)].Item;
}
// The item OffSet places below the top (0 = top), not popped.
std::int32_t GetStackOffset(std::int32_t OffSet);
void PushDouble(double D);   // low word first, high word on top
double PopDouble();
std::int32_t PopRealPointer(); // pops two items, returns the lower (the address)
inline std::int32_t GetTOVBoolean(bool B) { return B ? -1 : 0; }
inline void PushTOVBoolean(bool B) { PushStack(GetTOVBoolean(B)); }

struct TStackItem {
    std::int32_t Address = 0;
    std::int32_t Column = 0;
    std::int32_t Line = 0;
    std::string Filename;
    std::string ProcName;
};
using TStackDump = std::vector<TStackItem>;
// First ProgCntr, then every return address on the stack from the top down;
// empty when no image is loaded.
void GetStackDump(TStackDump& StackDump);

// ---------------------------------------------------------------- errors
enum TI2LError {
    ieNone = 0,
    ieIntDivision = 1,
    ieMemory = 2,
    ieIOError = 3,
    ieOpcode = 4,
    ieIntrinsic = 5,
    ieRealDivision = 6,
    ieOverflow = 7,
    ieUnderflow = 8,
    ieFixError = 9,
    ieSquareroot = 10,
    ieLogError = 11,
    ieExpError = 12,
    ieStackHeap = 13,
    ieArcTan = 14,
    ieUnknown = 15,
};

extern const std::array<std::int32_t, 16> ErrorMask; // entry n = 2^n
extern std::int32_t Traps;                           // 0x7FFF at every run start
extern std::uint8_t ErrorNum;                        // last error raised

// True when error Num stops the program (numbers outside 0..15 always do).
bool ErrorTrapped(int Num);
void HandleI2LError(const std::string& Descript, int Num);
// Reads and clears the floating-point status: division by zero -> error 6,
// else overflow -> 7, else underflow -> 8. True when one of them was flagged.
bool HandleFloatErrors();
// Masks all floating-point exceptions, clears the flags, rounds to nearest.
void ClearFloatingPoint();
// While the reference engine executes an instruction for an observer (or a
// single step), FloatFlagCapture is set and every place that clears the
// floating-point status inside the instruction first adds what it is about to
// clear to CapturedFloatFlags (status-word bits, see LastFloatFlags).
extern bool FloatFlagCapture;
extern std::uint16_t CapturedFloatFlags;
// Reads the processor's exception flags as status-word bits (IE, DE from the
// SSE control register, ZE, OE, UE, PE) and clears those that were set.
std::uint16_t TakeFloatStatus();
inline void CaptureFloatStatus()
{
    if (FloatFlagCapture) [[unlikely]]
        CapturedFloatFlags |= TakeFloatStatus();
}
// ProgramStore.ReserveMemory, raising error 2 "Reserve Exceeds Memory" on failure.
bool ReserveMemory(std::int64_t Size);

// ---------------------------------------------------------------- run state
extern TConsoleWindow* GlobalConsole;
extern std::int32_t Remainder;
extern bool ReRunFlag;
extern bool CloseOnTerminate;
extern bool TrapControlC;
extern bool ControlCHit;
extern bool RunFromDOS; // console mode: redirection follows the standard handles
extern std::int32_t INHAND; // disk-device handles (file descriptors), -1 = none
extern std::int32_t OTHAND;
extern bool UseMSBStrings;

// Start of every run: flags cleared, GlobalConsole = Console, stack 8192 items.
void GlobalInitialize(TConsoleWindow* Console);

// ---------------------------------------------------------------- command line
// Entry 0 is the program path, entries 1.. the arguments.
extern std::vector<std::string> ComArgs;
void SetCommandLine(std::vector<std::string> args);

enum TRedirCommand { rdOutput = 0, rdAppend = 1, rdInput = 2, rdPipe = 3, rdNone = 4 };
struct TRedirInfo {
    TRedirCommand Cmd = rdNone;
    std::string Target;
};
using TRedirArray = std::vector<TRedirInfo>;

// Appends one entry to RA for each redirection among ComArgs[1..].
void ParseCommandline(const std::vector<std::string>& Args, TRedirArray& RA);

// ---------------------------------------------------------------- redirection
// Console mode (RunFromDOS): output goes to file descriptor 1 when it is a
// regular file or a pipe, input comes from descriptor 0 when it is a regular
// file or a pipe (read lazily, kept so it can be rewound). With
// AlwaysRedirectStdHandles set, both are used whatever they are (the
// command-line tool). Descriptors 0..2 are never closed.
// Window mode: the command line's last ">"/">>" and "<" entries name files
// (through hostFileName); a file that cannot be opened raises FatalRunError.
extern bool AlwaysRedirectStdHandles;
// Console mode on a UTF-8 terminal: output to descriptor 1 is converted from
// the code page to UTF-8 (cp437ToTerminalUtf8), and UTF-8 read from
// descriptor 0 back to the code page. Off (the default): bytes unchanged.
extern bool StdOutputUtf8;
extern bool StdInputUtf8;

void InitalizeRedirection(); // called by InitializeInterpreter
// Flushes and closes; called by FinalizeInterpreter. A failed last write
// raises FatalRunError (a closed pipe does not).
void FinalizeRedirection();
bool InputRedirected();      // input comes from a redirection stream
bool OutputRedirected();     // output goes to a redirection stream
void ResetRedirection();     // rewind redirected input
// Next redirected input byte (26 = Ctrl-Z past the end); false when input is
// not redirected or the stream is empty.
bool GetRedirectInput(std::uint8_t& C);
// Redirected output is buffered (console mode: flushed at each line end).
// When a write fails, the run ends: StopRequest when the reader has gone
// (a closed pipe), FatalRunError "Unable To Write Redirected Output: ..."
// otherwise. Output is never dropped silently.
bool RedirectOutput(std::uint8_t C);
bool RedirectString(std::string_view S);
bool RedirectString(std::string_view S, char Tail); // S, then the byte Tail
void FlushRedirection(); // push buffered redirected output out
// False for a negative handle, else whether seeking the file to its start worked.
bool FileRewind(std::int32_t Handle);

} // namespace atov
