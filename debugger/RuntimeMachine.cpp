#include "debugger/RuntimeMachine.h"

#include "platform/EventPump.h"
#include "runtime/FastEngine.h"
#include "runtime/LineCounts.h"
#include "runtime/Runtime.h"

namespace atov {

TRuntimeMachine::TRuntimeMachine(Machine& M, TConsoleWindow* Console) : m_(M), console_(Console) {}

TRuntimeMachine::~TRuntimeMachine() { Finalize(); }

bool TRuntimeMachine::Load(const ProgramImage& Image, std::string& Error)
{
    Finalize();
    try {
        if (!LoadImage(m_, Image, m_.Store.ProgData)) {
            Error = "No Program";
            return false;
        }
        SetProgramCode(m_, m_.Store);
    } catch (const std::exception& e) {
        Error = e.what();
        return false;
    }
    return true;
}

void TRuntimeMachine::Initialize()
{
    InitializeInterpreter(m_, console_);
    live_ = true;
    executed_ = false;
}

void TRuntimeMachine::Finalize()
{
    if (!live_) return;
    live_ = false;
    try {
        FinalizeInterpreter(m_);
    } catch (const std::exception&) {
        // A failure closing the program's files is not the debugger's to show.
    }
}

void TRuntimeMachine::ExecuteOne()
{
    executed_ = true;
    InterpretLoop(m_, true);
}

namespace {

// Thrown by the check to leave the engine before the next instruction runs.
struct StopBeforeNext {};

class CheckEachInstruction : public ExecutionObserver {
public:
    explicit CheckEachInstruction(const std::function<bool()>& stop) : stop_(stop) {}
    void beforeInstruction(std::int32_t) override
    {
        // The first instruction always runs; each later one is preceded by
        // the check after the one before it.
        if (first_) {
            first_ = false;
            return;
        }
        if (stop_()) throw StopBeforeNext{};
    }

private:
    const std::function<bool()>& stop_;
    bool first_ = true;
};

} // namespace

bool TRuntimeMachine::RunUntil(const std::function<bool()>& Stop)
{
    CheckEachInstruction check(Stop);
    ExecutionObserver* previous = AttachedObserver(m_);
    AttachObserver(m_, &check);
    executed_ = true;
    bool interrupted = false;
    try {
        // The break byte ends one engine call with true: the run goes on.
        while (InterpretLoop(m_, false)) {
        }
        // Not the end instruction: a stop request or Stop ended the call.
        interrupted = m_.OpCode != opEXIT;
    } catch (const StopBeforeNext&) {
    } catch (...) {
        AttachObserver(m_, previous);
        throw;
    }
    AttachObserver(m_, previous);
    return interrupted;
}

bool TRuntimeMachine::CountsLines() const { return m_.FastEngineSelected(); }

bool TRuntimeMachine::RunCountingLines(LineCounts& Lines)
{
    struct Detach {
        Machine& m;
        ~Detach() { AttachLineCounts(m, nullptr); }
    } detach{m_};
    AttachLineCounts(m_, &Lines);
    executed_ = true;
    // The break byte ends one engine call with true: the run goes on. A
    // call that returns false without a stop request ran the end instruction.
    while (FastInterpretLoop(m_)) {
    }
    return !m_.StopProgram;
}

void TRuntimeMachine::RequestStop() { m_.StopProgram = true; }

std::int32_t TRuntimeMachine::PC() const { return m_.Store.ProgCntr; }

std::int32_t TRuntimeMachine::LastPC() const { return m_.LastPC; }

std::uint8_t TRuntimeMachine::LastOpcode() const { return executed_ ? m_.OpCode : 255; }

std::uint8_t TRuntimeMachine::NextOpcode() const
{
    const std::int32_t pc = m_.Store.ProgCntr;
    return m_.Store.RangeCheck(pc) ? m_.Store.ProgData.Code[static_cast<std::size_t>(pc)] : 0;
}

bool TRuntimeMachine::Pump()
{
    EventPump& p = currentPump();
    p.processEvents();
    return p.stopRequested() || p.applicationClosing();
}

std::vector<std::int32_t> TRuntimeMachine::Stack() const
{
    std::vector<std::int32_t> s;
    const std::int32_t n = std::min<std::int32_t>(m_.StackPtr, static_cast<std::int32_t>(m_.Stack.size()));
    s.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (std::int32_t i = 0; i < n; ++i) s.push_back(m_.Stack[static_cast<std::size_t>(i)].Item);
    return s;
}

std::array<std::int32_t, 8> TRuntimeMachine::Display() const
{
    std::array<std::int32_t, 8> d{};
    for (std::size_t i = 0; i < d.size() && i < m_.Display.size(); ++i) d[i] = m_.Display[i];
    return d;
}

std::vector<std::uint8_t>* TRuntimeMachine::Image() { return live_ ? &m_.Store.ProgData.Code : nullptr; }

std::int32_t TRuntimeMachine::HeapPtr() const { return m_.Store.HeapPtr; }
std::int32_t TRuntimeMachine::HeapLow() const { return m_.Store.HeapLow; }
std::int32_t TRuntimeMachine::LocalLow() const { return m_.Store.LocalLow; }

TFpuFlags TRuntimeMachine::FloatFlags() const
{
    const std::uint16_t f = live_ && executed_ ? LastFloatFlags(m_) : 0;
    TFpuFlags flags;
    flags.IE = (f & FloatIE) != 0;
    flags.DE = (f & FloatDE) != 0;
    flags.ZE = (f & FloatZE) != 0;
    flags.OE = (f & FloatOE) != 0;
    flags.UE = (f & FloatUE) != 0;
    flags.PE = (f & FloatPE) != 0;
    return flags;
}

std::uint32_t TRuntimeMachine::InstructionCount() const { return m_.LoopCount; }

bool TRuntimeMachine::MSBStrings() const { return m_.UseMSBStrings; }

bool TRuntimeMachine::Loaded() const { return m_.Store.ProgData.Loaded; }

TI2LDataBlock& TRuntimeMachine::Store() { return m_.Store; }

TMemoryManager& TRuntimeMachine::Segments() { return m_.Mem; }

} // namespace atov
