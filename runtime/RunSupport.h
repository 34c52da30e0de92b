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
#include "runtime/Machine.h"

namespace atov {

class TConsoleWindow;

// ---------------------------------------------------------------- stack
// The stack itself and its operations are the machine's (Machine.h).
inline std::int32_t GetTOVBoolean(bool B) { return B ? -1 : 0; }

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
void GetStackDump(Machine& M, TStackDump& StackDump);

// ---------------------------------------------------------------- errors
// The error numbers, the trap mask and the error routine are the machine's
// (Machine.h).

// Masks all floating-point exceptions, clears the flags, rounds to nearest.
void ClearFloatingPoint();

// ---------------------------------------------------------------- run state
// Start of every run: flags cleared, GlobalConsole = Console, stack 8192 items.
void GlobalInitialize(Machine& M, TConsoleWindow* Console);

// ---------------------------------------------------------------- command line
void SetCommandLine(Machine& M, std::vector<std::string> args);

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
// Console mode on a UTF-8 terminal (StdOutputUtf8, StdInputUtf8): output
// to descriptor 1 is converted from the code page to UTF-8
// (cp437ToTerminalUtf8), and UTF-8 read from descriptor 0 back to the code
// page. Off (the default): bytes unchanged.

void InitalizeRedirection(Machine& M); // called by InitializeInterpreter
// Flushes and closes; called by FinalizeInterpreter. A failed last write
// raises FatalRunError (a closed pipe does not).
void FinalizeRedirection(Machine& M);
bool InputRedirected(Machine& M);      // input comes from a redirection stream
bool OutputRedirected(Machine& M);     // output goes to a redirection stream
void ResetRedirection(Machine& M);     // rewind redirected input
// Next redirected input byte (26 = Ctrl-Z past the end); false when input is
// not redirected or the stream is empty.
bool GetRedirectInput(Machine& M, std::uint8_t& C);
// Redirected output is buffered (console mode: flushed at each line end).
// When a write fails, the run ends: StopRequest when the reader has gone
// (a closed pipe), FatalRunError "Unable To Write Redirected Output: ..."
// otherwise. Output is never dropped silently.
bool RedirectOutput(Machine& M, std::uint8_t C);
bool RedirectString(Machine& M, std::string_view S);
bool RedirectString(Machine& M, std::string_view S, char Tail); // S, then the byte Tail
// True when output is redirected and n more bytes go into its buffer without
// the buffer being written out (so writing them cannot fail).
bool RedirectFits(Machine& M, std::size_t n);
void FlushRedirection(Machine& M); // push buffered redirected output out
// The same where nothing may be thrown (a wait inside the host's event
// pump): a failed write is raised by the next flush or at the end of the run.
void FlushRedirectionQuietly(Machine& M) noexcept;
// False for a negative handle, else whether seeking the file to its start worked.
bool FileRewind(std::int32_t Handle);

} // namespace atov
