#pragma once
// TRANSITIONAL SHIM - to be removed once nothing uses it.
//
// One process-wide default machine, and the names code used before the
// machine existed, bound to it: the old globals as references into
// DefaultMachine() (inline, so they cost what the globals cost) and the old
// free functions forwarding to it. Code that
// still uses these names runs on the default machine only; converted code
// takes a Machine& and uses its members instead.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Machine.h"

namespace atov {

namespace detail {
extern Machine gDefaultMachine;
}
// Inline: the old stack and error functions below run on it per call.
inline Machine& DefaultMachine() { return detail::gDefaultMachine; }

// ---- image
inline TI2LDataBlock& ProgramStore = detail::gDefaultMachine.Store;
inline TMemoryManager& MemManager = detail::gDefaultMachine.Mem;
inline TI2LDataBlock*& I2LProgram = detail::gDefaultMachine.Program;
inline std::size_t& MaxLoadSize = detail::gDefaultMachine.MaxLoadSize;

// ---- registers and run control
inline std::array<std::int32_t, StaticNest>& DisplayVector = detail::gDefaultMachine.Display;
inline std::int32_t& LastPC = detail::gDefaultMachine.LastPC;
inline std::uint8_t& OpCode = detail::gDefaultMachine.OpCode;
inline bool& StopProgram = detail::gDefaultMachine.StopProgram;
inline bool& PauseFlag = detail::gDefaultMachine.PauseFlag;
inline std::uint32_t& LoopCount = detail::gDefaultMachine.LoopCount;
inline std::int32_t& DimCnt = detail::gDefaultMachine.DimCnt;
inline std::int32_t& StructSize = detail::gDefaultMachine.StructSize;
inline std::uint32_t& TimeSlice = detail::gDefaultMachine.TimeSlice;
inline std::uint32_t& SliceLeft = detail::gDefaultMachine.SliceLeft;
inline TEngine& EngineChoice = detail::gDefaultMachine.EngineChoice;

// ---- stack
inline std::vector<TStackInfo>& I2LStack = detail::gDefaultMachine.Stack;
inline std::int32_t& StackPtr = detail::gDefaultMachine.StackPtr;
inline std::int32_t& StackSize = detail::gDefaultMachine.StackSize;
inline std::int32_t& MaxStackSize = detail::gDefaultMachine.MaxStackSize;

inline void PushStack(std::int32_t V) { DefaultMachine().Push(V); }
inline void PushSubCall(std::int32_t V) { DefaultMachine().PushSubCall(V); }
inline std::int32_t PopStack() { return DefaultMachine().Pop(); }
inline std::int32_t GetStackOffset(std::int32_t OffSet) { return DefaultMachine().StackOffset(OffSet); }
inline void PushDouble(double D) { DefaultMachine().PushDouble(D); }
inline double PopDouble() { return DefaultMachine().PopDouble(); }
inline std::int32_t PopRealPointer() { return DefaultMachine().PopRealPointer(); }
inline void PushTOVBoolean(bool B) { DefaultMachine().PushBool(B); }
inline void SetStackSize(std::int32_t Size) { DefaultMachine().SetStackSize(Size); }
inline bool GrowStack() { return DefaultMachine().GrowStack(); }
inline std::int32_t StackUnderflow() { return DefaultMachine().StackUnderflow(); }

// ---- errors and float status
inline std::int32_t& Traps = detail::gDefaultMachine.Traps;
inline std::uint8_t& ErrorNum = detail::gDefaultMachine.ErrorNum;
inline bool& FloatFlagCapture = detail::gDefaultMachine.FloatFlagCapture;
inline std::uint16_t& CapturedFloatFlags = detail::gDefaultMachine.CapturedFloatFlags;

inline bool ErrorTrapped(int Num) { return DefaultMachine().ErrorTrapped(Num); }
inline void HandleI2LError(const std::string& Descript, int Num) { DefaultMachine().RunError(Descript, Num); }
inline bool HandleFloatErrors() { return DefaultMachine().HandleFloatErrors(); }
inline void CaptureFloatStatus() { DefaultMachine().CaptureFloatStatus(); }
inline bool ReserveMemory(std::int64_t Size) { return DefaultMachine().ReserveMemory(Size); }

// ---- run-wide flags, command line, redirection, console
inline TConsoleWindow*& GlobalConsole = detail::gDefaultMachine.Console;
inline std::int32_t& Remainder = detail::gDefaultMachine.Remainder;
inline bool& ReRunFlag = detail::gDefaultMachine.ReRunFlag;
inline bool& CloseOnTerminate = detail::gDefaultMachine.CloseOnTerminate;
inline bool& TrapControlC = detail::gDefaultMachine.TrapControlC;
inline bool& ControlCHit = detail::gDefaultMachine.ControlCHit;
inline bool& RunFromDOS = detail::gDefaultMachine.RunFromDOS;
inline std::int32_t& INHAND = detail::gDefaultMachine.INHAND;
inline std::int32_t& OTHAND = detail::gDefaultMachine.OTHAND;
inline bool& UseMSBStrings = detail::gDefaultMachine.UseMSBStrings;
inline std::vector<std::string>& ComArgs = detail::gDefaultMachine.ComArgs;
inline bool& AlwaysRedirectStdHandles = detail::gDefaultMachine.AlwaysRedirectStdHandles;
inline bool& StdOutputUtf8 = detail::gDefaultMachine.StdOutputUtf8;
inline bool& StdInputUtf8 = detail::gDefaultMachine.StdInputUtf8;

// ---- run control, loader, redirection and tools on the default machine
struct TStackItem;
bool InterpretLoop(bool OneStep);
void InitializeInterpreter(TConsoleWindow* Console);
void RestartInterpreter(TConsoleWindow* Console);
void FinalizeInterpreter();
void SetProgramCode(TI2LDataBlock& Block);
void StartProgram(TConsoleWindow* Console);
void Interpreter(TI2LDataBlock& Code, TConsoleWindow* Console);
void RunProgram(std::string_view Source, TConsoleWindow* Console);
void KillProgram();
void AttachObserver(ExecutionObserver* Observer);
ExecutionObserver* AttachedObserver();
std::uint16_t LastFloatFlags();
bool FastEngineSelected();
bool FastInterpretLoop();
void DiscardTranslation();
bool LoadI2LCode(std::string_view Source, TI2LProgram& Prog);
void GetStackDump(std::vector<TStackItem>& StackDump);
void GlobalInitialize(TConsoleWindow* Console);
void SetCommandLine(std::vector<std::string> args);
void InitalizeRedirection();
void FinalizeRedirection();
void ResetRedirection();
// Inline: the output intrinsics call these per character or string.
bool InputRedirected(Machine& M);
bool OutputRedirected(Machine& M);
bool GetRedirectInput(Machine& M, std::uint8_t& C);
bool RedirectOutput(Machine& M, std::uint8_t C);
bool RedirectString(Machine& M, std::string_view S);
bool RedirectString(Machine& M, std::string_view S, char Tail);
void FlushRedirection(Machine& M);
inline bool InputRedirected() { return InputRedirected(DefaultMachine()); }
inline bool OutputRedirected() { return OutputRedirected(DefaultMachine()); }
inline bool GetRedirectInput(std::uint8_t& C) { return GetRedirectInput(DefaultMachine(), C); }
inline bool RedirectOutput(std::uint8_t C) { return RedirectOutput(DefaultMachine(), C); }
inline bool RedirectString(std::string_view S) { return RedirectString(DefaultMachine(), S); }
inline bool RedirectString(std::string_view S, char Tail) { return RedirectString(DefaultMachine(), S, Tail); }
inline void FlushRedirection() { FlushRedirection(DefaultMachine()); }

} // namespace atov
