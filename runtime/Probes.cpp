// Probes and write traps (Probes.h): the machine's set, and what a change
// of it drops from the fast engine's translation.
#include "runtime/Probes.h"

#include <cstddef>
#include <cstdint>

#include "runtime/FastEngineInternal.h"

namespace atov {

namespace fast {

void dropThreaded(FastState& F)
{
    for (std::uint32_t k = 0; k < F.End; ++k)
        if (F.Tab[k].op != H_JIT)
            F.Tab[k] = Insn{};
}

void dropAroundProbe(FastState& F, std::uint32_t at)
{
    if (F.JitOn) {
        F.JitStarts.clear();
        jit::DropAt(*F.Jit, at, F.JitStarts);
        for (std::uint32_t k : F.JitStarts)
            if (F.Tab[k].op == H_JIT)
                F.Tab[k] = Insn{};
    }
    // The entries covering `at` or the byte before it (an entry ending at a
    // stop probe ends with an instruction of its own).
    const std::uint32_t lo = at > 0 ? at - 1 : 0;
    const std::uint32_t from = lo >= MaxSpan ? lo - MaxSpan : 0;
    for (std::uint32_t k = from; k <= at && k < F.End; ++k) {
        Insn& e = F.Tab[k];
        if (e.op != H_DECODE && e.op != H_JIT && k + e.len > lo)
            e = Insn{};
    }
}

void applyProbes(Machine& M, FastState& F)
{
    std::vector<std::uint32_t> pending;
    pending.swap(F.PendingProbes);
    if (F.Tab.empty())
        return;
    for (std::uint32_t at : pending) {
        const std::uint8_t bits = ProbeAt(M, at);
        if (at >= F.End || F.Probe[at] == bits)
            continue;
        const bool wasStop = (F.Probe[at] & ProbeStop) != 0;
        const bool isStop = (bits & ProbeStop) != 0;
        F.Probe[at] = bits;
        if (wasStop != isStop) {
            const bool hadAny = F.StopProbes != 0;
            F.StopProbes = isStop ? F.StopProbes + 1 : F.StopProbes - 1;
            // The first stop probe or the last one changes how every
            // transfer of control is translated.
            if (hadAny != (F.StopProbes != 0))
                dropThreaded(F);
        }
        dropAroundProbe(F, at);
    }
}

} // namespace fast

using namespace fast;

void SetProbe(Machine& M, std::uint32_t At, std::uint8_t Bits)
{
    if (Bits)
        M.Probes[At] = Bits;
    else
        M.Probes.erase(At);
    // The translation (if any) takes the change when a run starts or at the
    // next pump point of a run in progress.
    if (M.Engine)
        fastState(M).PendingProbes.push_back(At);
}

std::uint8_t ProbeAt(const Machine& M, std::uint32_t At)
{
    const auto it = M.Probes.find(At);
    return it == M.Probes.end() ? 0 : it->second;
}

void ClearProbes(Machine& M, std::uint8_t Bits)
{
    std::vector<std::pair<std::uint32_t, std::uint8_t>> changed;
    for (const auto& [at, bits] : M.Probes)
        if (bits & Bits)
            changed.emplace_back(at, static_cast<std::uint8_t>(bits & ~Bits));
    for (const auto& [at, bits] : changed)
        SetProbe(M, at, bits);
}

bool SetWriteTraps(Machine& M, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Ranges)
{
    if (!M.Program)
        return false;
    TI2LDataBlock& p = *M.Program;
    std::vector<TI2LDataBlock::TRange> rs;
    std::uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (const auto& [a, b] : Ranges) {
        if (a >= b)
            continue;
        if (!p.RangeCheck(a, std::int64_t{b} - a))
            return false;
        rs.push_back({a, b});
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
    }
    p.WriteTraps = std::move(rs);
    p.TrapLo = p.WriteTraps.empty() ? 0 : lo;
    p.TrapHi = p.WriteTraps.empty() ? 0 : hi;
    // The fast engine translates afresh when it starts and finds write traps
    // set where it had none, or the other way round.
    return true;
}

void ClearWriteTraps(Machine& M) { SetWriteTraps(M, {}); }

} // namespace atov
