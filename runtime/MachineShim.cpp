// TRANSITIONAL SHIM - to be removed once nothing uses it (see MachineShim.h).
#include "runtime/MachineShim.h"

#include "runtime/FastEngine.h"
#include "runtime/I2LLoader.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"

namespace atov {

namespace detail {
Machine gDefaultMachine;
} // namespace detail
using detail::gDefaultMachine;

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
bool FastEngineSelected() { return gDefaultMachine.FastEngineSelected(); }
bool FastInterpretLoop() { return FastInterpretLoop(gDefaultMachine); }
void DiscardTranslation() { DiscardTranslation(gDefaultMachine); }
bool LoadI2LCode(std::string_view Source, TI2LProgram& Prog) { return LoadI2LCode(gDefaultMachine, Source, Prog); }
void GetStackDump(std::vector<TStackItem>& StackDump) { GetStackDump(gDefaultMachine, StackDump); }
void GlobalInitialize(TConsoleWindow* Console) { GlobalInitialize(gDefaultMachine, Console); }
void SetCommandLine(std::vector<std::string> args) { SetCommandLine(gDefaultMachine, std::move(args)); }
void InitalizeRedirection() { InitalizeRedirection(gDefaultMachine); }
void FinalizeRedirection() { FinalizeRedirection(gDefaultMachine); }
void ResetRedirection() { ResetRedirection(gDefaultMachine); }

} // namespace atov
