#pragma once
// A debugging session: the execution point, the breakpoints, and Run, the
// source and I2L steps, Reset and Stop with the state they leave (Stopped,
// Running, Finished). The session drives the machine only through
// TDebugMachine, which executes single instructions on the reference
// engine; views follow through TDebugObserver.
#include "compiler/Compiler.h"
#include "debugger/Breakpoints.h"
#include "debugger/DebugTexts.h"
#include "isa/Opcodes.h"
#include "program/ProgramImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace atov {

// What the session needs of the machine.
class TDebugMachine {
public:
    virtual ~TDebugMachine() = default;
    // Loads the program image into the program store and sets up its memory;
    // false with the loader's message.
    virtual bool Load(const ProgramImage& Image, std::string& Error) = 0;
    virtual void Initialize() = 0; // the program counter at the first instruction
    virtual void Finalize() = 0;   // releases the image; may be called twice
    // Executes exactly one instruction; a run-time error leaves by an exception.
    virtual void ExecuteOne() = 0;
    // Executes instructions until Stop() answers true after one, or the end
    // instruction ran (at least one is executed). True when a stop request
    // from outside (the window system, the IDE's Stop) ended it instead.
    virtual bool RunUntil(const std::function<bool()>& Stop)
    {
        do {
            ExecuteOne();
        } while (LastOpcode() != opEXIT && !Stop());
        return false;
    }
    virtual std::int32_t PC() const = 0;         // the instruction to execute next
    virtual std::int32_t LastPC() const = 0;     // the instruction executed last
    virtual std::uint8_t LastOpcode() const = 0; // its opcode (0: the program ended)
    virtual std::uint8_t NextOpcode() const = 0; // the opcode at PC(), not executed
    virtual std::int32_t Base() const { return 1; } // image index of code address 0
    // Lets the window system work; true when a stop was requested meanwhile.
    virtual bool Pump() { return false; }

    // Runs at engine speed, where the machine can (none by default): Run
    // uses these when no stepping is in progress.
    enum class TFastStop {
        Trap,        // before a code trap, nothing executed there (PC() is it)
        Write,       // after an instruction that wrote into a write trap
        End,         // the end instruction ran
        Interrupted, // a stop request or AtPump ended the run
    };
    // Sets the code traps (absolute addresses to stop before) and the write
    // traps (image byte ranges [lo, hi)); false when the machine cannot run
    // fast with them (its engine choice, a range outside the image): Run
    // then goes instruction by instruction. May be called again from AtPump.
    virtual bool SetTraps(const std::vector<std::int32_t>& /*Code*/,
                          const std::vector<std::pair<std::uint32_t, std::uint32_t>>& /*Writes*/)
    {
        return false;
    }
    // Runs from PC() (a code trap there stops at once) until a trap, the end
    // or a stop request; AtPump is called where the run lets the window
    // system work, and a true answer ends the run there (Interrupted).
    virtual TFastStop RunFast(const std::function<bool()>& /*AtPump*/) { return TFastStop::Interrupted; }
};

// A data breakpoint that fired: the watch whose value changed, its value
// before and after, and the instruction that wrote it.
struct TDataBreakHit {
    int Watch = -1;   // its index in the owner's watch list
    std::string Text; // the watch text
    std::string OldValue, NewValue;
    std::int32_t WriterPC = -1; // the instruction that changed the value
    TSourceInfo At;             // that instruction's source position
};

// Views that follow the session (all no-ops by default).
class TDebugObserver {
public:
    virtual ~TDebugObserver() = default;
    // The execution point: its source position and the instruction to run
    // next; PC is -1 once the program has finished (no next instruction; the
    // position is then the last row the program ran).
    virtual void ShowExecuteHighlight(const TSourceInfo&, std::int32_t /*PC*/) {}
    virtual void HideExecuteHighlight() {}
    virtual void EnableToolButtons(bool /*Enable*/, bool /*Reset*/) {}
    virtual void HandleProgramState(TDebugState) {}
    // A run-time error of the program, shown once.
    virtual void ShowError(const std::string&) {}
    // Why a command did nothing: the program has ended (after a run-time
    // error, or finished) and only Reset starts it again.
    virtual void ShowNotice(const std::string&) {}
    // A breakpoint's condition could not be evaluated (Error says why); it
    // counts as false. Shown once per condition and run.
    virtual void ShowConditionError(const TBreakInfo&, const std::string& /*Error*/) {}
    // A data breakpoint stopped the program: the watch, its old and new
    // value and the line that wrote it.
    virtual void ShowDataBreak(const TDataBreakHit&) {}
};

// A condition that failed during the last command.
struct TConditionError {
    TBreakInfo Break;
    std::string Error;
};

// What the session needs of data breakpoints (the owner's watch engine).
class TDataBreakCheck {
public:
    virtual ~TDataBreakCheck() = default;
    // Whether any is set; without one the session never asks the others.
    virtual bool DataBreaksSet() const = 0;
    // Before a command moves the program: the values now are the ones the
    // next instructions are compared with.
    virtual void TakeValues() = 0;
    // After an instruction: appends a hit (Watch, Text, OldValue, NewValue)
    // for each data breakpoint whose value it changed; true when there was
    // one. The new values are compared with from then on.
    virtual bool ValuesChanged(std::vector<TDataBreakHit>& Hits) = 0;
    // For an engine that stops after stores into given bytes: the image
    // ranges [first, second) holding every watched value and what locates it
    // (after TakeValues, and afresh after each check, as a store may move a
    // value). False when some value cannot be watched that way: the
    // engine then checks after every instruction.
    virtual bool TrapRanges(std::vector<std::pair<std::int64_t, std::int64_t>>& /*Ranges*/) { return false; }
};

// The notice of a Run or step after the program has ended.
inline constexpr const char* kProgramEndedNotice = "The program has ended. Reset starts it again.";

class TDebugSession {
public:
    TDebugSession(TDebugMachine& Machine, TDebugObserver* Observer = nullptr);

    // The code map: the source position of an absolute address (false when
    // unknown) and the absolute address of a row's code (-1 when none).
    std::function<bool(std::int32_t PC, TSourceInfo& Out)> PCToSource;
    std::function<std::int32_t(const std::string& File, std::int32_t Row)> RowToPC;
    // A breakpoint's condition where the program stands at File's Row: true
    // when it is non-zero; Error set when it cannot be evaluated. Without it
    // every condition fails.
    std::function<bool(const std::string& Condition, const std::string& File, std::int32_t Row, std::string& Error)>
        EvaluateCondition;

    // Data breakpoints (set by whoever keeps the watch list): the image byte
    // ranges [lo, hi) of the watched values (false when one of them cannot
    // be trapped, a segment's: Run then goes instruction by instruction), and
    // the check after an instruction that may have changed one (after every
    // instruction on that path): true stops the program there.
    std::function<bool(std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges)> WatchRanges;
    std::function<bool()> WatchStop;

    // The breakpoint check, before the instruction at PC runs: every
    // breakpoint there whose condition holds (or that has none) counts a hit;
    // true when one of them stops the program (no hit limit, or its limit
    // reached). A condition that fails counts as false and is reported once.
    bool BreakHere(std::int32_t PC);
    // The conditions that failed during the last command, in order.
    const std::vector<TConditionError>& ConditionErrors() const { return conditionErrors_; }

    // Data breakpoints: checked after every instruction a command executes
    // while one is set (the owner's watch engine; none without it). A change
    // stops Run and the steps after the instruction that wrote it.
    TDataBreakCheck* DataBreaks = nullptr;
    // The data breakpoints that stopped the last command, in order.
    const std::vector<TDataBreakHit>& DataBreakHits() const { return dataHits_; }

    // Loads the compiled code and starts at the first instruction (Stopped).
    bool Open(const ProgramImage& Image, std::string& Error);
    void InitializeDebugger();

    void Run();
    void StepInto();
    void StepOver();
    // Runs until the procedure the program is in returns to its caller (a
    // breakpoint on the way stops it as Run does).
    void StepOut();
    void I2LStepInto();
    void I2LStepOver();
    // Back to the start with the same code; breakpoints stay.
    bool Reset(std::string& Error);
    // Asks a Run or a step in progress to stop after its current instruction.
    void Stop() { DebugAbort = true; }
    // Ends the session (the window closes): a command in progress stops, the
    // interpreter is finalised once it has unwound.
    void Close();

    TBreakList& Breaks() { return breaks_; }
    const TBreakList& Breaks() const { return breaks_; }
    TDebugState State() const { return state_; }
    bool Running() const { return state_ == TDebugState::Running; }
    bool Finished() const { return EndOfProgram; }
    // A run-time error ended the program: the state stays Stopped with the
    // execution point on the failing instruction, but Run and the steps only
    // report kProgramEndedNotice until Reset.
    bool EndedByError() const { return endedByError_; }
    // Whether the program has ended, by its end instruction or by an error.
    bool Ended() const { return EndOfProgram || endedByError_; }
    // The notice of the last command when it did nothing because the program
    // had ended; empty otherwise.
    const std::string& Notice() const { return notice_; }
    // The program counter (the instruction to execute next); after a
    // run-time error, the address of the instruction that failed; -1 once the
    // program has finished.
    std::int32_t CurrentPC() const;
    // The error of the last command (empty when it raised none).
    const std::string& LastError() const { return lastError_; }
    // The number of the last run-time error (0 for errors without one).
    int LastErrorNumber() const { return lastErrorNumber_; }
    // The position of the last run-time error (the instruction that failed).
    const TSourceInfo& LastErrorPosition() const { return errorAt_; }

    ProgramImage Image; // the program Open loaded (Reset loads it again)
    TSourceInfo SourceInfo;
    std::int32_t OldLine = -1;
    bool EndOfProgram = false;
    bool DebugAbort = false;

private:
    // Runs one command: refuses while running or finished, sets Running,
    // catches a run-time error, then shows the new state.
    void command(const std::function<void()>& body);
    void updateSource(); // SourceInfo from the program counter
    void endPosition();  // SourceInfo: the last instruction run before the end
    void showExecutePoint();
    void handleProgramState();
    // Executes a call together with everything up to its matching return.
    void stepOverCall(std::uint8_t callOp);
    void executeOne();
    // Data breakpoints: armed for a command when one is set; after an
    // instruction, true when one fired (its hits recorded and shown).
    void armDataBreaks();
    bool dataBreakHere();
    // The image ranges of the data breakpoints for the engine's write traps
    // (false: they cannot be trapped), and whether they moved since they
    // were last set.
    bool dataRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges) const;
    bool dataRangesMoved() const;
    // Run at engine speed: Stopped (the program stopped or ended), NotRun
    // (the machine cannot run fast), or GoOn (a data breakpoint set
    // meanwhile cannot be trapped: Run goes on instruction by instruction).
    enum class FastRun { Stopped, NotRun, GoOn };
    FastRun runFast();
    // The breakpoints and data breakpoints as the machine's traps; false
    // when the machine cannot run fast with them.
    bool setTraps();

    TDebugMachine& machine_;
    TDebugObserver* observer_;
    TDebugObserver noObserver_;
    TBreakList breaks_;
    std::vector<TConditionError> conditionErrors_;
    std::vector<TDataBreakHit> dataHits_;
    bool watching_ = false; // a data breakpoint is set for the command in progress
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trapped_; // the write traps last set for them
    TDebugState state_ = TDebugState::Stopped;
    std::string lastError_;
    std::string notice_;
    bool endedByError_ = false;
    int lastErrorNumber_ = 0;
    TSourceInfo errorAt_;
    std::int32_t errorPC_ = 0;
    bool closing_ = false;
    bool finalized_ = true;
    std::int32_t beforeEnd_ = 0; // the last instruction executed before the end one
};

} // namespace atov
