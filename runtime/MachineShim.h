#pragma once
// TRANSITIONAL SHIM - to be removed once nothing uses it.
//
// One process-wide default machine, and the names code used before the
// machine existed, bound to it: the old globals as references into
// DefaultMachine() and the old free functions forwarding to it. Code that
// still uses these names runs on the default machine only; converted code
// takes a Machine& and uses its members instead.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Machine.h"

namespace atov {

Machine& DefaultMachine();

// ---- image
extern TI2LDataBlock& ProgramStore;
extern TMemoryManager& MemManager;
extern TI2LDataBlock*& I2LProgram;
extern std::size_t& MaxLoadSize;

// ---- registers and run control
extern std::array<std::int32_t, StaticNest>& DisplayVector;
extern std::int32_t& LastPC;
extern std::uint8_t& OpCode;
extern bool& StopProgram;
extern bool& PauseFlag;
extern std::uint32_t& LoopCount;
extern std::int32_t& DimCnt;
extern std::int32_t& StructSize;
extern std::uint32_t& TimeSlice;
extern std::uint32_t& SliceLeft;
extern TEngine& EngineChoice;

// ---- stack
extern std::vector<TStackInfo>& I2LStack;
extern std::int32_t& StackPtr;
extern std::int32_t& StackSize;
extern std::int32_t& MaxStackSize;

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
extern std::int32_t& Traps;
extern std::uint8_t& ErrorNum;
extern bool& FloatFlagCapture;
extern std::uint16_t& CapturedFloatFlags;

inline bool ErrorTrapped(int Num) { return DefaultMachine().ErrorTrapped(Num); }
inline void HandleI2LError(const std::string& Descript, int Num) { DefaultMachine().RunError(Descript, Num); }
inline bool HandleFloatErrors() { return DefaultMachine().HandleFloatErrors(); }
inline void CaptureFloatStatus() { DefaultMachine().CaptureFloatStatus(); }
inline bool ReserveMemory(std::int64_t Size) { return DefaultMachine().ReserveMemory(Size); }

// ---- run-wide flags, command line, redirection, console
extern TConsoleWindow*& GlobalConsole;
extern std::int32_t& Remainder;
extern bool& ReRunFlag;
extern bool& CloseOnTerminate;
extern bool& TrapControlC;
extern bool& ControlCHit;
extern bool& RunFromDOS;
extern std::int32_t& INHAND;
extern std::int32_t& OTHAND;
extern bool& UseMSBStrings;
extern std::vector<std::string>& ComArgs;
extern bool& AlwaysRedirectStdHandles;
extern bool& StdOutputUtf8;
extern bool& StdInputUtf8;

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
bool InputRedirected();
bool OutputRedirected();
void ResetRedirection();
bool GetRedirectInput(std::uint8_t& C);
bool RedirectOutput(std::uint8_t C);
bool RedirectString(std::string_view S);
bool RedirectString(std::string_view S, char Tail);
void FlushRedirection();

} // namespace atov
