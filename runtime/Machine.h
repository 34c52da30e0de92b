#pragma once
// The machine: everything one running I2L program owns (its image and
// segments, registers, evaluation stack, run control, error and
// floating-point state, run-wide flags and command line, redirection and
// console), so that several programs can run in one process, each in its
// own thread on its own Machine. Engines, the loader and run control take a
// Machine&; tools outside the run-time reach a machine through the
// debugger's machine interface, not through these fields.
//
// Layers above the core keep their per-machine state in parts the machine
// owns (Library, Scene3D, Engine): each derives its state from MachinePart
// and creates it on first use.
//
// Errors: RunError(text, n) records n in ErrorNum and, when error n is
// trapped (Traps & ErrorMask[n]), throws TrappableError(n, text); otherwise it
// returns and the caller completes with its fallback. Other run-time failures
// throw FatalRunError (platform/Errors.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/I2LDataBlock.h"

namespace atov {

class TConsoleWindow;

constexpr int StaticNest = 8;

struct TStackInfo {
    std::int32_t Item = 0;
    bool SubCall = false; // a return address pushed by CAL or JSR
};
constexpr std::int32_t InitialStackSize = 8192;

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
inline constexpr std::array<std::int32_t, 16> ErrorMask = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768}; // entry n = 2^n

// The two engines. The reference engine (InterpretLoop) executes one
// instruction at a time from the image; it single-steps, and it runs whenever
// an observer is attached. The fast engine (FastInterpretLoop, FastEngine.h)
// runs a pre-decoded translation of the code with the same results: output,
// memory, errors, LastPC and LoopCount. StartProgram uses the fast engine
// unless EngineChoice is Reference or an observer is attached. Fast compiles
// the code to native code where that is available (Jit.h); Threaded keeps
// the fast engine to its translated form (for comparisons and tests).
enum class TEngine { Fast, Threaded, Reference };

// Debuggers and profilers attach here. While one is attached, runs go
// through the reference engine and beforeInstruction is called with the
// image index of every instruction before it executes. With nothing
// attached, neither engine pays anything for this per instruction.
class ExecutionObserver {
public:
    virtual ~ExecutionObserver() = default;
    virtual void beforeInstruction(std::int32_t ProgCntr) = 0;
};

// Why the fast engine last stopped at a trap (Probes.h): before the
// instruction at At (Code), or after the instruction at At wrote into a
// write-trap range (Write); None when the run ended otherwise.
enum class TTrapKind : std::uint8_t { None, Code, Write };
struct TTrapStop {
    TTrapKind Kind = TTrapKind::None;
    std::uint32_t At = 0;
};

// Reads the processor's exception flags as status-word bits (IE, DE from the
// SSE control register, ZE, OE, UE, PE) and clears those that were set.
std::uint16_t TakeFloatStatus();

// State a layer above the core keeps per machine.
struct MachinePart {
    virtual ~MachinePart() = default;
};

// The redirection streams (defined with the redirection functions).
struct TRedirection;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ------------------------------------------------------------ image
    TI2LDataBlock Store;            // the image
    TMemoryManager Mem;             // numbered segments
    TI2LDataBlock* Program = &Store; // the image being run (SetProgramCode)
    // Largest code a text may describe (bytes); origins beyond it are range
    // errors of the loader.
    std::size_t MaxLoadSize = std::size_t{256} << 20;

    // ------------------------------------------------------------ registers
    std::array<std::int32_t, StaticNest> Display{};
    std::int32_t LastPC = 0;     // image index of the instruction being executed
    std::uint8_t OpCode = 0;     // last opcode fetched; 0 = program ended
    std::uint32_t LoopCount = 0; // instructions executed (never reset, wraps)
    std::int32_t DimCnt = 0;     // dimensions of the last MKARRAY
    std::int32_t StructSize = 0; // element size of the last structure address
    std::int32_t Remainder = 0;  // of the last integer division

    // ------------------------------------------------------------ stack
    std::vector<TStackInfo> Stack; // size() == StackSize
    std::int32_t StackPtr = 0;     // items on the stack
    std::int32_t StackSize = 0;    // capacity
    // Largest capacity GrowStack goes to; beyond it a push is "Stack Overflow".
    std::int32_t MaxStackSize = std::int32_t{1} << 26;

    [[gnu::always_inline]] void Push(std::int32_t V)
    {
        if (StackPtr >= StackSize && !GrowStack())
            return;
        Stack[static_cast<std::size_t>(StackPtr++)] = TStackInfo{V, false};
    }
    [[gnu::always_inline]] void PushSubCall(std::int32_t V)
    {
        if (StackPtr >= StackSize && !GrowStack())
            return;
        Stack[static_cast<std::size_t>(StackPtr++)] = TStackInfo{V, true};
    }
    // Pops the top item; on an empty stack error 13, and 0 when untrapped.
    [[gnu::always_inline]] std::int32_t Pop()
    {
        if (StackPtr <= 0)
            return StackUnderflow();
        return Stack[static_cast<std::size_t>(--StackPtr)].Item;
    }
    // The item OffSet places below the top (0 = top), not popped.
    std::int32_t StackOffset(std::int32_t OffSet);
    void PushDouble(double D);     // low word first, high word on top
    double PopDouble();
    std::int32_t PopRealPointer(); // pops two items, returns the lower (the address)
    void PushBool(bool B) { Push(B ? -1 : 0); }
    void SetStackSize(std::int32_t Size);
    // capacity += capacity div 2; false (after error 13 "Stack Overflow", when
    // untrapped) if the stack cannot grow.
    bool GrowStack();
    std::int32_t StackUnderflow(); // error 13 "Stack Underflow"; returns 0

    // ------------------------------------------------------------ run control
    bool StopProgram = false; // the loop returns after the current instruction
    bool PauseFlag = false;   // the user paused the run
    // Instructions between two yields to the event pump (1,000,000). Tests and
    // fuzz targets may lower it.
    std::uint32_t TimeSlice = 1000000;
    std::uint32_t SliceLeft = 1000000; // instructions left in the current slice
    TEngine EngineChoice = TEngine::Fast;
    ExecutionObserver* Observer = nullptr;
    // Requests the end of the run (StopProgram) and aborts console waits.
    void Stop();
    // Pauses the run (it returns to StartProgram's wait) or lets it go on.
    void Pause(bool On)
    {
        PauseFlag = On;
        if (On)
            StopProgram = true;
    }
    // Probes: image index -> probe bits (ProbeStop, ...), and where the
    // fast engine last stopped at one. Changed through Probes.h only.
    std::map<std::uint32_t, std::uint8_t> Probes;
    TTrapStop TrapStop;
    // True when StartProgram would run the fast engine.
    bool FastEngineSelected() const { return !Observer && EngineChoice != TEngine::Reference; }

    // ------------------------------------------------------------ errors and float status
    std::int32_t Traps = 0x7FFF; // 0x7FFF at every run start
    std::uint8_t ErrorNum = 0;   // last error raised
    // While the reference engine executes an instruction for an observer (or a
    // single step), FloatFlagCapture is set and every place that clears the
    // floating-point status inside the instruction first adds what it is about to
    // clear to CapturedFloatFlags (status-word bits, see LastFloatFlags).
    bool FloatFlagCapture = false;
    std::uint16_t CapturedFloatFlags = 0;
    // The fast engine's reference steps (its errors among them) keep their
    // flags in CapturedFloatFlags too: a debugger shows them at an error.
    bool KeepFloatFlags = false;

    // True when error Num stops the program (numbers outside 0..15 always do).
    bool ErrorTrapped(int Num) const
    {
        if (Num < 0 || Num > 15)
            return true;
        return (Traps & ErrorMask[static_cast<std::size_t>(Num)]) != 0;
    }
    void RunError(const std::string& Descript, int Num);
    // Reads and clears the floating-point status: division by zero -> error 6,
    // else overflow -> 7, else underflow -> 8. True when one of them was flagged.
    bool HandleFloatErrors();
    // While capturing: adds the processor's exception flags to
    // CapturedFloatFlags (and clears them).
    void CaptureFloatStatus()
    {
        if (FloatFlagCapture) [[unlikely]]
            CapturedFloatFlags |= TakeFloatStatus();
    }
    // Program->ReserveMemory, raising error 2 "Reserve Exceeds Memory" on failure.
    bool ReserveMemory(std::int64_t Size);

    // ------------------------------------------------------------ run-wide flags and command line
    bool ReRunFlag = false;
    bool CloseOnTerminate = false;
    bool TrapControlC = false;
    bool ControlCHit = false;
    bool RunFromDOS = false;   // console mode: redirection follows the standard handles
    std::int32_t INHAND = -1;  // disk-device handles (file descriptors), -1 = none
    std::int32_t OTHAND = -1;
    bool UseMSBStrings = true;
    // Entry 0 is the program path, entries 1.. the arguments.
    std::vector<std::string> ComArgs;
    // The folder the program's relative file names resolve against; empty:
    // the process's working directory.
    std::string Folder;

    // ------------------------------------------------------------ redirection
    // See the redirection functions (RunSupport.h) for what these select.
    bool AlwaysRedirectStdHandles = false;
    // Console mode: standard output to a pipe gets whole buffers, as a file
    // does (the host flushes before every wait: FlushRedirectionQuietly);
    // else each line as it ends.
    bool PipeTakesBuffers = false;
    bool StdOutputUtf8 = false;
    bool StdInputUtf8 = false;
    std::unique_ptr<TRedirection> Redir;

    // ------------------------------------------------------------ console
    TConsoleWindow* Console = nullptr;

    // ------------------------------------------------------------ parts of the layers above
    std::unique_ptr<MachinePart> Library; // the intrinsic library's state
    std::unique_ptr<MachinePart> Scene3D; // the 3D intrinsics' state
    std::unique_ptr<MachinePart> Engine;  // the fast engine's caches
};

} // namespace atov
