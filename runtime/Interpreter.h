#pragma once
// The I2L interpreter: the opcode routines, the fetch-and-dispatch loop and
// run control (start, pause, single step, stop).
//
// Ending a run: the end instruction (opcode 0), StopProgram (KillProgram,
// Pause), or a stop request from the event pump (checked once per time slice)
// end the loop normally. A StopRequest thrown by an intrinsic (an aborted
// wait) ends the run silently too: StartProgram/RunProgram return normally.
// TrappableError and FatalRunError leave RunProgram after FinalizeInterpreter.
#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/I2LDataBlock.h"
#include "runtime/Machine.h"

namespace atov {

class TConsoleWindow;

// The machine's state, the engines' choice and the observer interface are
// in Machine.h.
inline void AttachObserver(Machine& M, ExecutionObserver* Observer) { M.Observer = Observer; } // nullptr detaches
inline ExecutionObserver* AttachedObserver(const Machine& M) { return M.Observer; }

// The floating-point exceptions the last instruction raised, as the low bits
// of the processor's status word, read before the engine cleared them.
// The reference engine keeps them for single steps and while an observer is
// attached; runs without either (and program starts) leave 0. Nothing is
// read per instruction when neither is the case.
enum : std::uint16_t {
    FloatIE = 0x01, // invalid operation
    FloatDE = 0x02, // denormal operand
    FloatZE = 0x04, // division by zero
    FloatOE = 0x08, // overflow
    FloatUE = 0x10, // underflow
    FloatPE = 0x20, // inexact result
};
inline std::uint16_t LastFloatFlags(const Machine& M) { return M.CapturedFloatFlags; }

// Executes until StopProgram is set (OneStep: exactly one instruction).
// True only when opcode 117 ended it.
bool InterpretLoop(Machine& M, bool OneStep);
void InitializeInterpreter(Machine& M, TConsoleWindow* Console);
// The same from inside a running program (the Restart intrinsic): a fresh
// stack, heap pointer, display and library state on the same image, but the
// redirection streams stay open (redirected input is rewound, output is not
// truncated again).
void RestartInterpreter(Machine& M, TConsoleWindow* Console);
void FinalizeInterpreter(Machine& M);
// Makes Block the image to run and sets up 1024 bytes of local storage and a
// 32767-byte heap with limit 2147483647. Raises FatalRunError when Block is
// not loaded.
void SetProgramCode(Machine& M, TI2LDataBlock& Block);
void StartProgram(Machine& M, TConsoleWindow* Console);
void Interpreter(Machine& M, TI2LDataBlock& Code, TConsoleWindow* Console);
// Loads Source into the machine's image (Store) and runs it to its end.
void RunProgram(Machine& M, std::string_view Source, TConsoleWindow* Console);
// Requests the end of the run (StopProgram) and aborts console waits.
void KillProgram(Machine& M);

} // namespace atov
