#include "debugger/DebugSession.h"

#include "platform/Errors.h"
#include "isa/Opcodes.h"

#include <cstdint>
#include <exception>
#include <new>

namespace atov {

namespace {
// Instructions between two looks at the window system during Run and the
// steps that may run long.
constexpr unsigned kPumpEvery = 4096;

bool isCall(std::uint8_t op) { return OpcodeInfo(op).Flow == flCall; }
bool isReturn(std::uint8_t op) { return OpcodeInfo(op).Flow == flReturn; }
} // namespace

TDebugSession::TDebugSession(TDebugMachine& Machine, TDebugObserver* Observer)
    : machine_(Machine), observer_(Observer ? Observer : &noObserver_)
{
    breaks_.LineToPC = [this](const std::string& File, std::int32_t Row) { return RowToPC ? RowToPC(File, Row) : -1; };
}

bool TDebugSession::Open(const ProgramImage& Code, std::string& Error)
{
    if (Running()) return false;
    if (!finalized_) {
        machine_.Finalize();
        finalized_ = true;
    }
    if (&Code != &Image) Image = Code;
    closing_ = false;
    if (!machine_.Load(Image, Error)) return false;
    InitializeDebugger();
    return true;
}

bool TDebugSession::Reset(std::string& Error)
{
    if (Running()) return false;
    return Open(Image, Error);
}

void TDebugSession::InitializeDebugger()
{
    machine_.Initialize();
    finalized_ = false;
    beforeEnd_ = machine_.PC();
    EndOfProgram = false;
    DebugAbort = false;
    lastError_.clear();
    notice_.clear();
    endedByError_ = false;
    breaks_.ResetHits();
    conditionErrors_.clear();
    SourceInfo = TSourceInfo{};
    updateSource();
    showExecutePoint();
    state_ = TDebugState::Stopped;
    observer_->EnableToolButtons(true, true);
    observer_->HandleProgramState(state_);
}

void TDebugSession::Close()
{
    closing_ = true;
    DebugAbort = true;
    if (!Running() && !finalized_) {
        machine_.Finalize();
        finalized_ = true;
    }
}

std::int32_t TDebugSession::CurrentPC() const
{
    if (endedByError_) return errorPC_;
    return EndOfProgram ? -1 : machine_.PC();
}

void TDebugSession::updateSource()
{
    // Below the code sits only the end instruction, which the program's
    // final return goes to: the program stands at its end, not at its start.
    if (machine_.PC() < machine_.Base()) {
        endPosition();
        return;
    }
    TSourceInfo s;
    if (PCToSource && PCToSource(machine_.PC(), s)) SourceInfo = s;
}

void TDebugSession::endPosition()
{
    TSourceInfo s;
    if (PCToSource && PCToSource(beforeEnd_, s)) SourceInfo = s;
}

void TDebugSession::showExecutePoint()
{
    // Steps compare with the line shown, so the first step after a start
    // reaches another line.
    OldLine = SourceInfo.Line;
    observer_->ShowExecuteHighlight(SourceInfo, CurrentPC());
}

void TDebugSession::executeOne()
{
    machine_.ExecuteOne();
    if (machine_.LastOpcode() == opEXIT) {
        EndOfProgram = true;
    } else {
        beforeEnd_ = machine_.LastPC();
        updateSource();
    }
    if (watching_ && dataBreakHere()) DebugAbort = true;
}

void TDebugSession::command(const std::function<void()>& body)
{
    // Nothing re-enters the machine, and only Reset continues a program
    // that has ended.
    if (Running()) return;
    lastError_.clear();
    lastErrorNumber_ = 0;
    notice_.clear();
    conditionErrors_.clear();
    dataHits_.clear();
    watching_ = false;
    if (closing_ || (finalized_ && !Ended())) return;
    if (Ended()) {
        notice_ = kProgramEndedNotice;
        observer_->ShowNotice(notice_);
        return;
    }
    armDataBreaks();
    observer_->HideExecuteHighlight();
    state_ = TDebugState::Running;
    observer_->EnableToolButtons(false, false);
    observer_->HandleProgramState(state_);
    try {
        body();
    } catch (const TrappableError& e) {
        lastError_ = e.what();
        lastErrorNumber_ = e.number();
    } catch (const StopRequest&) {
        // The application is closing: the program ends here.
        EndOfProgram = true;
    } catch (const std::bad_alloc&) {
        lastError_ = "Out of memory";
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
    if (!lastError_.empty()) {
        // The mark goes on the instruction that failed; the program has
        // ended there (an error whose trap is off never comes here).
        TSourceInfo s;
        if (PCToSource && PCToSource(machine_.LastPC(), s)) SourceInfo = s;
        errorAt_ = SourceInfo;
        errorPC_ = machine_.LastPC();
        endedByError_ = true;
    }
    watching_ = false;
    handleProgramState();
}

void TDebugSession::handleProgramState()
{
    // The mark stays on the line executed before the end (the end
    // instruction itself sits before all code).
    if (EndOfProgram) endPosition();
    showExecutePoint();
    if (EndOfProgram || closing_) {
        if (!finalized_) {
            machine_.Finalize();
            finalized_ = true;
        }
    }
    if (EndOfProgram) {
        state_ = TDebugState::Finished;
        observer_->EnableToolButtons(false, true);
    } else {
        state_ = TDebugState::Stopped;
        observer_->EnableToolButtons(!closing_, !closing_);
    }
    observer_->HandleProgramState(state_);
    if (!lastError_.empty()) observer_->ShowError(lastError_);
    for (const TDataBreakHit& h : dataHits_) observer_->ShowDataBreak(h);
}

bool TDebugSession::BreakHere(std::int32_t PC)
{
    bool stop = false;
    for (int i = 0; i < static_cast<int>(breaks_.Count()); ++i) {
        TBreakInfo* b = breaks_.At(i);
        if (b->PC != PC || PC < 0) continue;
        if (!b->Condition.empty()) {
            std::string error;
            bool holds = false;
            if (EvaluateCondition) holds = EvaluateCondition(b->Condition, b->Filename, b->Line, error);
            else error = "conditions cannot be evaluated here";
            if (!error.empty()) {
                if (!b->ConditionFailed) {
                    b->ConditionFailed = true;
                    conditionErrors_.push_back({*b, error});
                    observer_->ShowConditionError(*b, error);
                }
                continue;
            }
            if (!holds) continue;
        }
        if (b->Hits < INT32_MAX) ++b->Hits;
        if (b->Hits >= b->HitLimit) stop = true;
    }
    return stop;
}

bool TDebugSession::setTraps()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
    if (WatchRanges && !WatchRanges(writes)) return false;
    std::vector<std::int32_t> code;
    code.reserve(breaks_.Count() + 1);
    // The end instruction below the code: the run stops before it, so the
    // instruction that led there (the end position) is known.
    code.push_back(0);
    for (const TBreakInfo& b : breaks_.Items())
        if (b.PC >= 0) code.push_back(b.PC);
    return machine_.SetTraps(code, writes);
}

TDebugSession::FastRun TDebugSession::runFast()
{
    if (!setTraps()) return FastRun::NotRun;
    const bool watching = static_cast<bool>(WatchStop);
    // One instruction on the reference engine: the first of every Run (a
    // breakpoint there does not stop it), and the one at a trap where the
    // program goes on. False when the run ends or stops after it.
    auto stepOne = [this, watching] {
        machine_.ExecuteOne();
        if (machine_.LastOpcode() == opEXIT) return false;
        beforeEnd_ = machine_.LastPC();
        return !(watching && WatchStop());
    };
    if (!stepOne()) return FastRun::Stopped;
    bool toReference = false;
    for (;;) {
        const TDebugMachine::TFastStop r = machine_.RunFast([this, &toReference] {
            // Breakpoints changed meanwhile (the grid, the gutter) take
            // effect here; a data breakpoint the engine cannot trap ends the
            // fast run.
            if (!DebugAbort && !setTraps()) toReference = true;
            return DebugAbort || toReference;
        });
        switch (r) {
        case TDebugMachine::TFastStop::End: return FastRun::Stopped;
        case TDebugMachine::TFastStop::Interrupted:
            if (toReference && !DebugAbort) {
                // The checks before the instruction the run stands at; the
                // rest goes instruction by instruction.
                const std::int32_t at = machine_.PC();
                return breaks_.AtBreakPoint(at) && BreakHere(at) ? FastRun::Stopped : FastRun::GoOn;
            }
            DebugAbort = true;
            return FastRun::Stopped;
        case TDebugMachine::TFastStop::Write:
            beforeEnd_ = machine_.LastPC();
            if (watching && WatchStop()) return FastRun::Stopped;
            if (dataRangesMoved() && !setTraps()) {
                const std::int32_t at = machine_.PC();
                return breaks_.AtBreakPoint(at) && BreakHere(at) ? FastRun::Stopped : FastRun::GoOn;
            }
            break;
        case TDebugMachine::TFastStop::Trap: {
            // Before a breakpoint, or before the end instruction below the code.
            const std::int32_t at = machine_.PC();
            beforeEnd_ = machine_.LastPC();
            if (at >= machine_.Base() && (DebugAbort || (breaks_.AtBreakPoint(at) && BreakHere(at))))
                return FastRun::Stopped;
            if (!stepOne()) return FastRun::Stopped;
            break;
        }
        }
    }
}

void TDebugSession::Run()
{
    command([this] {
        DebugAbort = false;
        // At engine speed where the machine can, instruction by instruction
        // otherwise.
        if (runFast() != FastRun::Stopped) {
            unsigned n = 0;
            if (machine_.RunUntil([&] {
                beforeEnd_ = machine_.LastPC();
                if (++n % kPumpEvery == 0 && machine_.Pump()) DebugAbort = true;
                return DebugAbort || (WatchStop && WatchStop()) ||
                       (breaks_.AtBreakPoint(machine_.PC()) && BreakHere(machine_.PC()));
            }))
                DebugAbort = true;
        }
        if (machine_.LastOpcode() == opEXIT) EndOfProgram = true;
        else updateSource();
    });
}

void TDebugSession::StepInto()
{
    command([this] {
        DebugAbort = false;
        unsigned n = 0;
        if (machine_.RunUntil([&] {
            beforeEnd_ = machine_.LastPC();
            updateSource();
            if (++n % kPumpEvery == 0 && machine_.Pump()) DebugAbort = true;
            if (watching_ && dataBreakHere()) DebugAbort = true;
            return SourceInfo.Line != OldLine || DebugAbort;
        }))
            DebugAbort = true;
        if (machine_.LastOpcode() == opEXIT) EndOfProgram = true;
    });
}

void TDebugSession::stepOverCall(std::uint8_t callOp)
{
    const std::uint8_t ret = callOp == opCAL ? opRET : opRTS;
    int depth = 0;
    unsigned n = 0;
    if (machine_.RunUntil([&] {
        beforeEnd_ = machine_.LastPC();
        updateSource();
        const std::uint8_t op = machine_.LastOpcode();
        if (op == callOp) ++depth;
        else if (op == ret) --depth;
        if (++n % kPumpEvery == 0 && machine_.Pump()) DebugAbort = true;
        if (watching_ && dataBreakHere()) DebugAbort = true;
        return DebugAbort || depth < 1;
    }))
        DebugAbort = true;
    if (machine_.LastOpcode() == opEXIT) EndOfProgram = true;
}

void TDebugSession::StepOver()
{
    command([this] {
        DebugAbort = false;
        const std::int32_t line = SourceInfo.Line;
        while (!DebugAbort && !EndOfProgram && SourceInfo.Line == line) {
            std::uint8_t op = machine_.NextOpcode();
            if (isCall(op)) {
                stepOverCall(op);
                continue;
            }
            // Plain instructions up to a line change, a call or a stop.
            for (;;) {
                executeOne();
                if (EndOfProgram || SourceInfo.Line != line) break;
                if (machine_.Pump()) DebugAbort = true;
                if (DebugAbort) break;
                op = machine_.NextOpcode();
                if (isCall(op)) {
                    stepOverCall(op);
                    break;
                }
            }
        }
        if (!EndOfProgram) updateSource();
    });
}

void TDebugSession::StepOut()
{
    command([this] {
        DebugAbort = false;
        int depth = 0; // calls made since the start, less their returns
        unsigned n = 0;
        if (machine_.RunUntil([&] {
            beforeEnd_ = machine_.LastPC();
            const std::uint8_t op = machine_.LastOpcode();
            if (isCall(op)) ++depth;
            else if (isReturn(op)) --depth;
            if (++n % kPumpEvery == 0 && machine_.Pump()) DebugAbort = true;
            return DebugAbort || depth < 0 || (breaks_.AtBreakPoint(machine_.PC()) && BreakHere(machine_.PC()));
        }))
            DebugAbort = true;
        if (machine_.LastOpcode() == opEXIT) EndOfProgram = true;
        else updateSource();
    });
}

void TDebugSession::I2LStepInto()
{
    command([this] { executeOne(); });
}

void TDebugSession::I2LStepOver()
{
    command([this] {
        DebugAbort = false;
        if (machine_.Pump()) DebugAbort = true;
        if (DebugAbort) return;
        const std::uint8_t op = machine_.NextOpcode();
        if (isCall(op)) {
            stepOverCall(op);
            if (!EndOfProgram) updateSource();
        } else {
            executeOne();
        }
    });
}

void TDebugSession::armDataBreaks()
{
    if (!DataBreaks) return; // the owner's own hooks, if any
    watching_ = DataBreaks->DataBreaksSet();
    if (!watching_) {
        // None set: Run checks nothing after its instructions.
        WatchRanges = nullptr;
        WatchStop = nullptr;
        return;
    }
    DataBreaks->TakeValues();
    WatchRanges = [this](std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges) {
        const bool trappable = dataRanges(trapped_);
        Ranges.insert(Ranges.end(), trapped_.begin(), trapped_.end());
        return trappable;
    };
    WatchStop = [this] { return dataBreakHere(); };
}

bool TDebugSession::dataRanges(std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges) const
{
    Ranges.clear();
    std::vector<std::pair<std::int64_t, std::int64_t>> bytes;
    if (!DataBreaks->TrapRanges(bytes)) return false;
    for (const auto& r : bytes) {
        if (r.first < 0 || r.second > INT32_MAX) return false;
        Ranges.emplace_back(static_cast<std::uint32_t>(r.first), static_cast<std::uint32_t>(r.second));
    }
    return true;
}

bool TDebugSession::dataRangesMoved() const
{
    // A store that changed no watched value may still have moved one (a
    // block address, a new block): only then are the traps set again.
    if (!watching_) return false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> now;
    return !dataRanges(now) || now != trapped_;
}

bool TDebugSession::dataBreakHere()
{
    const std::size_t before = dataHits_.size();
    if (!DataBreaks->ValuesChanged(dataHits_)) return false;
    // The value changed at the instruction just executed: its line is the
    // one that wrote it.
    TSourceInfo at;
    const std::int32_t writer = machine_.LastPC();
    if (!PCToSource || !PCToSource(writer, at)) at = SourceInfo;
    for (std::size_t k = before; k < dataHits_.size(); ++k) {
        dataHits_[k].WriterPC = writer;
        dataHits_[k].At = at;
    }
    return true;
}

} // namespace atov
