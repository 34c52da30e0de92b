#include "debugger/RuntimeMachine.h"

#include "platform/EventPump.h"
#include "runtime/FastEngine.h"
#include "runtime/LineCounts.h"
#include "runtime/Probes.h"
#include "runtime/Runtime.h"

#include <set>

namespace atov {

TRuntimeMachine::TRuntimeMachine(Machine& M, TConsoleWindow* Console) : m_(M), console_(Console) {}

TRuntimeMachine::~TRuntimeMachine() { Finalize(); }

bool TRuntimeMachine::Load(const ProgramImage& Image, std::string& Error)
{
    Finalize();
    clearTraps();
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
    clearTraps();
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
    // A profile stops at no trap a debugger may have left.
    clearTraps();
    AttachLineCounts(m_, &Lines);
    executed_ = true;
    // The break byte ends one engine call with true: the run goes on. A
    // call that returns false without a stop request ran the end instruction.
    while (FastInterpretLoop(m_)) {
    }
    return !m_.StopProgram;
}

void TRuntimeMachine::RequestStop() { m_.StopProgram = true; }

void TRuntimeMachine::clearTraps()
{
    ClearProbes(m_, ProbeStop);
    ClearWriteTraps(m_);
}

bool TRuntimeMachine::SetTraps(const std::vector<std::int32_t>& Code,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Writes)
{
    if (!live_ || !m_.Program || !m_.FastEngineSelected()) return false;
    const TI2LDataBlock& p = *m_.Program;
    bool same = p.WriteTraps.size() == Writes.size();
    for (std::size_t i = 0; same && i < Writes.size(); ++i)
        same = p.WriteTraps[i].Lo == Writes[i].first && p.WriteTraps[i].Hi == Writes[i].second;
    if (!same && !SetWriteTraps(m_, Writes)) return false;
    // Only the traps that changed: each change drops some translation.
    const std::set<std::uint32_t> want(Code.begin(), Code.end());
    std::vector<std::uint32_t> gone;
    for (const auto& [at, bits] : m_.Probes)
        if ((bits & ProbeStop) && !want.count(at)) gone.push_back(at);
    for (std::uint32_t at : gone) SetProbe(m_, at, static_cast<std::uint8_t>(ProbeAt(m_, at) & ~ProbeStop));
    for (std::uint32_t at : want)
        if (!(ProbeAt(m_, at) & ProbeStop)) SetProbe(m_, at, static_cast<std::uint8_t>(ProbeAt(m_, at) | ProbeStop));
    return true;
}

namespace {

// The pump while the fast engine runs for the debugger: the window system's
// own, and after each of its looks the debugger's, which may end the run
// (at the engine's next stop test, as the program's own Stop would).
class TrapRunPump : public EventPump {
public:
    TrapRunPump(EventPump& inner, Machine& M, const std::function<bool()>& atPump)
        : inner_(inner), m_(M), atPump_(atPump)
    {
    }
    void processEvents() override
    {
        inner_.processEvents();
        check();
    }
    void sleepMs(int ms) override
    {
        inner_.sleepMs(ms);
        check();
    }
    bool stopRequested() const override { return inner_.stopRequested(); }
    bool applicationClosing() const override { return inner_.applicationClosing(); }

private:
    void check()
    {
        if (atPump_ && atPump_()) m_.StopProgram = true;
    }
    EventPump& inner_;
    Machine& m_;
    const std::function<bool()>& atPump_;
};

} // namespace

TDebugMachine::TFastStop TRuntimeMachine::RunFast(const std::function<bool()>& AtPump)
{
    TrapRunPump pump(currentPump(), m_, AtPump);
    ScopedPump scoped(pump);
    executed_ = true;
    // An error's flags show as after a single step.
    struct KeepFlags {
        Machine& M;
        explicit KeepFlags(Machine& m) : M(m) { M.KeepFloatFlags = true; }
        ~KeepFlags() { M.KeepFloatFlags = false; }
    } keep{m_};
    // The break byte ends one engine call with true: the run goes on.
    while (FastInterpretLoop(m_)) {
    }
    // The flags of the instruction before are not known here.
    m_.CapturedFloatFlags = 0;
    switch (LastTrap(m_).Kind) {
    case TTrapKind::Code: return TFastStop::Trap;
    case TTrapKind::Write: return TFastStop::Write;
    case TTrapKind::None: break;
    }
    return m_.StopProgram ? TFastStop::Interrupted : TFastStop::End;
}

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

TCodeArray* TRuntimeMachine::Image() { return live_ ? &m_.Store.ProgData.Code : nullptr; }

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
