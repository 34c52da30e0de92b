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
