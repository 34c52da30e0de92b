// TRANSITIONAL SHIM - to be removed once nothing uses it (see MachineShim.h).
#include "runtime/MachineShim.h"

namespace atov {

namespace {
Machine gDefaultMachine;
} // namespace

Machine& DefaultMachine() { return gDefaultMachine; }

TI2LDataBlock& ProgramStore = gDefaultMachine.Store;
TMemoryManager& MemManager = gDefaultMachine.Mem;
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

std::vector<TStackInfo>& I2LStack = gDefaultMachine.Stack;
std::int32_t& StackPtr = gDefaultMachine.StackPtr;
std::int32_t& StackSize = gDefaultMachine.StackSize;
std::int32_t& MaxStackSize = gDefaultMachine.MaxStackSize;

std::int32_t& Traps = gDefaultMachine.Traps;
std::uint8_t& ErrorNum = gDefaultMachine.ErrorNum;
bool& FloatFlagCapture = gDefaultMachine.FloatFlagCapture;
std::uint16_t& CapturedFloatFlags = gDefaultMachine.CapturedFloatFlags;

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

} // namespace atov
