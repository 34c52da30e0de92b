#pragma once
// Runs loaded code with code traps (stop before an index) and write traps
// (stop after a store into a byte range) on one engine, and records the
// machine at every stop: where, why, and a digest of everything the
// reference engine would show there (registers, stack, display, heap, image).
// The reference engine is the oracle: an observer stops it before each
// instruction at a trap (the first one after a code stop runs: it is the
// one stopped at) and after each instruction that wrote into a range. The
// fast engine stops by itself; after a code stop the harness runs that one
// instruction on the reference engine, as a debugger does, and goes on fast.
// Used by the engine tests, the whole-program differential tests and the
// differential fuzz target.
#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Probes.h"
#include "runtime/tests/EngineRun.h"

namespace atov::test {

struct TrapStopRecord {
    TTrapKind kind = TTrapKind::None;
    std::uint32_t at = 0;
    std::int32_t progCntr = 0;
    std::int32_t lastPC = 0;
    std::uint8_t opCode = 0;
    std::uint32_t loopCount = 0;
    std::uint32_t sliceLeft = 0;
    std::int32_t heapPtr = 0;
    std::uint64_t imageHash = 0;
    std::uint64_t stackHash = 0;
    std::int32_t stackPtr = 0;
    std::array<std::int32_t, 8> display{};

    bool operator==(const TrapStopRecord&) const = default;
    std::string describe() const
    {
        std::ostringstream o;
        o << (kind == TTrapKind::Code ? "code" : kind == TTrapKind::Write ? "write" : "none") << " at " << at
          << " ProgCntr " << progCntr << " LastPC " << lastPC << " OpCode " << int(opCode) << " count " << loopCount
          << " slice " << sliceLeft << " HeapPtr " << heapPtr << " image " << std::hex << imageHash << " stack "
          << stackHash << std::dec << "/" << stackPtr << " display";
        for (auto d : display)
            o << " " << d;
        return o.str();
    }
};

struct TrapRunResult {
    std::vector<TrapStopRecord> stops;
    EngineOutcome end;
};

struct TrapPlan {
    std::set<std::uint32_t> code;                                 // stop before these indexes
    std::vector<std::pair<std::uint32_t, std::uint32_t>> writes; // stop after a store into [lo, hi)
    std::set<std::uint32_t> codeLater;                            // added at the first stop
    std::size_t maxStops = 200;
};

// `base`: the instruction count when the run started.
inline TrapStopRecord RecordStop(const Machine& M, TTrapKind kind, std::uint32_t at, std::uint32_t base)
{
    TrapStopRecord r;
    r.kind = kind;
    r.at = at;
    r.progCntr = M.Store.ProgCntr;
    r.lastPC = M.LastPC;
    r.opCode = M.OpCode;
    r.loopCount = M.LoopCount - base;
    r.sliceLeft = M.SliceLeft;
    r.heapPtr = M.Store.HeapPtr;
    r.imageHash = HashBytes(M.Store.ProgData.Code);
    std::uint64_t h = 1469598103934665603ull;
    for (std::int32_t i = 0; i < M.StackPtr; ++i) {
        const TStackInfo& it = M.Stack[static_cast<std::size_t>(i)];
        h = (h ^ static_cast<std::uint32_t>(it.Item)) * 1099511628211ull;
        h = (h ^ (it.SubCall ? 1u : 0u)) * 1099511628211ull;
    }
    r.stackHash = h;
    r.stackPtr = M.StackPtr;
    r.display = M.Display;
    return r;
}

namespace trap_detail {

struct Stopped {};

// The reference engine's stops.
class TrapObserver : public ExecutionObserver {
public:
    TrapObserver(Machine& M, const std::set<std::uint32_t>& code) : M_(M), code_(code) {}
    void beforeInstruction(std::int32_t pc) override
    {
        if (M_.Store.WriteTrapHit) {
            M_.Store.WriteTrapHit = false;
            kind = TTrapKind::Write;
            at = static_cast<std::uint32_t>(M_.LastPC);
            throw Stopped{};
        }
        if (skip) {
            skip = false;
            return;
        }
        if (code_.count(static_cast<std::uint32_t>(pc))) {
            kind = TTrapKind::Code;
            at = static_cast<std::uint32_t>(pc);
            throw Stopped{};
        }
    }
    Machine& M_;
    const std::set<std::uint32_t>& code_;
    bool skip = false;
    TTrapKind kind = TTrapKind::None;
    std::uint32_t at = 0;
};

} // namespace trap_detail

// Runs `text` on `engine` with the traps of `plan`; `afterInit` as for
// RunOnEngine. The end is recorded as RunOnEngine records it.
inline TrapRunResult RunWithTraps(Machine& M, TEngine engine, const std::string& text, const TrapPlan& plan,
                                  const std::function<void()>& afterInit = {}, TConsoleWindow* console = nullptr)
{
    TrapRunResult res;
    const std::uint32_t base = M.LoopCount;
    std::set<std::uint32_t> code = plan.code;
    bool later = false;
    auto addLater = [&] {
        if (later)
            return;
        later = true;
        for (std::uint32_t at : plan.codeLater) {
            code.insert(at);
            if (engine != TEngine::Reference)
                SetProbe(M, at, ProbeStop);
        }
    };
    auto setup = [&] {
        if (afterInit)
            afterInit();
        for (std::uint32_t at : code)
            if (engine != TEngine::Reference)
                SetProbe(M, at, ProbeStop);
        SetWriteTraps(M, plan.writes);
    };
    res.end = RunOnEngine(
        M, engine, text, setup, 100, console,
        [&](TEngine e) -> bool {
            if (e == TEngine::Reference) {
                trap_detail::TrapObserver obs(M, code);
                AttachObserver(M, &obs);
                struct Detach {
                    Machine& M;
                    ~Detach() { AttachObserver(M, nullptr); }
                } detach{M};
                for (;;) {
                    try {
                        return InterpretLoop(M, false);
                    } catch (const trap_detail::Stopped&) {
                        res.stops.push_back(RecordStop(M, obs.kind, obs.at, base));
                        if (res.stops.size() >= plan.maxStops)
                            return false;
                        obs.skip = obs.kind == TTrapKind::Code;
                        obs.kind = TTrapKind::None;
                        addLater();
                    }
                }
            }
            for (;;) {
                const bool brk = FastInterpretLoop(M);
                const TTrapStop t = LastTrap(M);
                if (t.Kind == TTrapKind::None)
                    return brk;
                res.stops.push_back(RecordStop(M, t.Kind, t.At, base));
                if (res.stops.size() >= plan.maxStops)
                    return false;
                addLater();
                if (t.Kind != TTrapKind::Code)
                    continue;
                // The instruction stopped at runs on the reference engine.
                M.Store.WriteTrapHit = false;
                if (InterpretLoop(M, true))
                    return true;
                if (M.OpCode == opEXIT)
                    return false;
                // A stop request seen where the step ended a time slice.
                if (M.SliceLeft == (M.TimeSlice ? M.TimeSlice : 1) &&
                    (currentPump().stopRequested() || currentPump().applicationClosing()))
                    return false;
                if (M.Store.WriteTrapHit) {
                    M.Store.WriteTrapHit = false;
                    res.stops.push_back(RecordStop(M, TTrapKind::Write, static_cast<std::uint32_t>(M.LastPC), base));
                    if (res.stops.size() >= plan.maxStops)
                        return false;
                }
            }
        });
    ClearProbes(M, 0xFF);
    ClearWriteTraps(M);
    M.Store.WriteTrapHit = false;
    return res;
}

// The image indexes where the code's instructions start, read in a row from
// the first (bytes that are no instruction count as one-byte ones).
inline std::vector<std::uint32_t> InstructionStarts(const std::string& text)
{
    Machine m;
    std::vector<std::uint32_t> starts;
    if (!LoadI2LCode(m, text, m.Store.ProgData))
        return starts;
    SetProgramCode(m, m.Store);
    const TCodeArray& code = m.Store.ProgData.Code;
    const std::uint32_t end = static_cast<std::uint32_t>(m.Store.LocalLow);
    for (std::uint32_t i = 1; i < end && i < code.size();) {
        starts.push_back(i);
        const std::uint8_t op = code[i];
        const TOpcodeInfo& info = OpcodeInfo(op);
        i += op >= opGLOB || !info.Legal ? 1u : static_cast<std::uint32_t>(info.Bytes);
    }
    return starts;
}

} // namespace atov::test
