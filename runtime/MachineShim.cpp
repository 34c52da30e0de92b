// TRANSITIONAL SHIM - to be removed once nothing uses it (see MachineShim.h).
#include "runtime/MachineShim.h"

#include "runtime/FastEngine.h"
#include "runtime/I2LLoader.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"

namespace atov {

namespace {
// The one machine behind every name in this file; it has internal linkage, so other files reach it
// only through DefaultMachine() or the references below. Each reference is bound to a member at
// load, but the members hold their constructed values only after this object's constructor has
// run.
Machine gDefaultMachine;
} // namespace

// Returns the same object on every call, so the inline stack and error helpers in the header and
// these references all act on one shared state.
Machine& DefaultMachine() { return gDefaultMachine; }

// Each reference is an alias, not a copy: assigning ProgramStore changes gDefaultMachine.Store,
// and code that takes DefaultMachine() sees the change at once. A non-const reference binds only
// to a member of exactly its type.
TI2LDataBlock& ProgramStore = gDefaultMachine.Store;
TMemoryManager& MemManager = gDefaultMachine.Mem;
// A reference to the machine's pointer: assigning I2LProgram repoints the machine's Program itself
// and does not copy any block.
TI2LDataBlock*& I2LProgram = gDefaultMachine.Program;
std::size_t& MaxLoadSize = gDefaultMachine.MaxLoadSize;

std::array<std::int32_t, StaticNest>& DisplayVector = gDefaultMachine.Display;
std::int32_t& LastPC = gDefaultMachine.LastPC;
std::uint8_t& OpCode = gDefaultMachine.OpCode;
bool& StopProgram = gDefaultMachine.StopProgram;
bool& PauseFlag = gDefaultMachine.PauseFlag;
std::uint32_t& LoopCount = gDefaultMachine.LoopCount;
std::int32_t& DimCnt = gDefaultMachine.DimCnt;
std::int32_t& StructSize = gDefaultMachine.StructSize;
std::uint32_t& TimeSlice = gDefaultMachine.TimeSlice;
std::uint32_t& SliceLeft = gDefaultMachine.SliceLeft;
TEngine& EngineChoice = gDefaultMachine.EngineChoice;

// Resizing through SetStackSize or GrowStack is seen through this reference, but element pointers
// or references taken earlier do not survive the reallocation.
std::vector<TStackInfo>& I2LStack = gDefaultMachine.Stack;
std::int32_t& StackPtr = gDefaultMachine.StackPtr;
std::int32_t& StackSize = gDefaultMachine.StackSize;
std::int32_t& MaxStackSize = gDefaultMachine.MaxStackSize;

std::int32_t& Traps = gDefaultMachine.Traps;
std::uint8_t& ErrorNum = gDefaultMachine.ErrorNum;
bool& FloatFlagCapture = gDefaultMachine.FloatFlagCapture;
std::uint16_t& CapturedFloatFlags = gDefaultMachine.CapturedFloatFlags;

// GlobalInitialize(Console) sets this pointer together with StackPtr, the stack size and the rerun
// and close flags.
TConsoleWindow*& GlobalConsole = gDefaultMachine.Console;
std::int32_t& Remainder = gDefaultMachine.Remainder;
bool& ReRunFlag = gDefaultMachine.ReRunFlag;
bool& CloseOnTerminate = gDefaultMachine.CloseOnTerminate;
bool& TrapControlC = gDefaultMachine.TrapControlC;
bool& ControlCHit = gDefaultMachine.ControlCHit;
bool& RunFromDOS = gDefaultMachine.RunFromDOS;
std::int32_t& INHAND = gDefaultMachine.INHAND;
std::int32_t& OTHAND = gDefaultMachine.OTHAND;
bool& UseMSBStrings = gDefaultMachine.UseMSBStrings;
std::vector<std::string>& ComArgs = gDefaultMachine.ComArgs;
bool& AlwaysRedirectStdHandles = gDefaultMachine.AlwaysRedirectStdHandles;
bool& StdOutputUtf8 = gDefaultMachine.StdOutputUtf8;
bool& StdInputUtf8 = gDefaultMachine.StdInputUtf8;

// Each forwarder calls the overload of the same name that takes a Machine& first, picked by its
// extra parameter, so none of them calls itself. The machine is always gDefaultMachine.
bool InterpretLoop(bool OneStep) { return InterpretLoop(gDefaultMachine, OneStep); }
void InitializeInterpreter(TConsoleWindow* Console) { InitializeInterpreter(gDefaultMachine, Console); }
void RestartInterpreter(TConsoleWindow* Console) { RestartInterpreter(gDefaultMachine, Console); }
void FinalizeInterpreter() { FinalizeInterpreter(gDefaultMachine); }
void SetProgramCode(TI2LDataBlock& Block) { SetProgramCode(gDefaultMachine, Block); }
void StartProgram(TConsoleWindow* Console) { StartProgram(gDefaultMachine, Console); }
void Interpreter(TI2LDataBlock& Code, TConsoleWindow* Console) { Interpreter(gDefaultMachine, Code, Console); }
void RunProgram(std::string_view Source, TConsoleWindow* Console) { RunProgram(gDefaultMachine, Source, Console); }
void KillProgram() { KillProgram(gDefaultMachine); }
void AttachObserver(ExecutionObserver* Observer) { AttachObserver(gDefaultMachine, Observer); }
ExecutionObserver* AttachedObserver() { return AttachedObserver(gDefaultMachine); }
std::uint16_t LastFloatFlags() { return LastFloatFlags(gDefaultMachine); }
// FastEngineSelected is a member of the machine, so it is called directly rather than through a
// free overload.
bool FastEngineSelected() { return gDefaultMachine.FastEngineSelected(); }
bool FastInterpretLoop() { return FastInterpretLoop(gDefaultMachine); }
void DiscardTranslation() { DiscardTranslation(gDefaultMachine); }
bool LoadI2LCode(std::string_view Source, TI2LProgram& Prog) { return LoadI2LCode(gDefaultMachine, Source, Prog); }
void GetStackDump(std::vector<TStackItem>& StackDump) { GetStackDump(gDefaultMachine, StackDump); }
void GlobalInitialize(TConsoleWindow* Console) { GlobalInitialize(gDefaultMachine, Console); }
// The arguments are taken by value and moved on, so the machine's ComArgs ends up owning the
// caller's strings without a second copy.
void SetCommandLine(std::vector<std::string> args) { SetCommandLine(gDefaultMachine, std::move(args)); }
void InitalizeRedirection() { InitalizeRedirection(gDefaultMachine); }
void FinalizeRedirection() { FinalizeRedirection(gDefaultMachine); }
bool InputRedirected() { return InputRedirected(gDefaultMachine); }
bool OutputRedirected() { return OutputRedirected(gDefaultMachine); }
void ResetRedirection() { ResetRedirection(gDefaultMachine); }
// The machine's version flushes redirected output before it reads. It returns false when input is
// not redirected or the stream is empty, and it yields 26 once data has run out.
bool GetRedirectInput(std::uint8_t& C) { return GetRedirectInput(gDefaultMachine, C); }
bool RedirectOutput(std::uint8_t C) { return RedirectOutput(gDefaultMachine, C); }
bool RedirectString(std::string_view S) { return RedirectString(gDefaultMachine, S); }
// Writes S and then the single Tail byte to the same output buffer.
bool RedirectString(std::string_view S, char Tail) { return RedirectString(gDefaultMachine, S, Tail); }
void FlushRedirection() { FlushRedirection(gDefaultMachine); }

} // namespace atov
