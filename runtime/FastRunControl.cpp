// The fast engine's run control around its handler loop: the machine's
// translation state, native code's context and its calls of intrinsics, the
// evaluation stack's growth, and forgetting a translation. See
// FastEngineInternal.h.
#include "runtime/FastEngineInternal.h"

#include "platform/Errors.h"
#include "runtime/EngineCore.h"
#include "runtime/FastEngine.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"

namespace atov {

namespace fast {

FastState& fastState(Machine& M)
{
    if (!M.Engine)
        M.Engine = std::make_unique<FastState>();
    // Only this engine creates the machine's Engine part.
    return static_cast<FastState&>(*M.Engine);
}

// The machine into the native code's context.
void fillJitCtx(Machine& M, const FastState& F, jit::Ctx& c, TI2LDataBlock& p)
{
    const std::uint32_t msize = static_cast<std::uint32_t>(p.ProgData.Code.size());
    if (c.mem != p.ProgData.Code.data() || c.msize != msize) [[unlikely]] {
        c.mem = p.ProgData.Code.data();
        c.msize = msize;
        c.rlim1 = msize - 1;
        c.rlim4 = msize - 4;
        c.rlim8 = msize - 8;
        c.wlim1 = msize - F.End - 1;
        c.wlim4 = msize - F.End - 4;
        c.wlim8 = msize - F.End - 8;
    }
    c.sb = M.Stack.data();
    c.slim = c.sb + M.StackSize;
    c.s = c.sb + M.StackPtr;
    c.left = M.SliceLeft;
    c.lcEnd = M.LoopCount + M.SliceLeft;
    c.heapPtr = p.HeapPtr;
    c.heapLimit = p.FHeapLimit;
}

// CML from native code: what the CML handler and the step after it do.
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
    return M.StopProgram || p.CodeDirty() || p.ProgCntr != static_cast<std::int32_t>(pc + 2) ? 1 : 0;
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
} // namespace fast

using namespace fast;

void DiscardTranslation(Machine& M)
{
    // Nothing translated yet: nothing to drop.
    if (!M.Engine)
        return;
    FastState& F = fastState(M);
    if (F.Image)
        F.Image->WatchEnd = 0;
    F.Image = nullptr;
    F.End = 0;
    F.JitOn = false;
    jit::Reset(*F.Jit, 0);
    std::vector<Insn>().swap(F.Tab);
    std::vector<std::uint8_t>().swap(F.Covered);
    std::vector<std::uint8_t>().swap(F.Visits);
}
} // namespace atov
