// The fast engine's run control outside its handler loop: intrinsic calls
// from native code (with the time slice that follows them), which intrinsics
// native code runs itself, and the growth
// of the evaluation stack. The loop itself (entry, the fallback to the
// reference step, time slices and stops between handlers) is FastEngine.cpp.
#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <exception>
#include <iterator>
#include <new>
#include <string>

#include "isa/IntrinsicPaths.h"
#include "isa/Opcodes.h"
#include "runtime/EngineCore.h"
#include "runtime/FastEngineInternal.h"
#include "runtime/RuntimeHooks.h"

namespace atov::fast {

int jitIntrinsic(jit::Ctx* c, std::uint32_t n, std::uint32_t pc)
{
    Machine& M = *c->machine;
    FastState& F = fastState(M);
    TI2LDataBlock& p = *M.Program;
    try {
        M.StackPtr = static_cast<std::int32_t>(c->s - M.Stack.data());
        // The block counted the CML already; it is counted after the call.
        M.SliceLeft = static_cast<std::uint32_t>(c->left + 1);
        M.LoopCount = c->lcEnd - M.SliceLeft;
        p.HeapPtr = c->heapPtr;
        std::copy(std::begin(c->D), std::end(c->D), M.Display.begin());
        M.Remainder = c->remainder;
        M.LastPC = static_cast<std::int32_t>(pc);
        M.OpCode = opCML;
        p.ProgCntr = static_cast<std::int32_t>(pc + 2);
        const RuntimeLibraryHooks& h = runtimeLibraryHooks();
        if (h.callIntrinsic)
            h.callIntrinsic(M, static_cast<int>(n));
        else
            M.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
        // The status flags the intrinsic left are cleared when native code
        // is left: nothing reads them before (native code checks results,
        // intrinsics that read them clear them first).
        ++M.LoopCount;
        if (--M.SliceLeft == 0) {
            M.SliceLeft = M.TimeSlice ? M.TimeSlice : 1;
            TimeSliceYield(M);
        }
    } catch (...) {
        F.JitError = std::current_exception();
        return 1;
    }
    fillJitCtx(M, F, *c, p);
    return M.StopProgram || p.CodeDirty() || p.WriteTrapHit || !F.PendingProbes.empty() ||
                   F.WriteChecked != !p.WriteTraps.empty() || p.ProgCntr != static_cast<std::int32_t>(pc + 2) ? 1 : 0;
}

void directIntrinsics(jit::Ctx& c)
{
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    for (std::uint64_t& w : c.direct)
        w = 0;
    c.point = h.pointDirect;
    c.output = h.outputDirect;
    if (!h.directIntrinsic)
        return;
    for (const TIntrinsicPath& p : IntrinsicPaths) {
        if ((p.Form == TIntrinsicForm::Point && !c.point) || (p.Form == TIntrinsicForm::Output && !c.output))
            continue;
        if (h.directIntrinsic(p.Num))
            c.direct[p.Num >> 6] |= std::uint64_t{1} << (p.Num & 63);
    }
}

bool growStack(Machine& M, std::int64_t need)
{
    std::int64_t n = M.StackSize;
    while (n < need && n < M.MaxStackSize)
        n = n + (n / 2 > 0 ? n / 2 : 1);
    if (n > M.MaxStackSize)
        n = M.MaxStackSize;
    if (n < need)
        return false;
    try {
        M.Stack.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    M.StackSize = static_cast<std::int32_t>(n);
    return true;
}

} // namespace atov::fast
