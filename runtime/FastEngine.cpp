// The fast engine. See FastEngine.h for what it promises.
//
// Layout: the translation (FastState, the machine's Engine part) holds one
// entry per image index below End (the end slot and the loaded code) plus one
// sentinel. An entry is decoded the first time control reaches its index.
// Handlers keep the machine in locals: the program counter, the stack
// pointer into the machine's stack, the image base and size, and the
// instruction count. They write them back (sync) before anything that
// can look at them: a reference step, the event pump, leaving the loop.
//
// The rule every handler keeps: check first, then change state. When a check
// fails, nothing has been changed yet and the handler "bails": the first
// instruction of the entry runs through ReferenceStep, which raises exactly
// the reference's error or takes its fallback, and execution continues at
// the entry of whatever address that leaves. A fused entry contains at most
// one write to the image, and it is its last effect.
//
// The instructions it decodes and the handlers it has come from the
// instruction table (isa/InstructionSet.h); what the handlers compute, from
// isa/OpSemantics.h; the fused forms, from kFusedForms (FastTranslation.cpp).
//
// Files: this one is the handler loop (entry, dispatch, the handlers that
// leave it for the reference step, an intrinsic or native code); the
// handlers themselves are FastHandlers.inc and FastFusedHandlers.inc,
// included into the loop so that the compiler sees it whole; the
// translation is FastTranslation.cpp, the bridge to native code and stack
// growth FastRunControl.cpp, their shared types FastEngineInternal.h.
// The loop stays one function in one file: split across files, its
// handlers ran 2 to 3 % more instructions. What it keeps in registers is
// chosen with care (see the frame slots below); measure with callgrind
// before and after a change here.
#include "runtime/FastEngine.h"

#include <algorithm>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "runtime/EngineCore.h"
#include "runtime/FastEngineInternal.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "runtime/Jit.h"
#include "runtime/Probes.h"
#include "isa/Decode.h"
#include "isa/OpSemantics.h"
#include "isa/Opcodes.h"
#include "runtime/RunSupport.h"
#include "runtime/RuntimeHooks.h"

#if defined(__GNUC__) || defined(__clang__)
#define ATOV_THREADED 1
#else
#define ATOV_THREADED 0
#endif

namespace atov {

using namespace fast;

namespace {

// A plain item (not a return address) in one store.
inline void putItem(TStackInfo* at, std::int32_t v)
{
    static_assert(sizeof(TStackInfo) == 8 && offsetof(TStackInfo, SubCall) == 4);
    const std::uint64_t u = static_cast<std::uint32_t>(v);
    std::memcpy(static_cast<void*>(at), &u, 8);
}

inline double mkDouble(std::int32_t lo, std::int32_t hi)
{
    const std::uint64_t u = (std::uint64_t{static_cast<std::uint32_t>(hi)} << 32) | static_cast<std::uint32_t>(lo);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

inline void splitDouble(double d, std::int32_t& lo, std::int32_t& hi)
{
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    lo = static_cast<std::int32_t>(static_cast<std::uint32_t>(u));
    hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32));
}

// The fused handlers name their operation by its place in a group of the
// table (0 for FADD or EQ and so on); what it computes is the one definition.
// A real result that may have raised a status flag the reference reports is
// left to the reference.
inline bool realOk(int kind, double x, double y, double r) { return sem::ArithClean(opFADD + kind, x, y, r); }
inline double realOp(int kind, double x, double y) { return sem::Arith(opFADD + kind, x, y); }
inline bool realCmp(int kind, double x, double y) { return sem::CompareReal(opFEQ + kind, x, y); }
inline bool intCmp(int kind, std::int32_t a, std::int32_t b) { return sem::Compare(opEQ + kind, a, b); }
inline std::int32_t wadd(std::int32_t a, std::int32_t b) { return sem::Add(a, b); }
inline std::int32_t wmul(std::int32_t a, std::int32_t b) { return sem::Mul(a, b); }

} // namespace

namespace {

// The translation fits the image and the machine's engine choice and write
// traps (else it is made afresh), with the probe changes applied.
void prepareTranslation(Machine& M, FastState& F, TI2LDataBlock& p)
{
    if (F.Image != &p || F.End != static_cast<std::uint32_t>(p.LocalLow) || F.Tab.empty() ||
        F.JitOn != (M.EngineChoice == TEngine::Fast && jit::Available()) || F.WriteChecked != !p.WriteTraps.empty() ||
        F.CountedBy != F.Lines)
        translate(M, F, p);
    if (!F.PendingProbes.empty())
        applyProbes(M, F);
    if (p.CodeDirty())
        applyDirty(F, p);
}

// Runs the translation; sets Restart in the translation when it returned
// only to be prepared again (probes or write traps changed at a pump point).
bool runTranslated(Machine& M)
{
    TI2LDataBlock& p0 = *M.Program;
    FastState& F0 = fastState(M);
    // The code's end does not change while the translation is run.
    const std::uint32_t codeEnd = F0.End;
    // The image and the translation are reached on the handlers' rare paths
    // only: read from the frame where they are used, so that they take no
    // register from what the handlers use on every instruction (the loop
    // needs them all; the display is reached through M, which keeps one).
    TI2LDataBlock* const volatile imageSlot = &p0;
    FastState* const volatile engineSlot = &F0;
    auto image = [&]() -> TI2LDataBlock& { return *imageSlot; };
    auto engine = [&]() -> FastState& { return *engineSlot; };
    ClearFloatingPoint();
    M.StopProgram = false;

    // The machine in locals.
    std::uint32_t pc = static_cast<std::uint32_t>(image().ProgCntr);
    // Instructions left before the next yield to the event pump; the
    // instruction count is lcEnd - left.
    std::int64_t left = M.SliceLeft;
    std::uint32_t lcEnd = M.LoopCount + M.SliceLeft;
    std::uint8_t* mem = nullptr;
    std::uint32_t msize = 0;
    TStackInfo* sb = nullptr; // stack bottom
    TStackInfo* s = nullptr;  // next free item
    TStackInfo* slim = nullptr;
    const Insn* tab = engine().Tab.data();
    const Insn* ins = nullptr;
    jit::Ctx jctx;
    jctx.callIntrinsic = jitIntrinsic;
    jctx.machine = &M;
    directIntrinsics(jctx);
    jit::Prepare(*engine().Jit, jctx);

#define reload()                                                          \
    do {                                                                  \
        auto& code_ = image().ProgData.Code;                              \
        mem = code_.data();                                               \
        msize = static_cast<std::uint32_t>(code_.size());                 \
        sb = M.Stack.data();                                              \
        s = sb + M.StackPtr;                                              \
        slim = sb + M.StackSize;                                          \
        tab = engine().Tab.data();                                        \
    } while (0)
#define sync()                                                       \
    do {                                                             \
        M.StackPtr = static_cast<std::int32_t>(s - sb);              \
        M.LoopCount = lcEnd - static_cast<std::uint32_t>(left);      \
        M.SliceLeft = static_cast<std::uint32_t>(left);              \
        image().ProgCntr = static_cast<std::int32_t>(pc);            \
    } while (0)
    reload();

#if ATOV_THREADED
    static const void* const kLabels[] = {
#define X(n) &&L_##n,
        ATOV_HANDLERS
#undef X
    };
#define CASE(n) L_##n:
#define DISPATCH()                       \
    do {                                 \
        ins = &tab[pc];                  \
        if (left <= ins->n) [[unlikely]] \
            goto ref;                    \
        goto *kLabels[ins->op];          \
    } while (0)
#else
#define CASE(n) case H_##n:
#define DISPATCH() goto dispatch
#endif
// Runs the entry `ins` points to, one kept outside the table.
#if ATOV_THREADED
#define RUN_ENTRY()                      \
    do {                                 \
        if (left <= ins->n) [[unlikely]] \
            goto ref;                    \
        goto *kLabels[ins->op];          \
    } while (0)
#else
#define RUN_ENTRY() goto run_once
#endif
// Dispatch after a jump, call or return whose target may lie past the code.
#define DISPATCH_CHECKED()          \
    do {                            \
        if (pc >= codeEnd)          \
            goto ref;               \
        DISPATCH();                 \
    } while (0)
#define BAIL() goto ref
// A real result that may have set a status flag: the flags were clear when
// the entry began, so clearing them again leaves the reference step that
// follows (which may be an earlier instruction of the entry) to see only its own.
#define BAIL_REAL()                               \
    do {                                          \
        std::feclearexcept(FE_ALL_EXCEPT);        \
        goto ref;                                 \
    } while (0)
#define NEED(k)                                    \
    do {                                           \
        if (slim - s < (k)) [[unlikely]] {         \
            sync();                                \
            if (!growStack(M, (s - sb) + (k)))     \
                goto ref;                          \
            reload();                              \
        }                                          \
    } while (0)
#define HAVE(k)                           \
    do {                                  \
        if (s - sb < (k)) [[unlikely]]    \
            goto ref;                     \
    } while (0)
#define PUSH(v)                           \
    do {                                  \
        putItem(s, (v));                  \
        ++s;                              \
    } while (0)
#define VADDR(lvl, off) static_cast<std::uint32_t>(wadd(M.Display[(lvl)], (off)))
#define OK4(ad) ((ad) <= msize - 4)
#define OK8(ad) ((ad) <= msize - 8)
#define RD4(ad) wordAt(mem, (ad))
#define WR4(ad, v)                                 \
    do {                                           \
        const std::int32_t v_ = (v);               \
        std::memcpy(mem + (ad), &v_, 4);           \
    } while (0)
#define RDD(ad) mkDouble(wordAt(mem, (ad)), wordAt(mem, (ad) + 4))
#define WRD(ad, d)                                 \
    do {                                           \
        const double d_ = (d);                     \
        std::memcpy(mem + (ad), &d_, 8);           \
    } while (0)
// A write below codeEnd: the entries it overlaps are dropped after the write.
#define CODEWRITE(ad, n)                                        \
    do {                                                        \
        if ((ad) < codeEnd) [[unlikely]]                        \
            invalidate(engine(), (ad), (ad) + (n));             \
    } while (0)
#define TOPD(k) mkDouble(s[-(k)].Item, s[-(k) + 1].Item) // the real whose low word is k items down

    DISPATCH_CHECKED();

#if !ATOV_THREADED
dispatch:
    ins = &tab[pc];
run_once:
    if (left <= ins->n)
        goto ref;
    switch (ins->op) {
#endif

    CASE(DECODE)
    {
        FastState& F = engine();
        if (F.CountedBy) [[unlikely]]
            F.CountedBy->Enter(static_cast<std::int32_t>(pc));
        if (F.Probe[pc]) {
            decodeAt(F, pc);
            DISPATCH();
        }
        if (F.JitOn && !jit::Covered(*F.Jit, pc)) {
            if (F.Visits.empty())
                F.Visits.resize(static_cast<std::size_t>(codeEnd) + 1);
            if (++F.Visits[pc] < JitAfter) {
                // Counting: the entry runs without being kept.
                F.Once = buildEntry(F, pc);
                ins = &F.Once;
                RUN_ENTRY();
            }
            // Native code for the run of code from pc on.
            F.JitStarts.clear();
            jit::Compile(*F.Jit, mem, pc, M.Display[0], F.JitStarts);
            for (std::uint32_t k : F.JitStarts) {
                Insn e{};
                e.op = H_JIT;
                e.len = 1;
                F.Tab[k] = e;
            }
            if (tab[pc].op == H_JIT)
                DISPATCH();
        }
        decodeAt(F, pc);
        DISPATCH();
    }

    CASE(JIT)
    {
        FastState& F = engine();
        sync();
        fillJitCtx(M, F, jctx, image());
        const int r = jit::Run(jctx, jit::Entry(*F.Jit, pc));
        if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW))
            std::feclearexcept(FE_ALL_EXCEPT);
        if (r == 2) {
            // An intrinsic call left the machine itself up to date.
            if (F.JitError) {
                std::exception_ptr e = F.JitError;
                F.JitError = nullptr;
                std::rethrow_exception(e);
            }
            goto resumed;
        }
        mem = image().ProgData.Code.data();
        msize = static_cast<std::uint32_t>(image().ProgData.Code.size());
        sb = M.Stack.data();
        slim = sb + M.StackSize;
        s = jctx.s;
        left = jctx.left;
        lcEnd = jctx.lcEnd;
        pc = jctx.pc;
        image().HeapPtr = jctx.heapPtr;
        std::copy(std::begin(jctx.D), std::end(jctx.D), M.Display.begin());
        M.Remainder = jctx.remainder;
        if (r)
            goto ref;
        // Native code left before an instruction it does not run (a probed
        // one among them): the instruction it ran last (native code never
        // writes into the code, so its opcode is still there).
        M.LastPC = static_cast<std::int32_t>(jctx.from);
        if (jctx.from < msize)
            M.OpCode = mem[jctx.from];
        DISPATCH_CHECKED();
    }

    CASE(LINE)
    {
        // Counting lines: the entry's line first, then the entry.
        FastState& F = engine();
        F.CountedBy->Enter(static_cast<std::int32_t>(pc));
        ins = &F.Inner[pc];
        RUN_ENTRY();
    }

    CASE(PROBE)
    {
        // Only what led here ran: the machine stands before the instruction,
        // LastPC and OpCode as the step, the intrinsic call or the exit from
        // native code that led here left them.
        FastState& F = engine();
        if (F.Probe[pc] & ProbeStop) {
            sync();
            M.TrapStop = TTrapStop{TTrapKind::Code, pc};
            return false;
        }
        // A probe without a stop: the entry under it runs once.
        if (F.CountedBy) [[unlikely]]
            F.CountedBy->Enter(static_cast<std::int32_t>(pc));
        F.Once = buildEntry(F, pc);
        ins = &F.Once;
#if ATOV_THREADED
        if (left <= ins->n)
            goto ref;
        goto *kLabels[ins->op];
#else
        goto run_once;
#endif
    }

    CASE(REF)
    ref:
    {
        // One instruction exactly as the reference loop runs it, time slice
        // and stop test included.
        sync();
        if (FastState& F = engine(); F.CountedBy) [[unlikely]]
            F.CountedBy->Enter(static_cast<std::int32_t>(pc));
        const int r = M.KeepFloatFlags ? CapturingReferenceStep(M) : ReferenceStep(M);
        if (r != StepOn)
            return r == StepBreak;
        goto stepped;
    }

    CASE(CML)
    {
        // An intrinsic call, as the reference makes it, without its decoding.
        M.LastPC = static_cast<std::int32_t>(pc);
        M.OpCode = opCML;
        pc += 2;
        sync();
        const RuntimeLibraryHooks& h = runtimeLibraryHooks();
        if (h.callIntrinsic)
            h.callIntrinsic(M, ins->a);
        else
            M.RunError("Invalid Intrinsic: " + std::to_string(ins->a), ieIntrinsic);
        if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW))
            std::feclearexcept(FE_ALL_EXCEPT);
        ++M.LoopCount;
        goto stepped;
    }

    CASE(STRMOD)
    {
        M.UseMSBStrings = ins->a != 0;
        pc += ins->len;
        left -= 1;
        DISPATCH();
    }

stepped:
    {
        // After one instruction run outside the handlers: the time slice and
        // stop test of the reference loop, then the machine back into locals.
        if (--M.SliceLeft == 0) {
            M.SliceLeft = M.TimeSlice ? M.TimeSlice : 1;
            TimeSliceYield(M);
        }
    }
resumed:
    {
        reload();
        TI2LDataBlock& image_ = image();
        pc = static_cast<std::uint32_t>(image_.ProgCntr);
        left = M.SliceLeft;
        lcEnd = M.LoopCount + M.SliceLeft;
        if (image_.CodeDirty())
            applyDirty(engine(), image_);
        if (image_.WriteTrapHit) [[unlikely]] {
            // The instruction just run (a reference step or an intrinsic)
            // wrote into a write trap.
            image_.WriteTrapHit = false;
            M.TrapStop = TTrapStop{TTrapKind::Write, static_cast<std::uint32_t>(M.LastPC)};
            return false;
        }
        if (M.StopProgram)
            return false;
        if (!engine().PendingProbes.empty() || engine().WriteChecked != !image_.WriteTraps.empty()) [[unlikely]] {
            // Probes or write traps changed at the pump point: the
            // translation is prepared again before the run goes on.
            engine().Restart = true;
            return false;
        }
        DISPATCH_CHECKED();
    }

#include "runtime/FastHandlers.inc"

#include "runtime/FastFusedHandlers.inc"

#if !ATOV_THREADED
    default:
        goto ref;
    }
#endif
    return false; // not reached
#undef reload
#undef sync
#undef CASE
#undef DISPATCH
#undef RUN_ENTRY
#undef DISPATCH_CHECKED
#undef BAIL
#undef BAIL_REAL
#undef NEED
#undef HAVE
#undef PUSH
#undef VADDR
#undef OK4
#undef OK8
#undef RD4
#undef WR4
#undef RDD
#undef WRD
#undef CODEWRITE
#undef TOPD
}

} // namespace

bool FastInterpretLoop(Machine& M)
{
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    M.TrapStop = TTrapStop{};
    M.Program->WriteTrapHit = false;
    for (;;) {
        FastState& F = fastState(M);
        prepareTranslation(M, F, *M.Program);
        const bool r = runTranslated(M);
        if (!F.Restart)
            return r;
        F.Restart = false;
    }
}

} // namespace atov
