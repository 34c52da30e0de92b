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

namespace atov {

class TConsoleWindow;

constexpr int StaticNest = 8;
extern std::array<std::int32_t, StaticNest> DisplayVector;

extern std::int32_t LastPC;     // image index of the instruction being executed
extern std::uint8_t OpCode;     // last opcode fetched; 0 = program ended
extern bool StopProgram;        // the loop returns after the current instruction
extern bool PauseFlag;          // the user paused the run
extern std::uint32_t LoopCount; // instructions executed (never reset, wraps)
extern std::int32_t DimCnt;     // dimensions of the last MKARRAY
extern std::int32_t StructSize; // element size of the last structure address
// Instructions between two yields to the event pump (1,000,000). Tests and
// fuzz targets may lower it.
extern std::uint32_t TimeSlice;

// The two engines. The reference engine (InterpretLoop) executes one
// instruction at a time from the image; it single-steps, and it runs whenever
// an observer is attached. The fast engine (FastInterpretLoop, FastEngine.h)
// runs a pre-decoded translation of the code with the same results: output,
// memory, errors, LastPC and LoopCount. StartProgram uses the fast engine
// unless EngineChoice is Reference or an observer is attached. Fast compiles
// the code to native code where that is available (Jit.h); Threaded keeps
// the fast engine to its translated form (for comparisons and tests).
enum class TEngine { Fast, Threaded, Reference };
extern TEngine EngineChoice;

// Debuggers and profilers attach here. While one is attached, runs go
// through the reference engine and beforeInstruction is called with the
// image index of every instruction before it executes. With nothing
// attached, neither engine pays anything for this per instruction.
class ExecutionObserver {
public:
    virtual ~ExecutionObserver() = default;
    virtual void beforeInstruction(std::int32_t ProgCntr) = 0;
};
void AttachObserver(ExecutionObserver* Observer); // nullptr detaches
ExecutionObserver* AttachedObserver();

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
std::uint16_t LastFloatFlags();
// True when StartProgram would run the fast engine.
bool FastEngineSelected();

// Executes until StopProgram is set (OneStep: exactly one instruction).
// True only when opcode 117 ended it.
bool InterpretLoop(bool OneStep);
void InitializeInterpreter(TConsoleWindow* Console);
// The same from inside a running program (the Restart intrinsic): a fresh
// stack, heap pointer, display and library state on the same image, but the
// redirection streams stay open (redirected input is rewound, output is not
// truncated again).
void RestartInterpreter(TConsoleWindow* Console);
void FinalizeInterpreter();
// Makes Block the image to run and sets up 1024 bytes of local storage and a
// 32767-byte heap with limit 2147483647. Raises FatalRunError when Block is
// not loaded.
void SetProgramCode(TI2LDataBlock& Block);
void StartProgram(TConsoleWindow* Console);
void Interpreter(TI2LDataBlock& Code, TConsoleWindow* Console);
// Loads Source into ProgramStore and runs it to its end.
void RunProgram(std::string_view Source, TConsoleWindow* Console);
// Requests the end of the run (StopProgram) and aborts console waits.
void KillProgram();

} // namespace atov
