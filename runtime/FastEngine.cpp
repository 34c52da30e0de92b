// The fast engine's handler loop. See FastEngine.h for what it promises,
// FastEngineInternal.h for its parts.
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
// isa/OpSemantics.h; the fused forms, from kFusedForms (FastTranslate.cpp).
#include "runtime/FastEngine.h"

#include "runtime/FastEngineInternal.h"

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "runtime/EngineCore.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Interpreter.h"
#include "runtime/Jit.h"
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

bool FastInterpretLoop(Machine& M)
{
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    TI2LDataBlock& p = *M.Program;
    FastState& F = fastState(M);
    if (F.Image != &p || F.End != static_cast<std::uint32_t>(p.LocalLow) || F.Tab.empty() ||
        F.JitOn != (M.EngineChoice == TEngine::Fast && jit::Available()))
        translate(M, F, p);
    if (p.CodeDirty())
        applyDirty(F, p);
    // The code's end does not change while the translation is run.
    const std::uint32_t codeEnd = F.End;
    ClearFloatingPoint();
    M.StopProgram = false;

    // The machine in locals.
    std::uint32_t pc = static_cast<std::uint32_t>(p.ProgCntr);
    // Instructions left before the next yield to the event pump; the
    // instruction count is lcEnd - left.
    std::int64_t left = M.SliceLeft;
    std::uint32_t lcEnd = M.LoopCount + M.SliceLeft;
    std::uint8_t* mem = nullptr;
    std::uint32_t msize = 0;
    TStackInfo* sb = nullptr; // stack bottom
    TStackInfo* s = nullptr;  // next free item
    TStackInfo* slim = nullptr;
    std::int32_t* const D = M.Display.data();
    const Insn* tab = F.Tab.data();
    const Insn* ins = nullptr;
    jit::Ctx jctx;
    jctx.D = D;
    jctx.callIntrinsic = jitIntrinsic;
    jctx.machine = &M;
    jit::Prepare(*F.Jit, jctx);

#define reload()                                                     \
    do {                                                             \
        mem = p.ProgData.Code.data();                                \
        msize = static_cast<std::uint32_t>(p.ProgData.Code.size());  \
        sb = M.Stack.data();                                     \
        s = sb + M.StackPtr;                                     \
        slim = sb + M.StackSize;                                 \
        tab = F.Tab.data();                                      \
    } while (0)
#define sync()                                                       \
    do {                                                             \
        M.StackPtr = static_cast<std::int32_t>(s - sb);          \
        M.LoopCount = lcEnd - static_cast<std::uint32_t>(left);  \
        M.SliceLeft = static_cast<std::uint32_t>(left);          \
        p.ProgCntr = static_cast<std::int32_t>(pc);                  \
    } while (0)
    reload();

#if ATOV_THREADED
    static const void* const kLabels[] = {
#define X(n) &&L_##n,
        ATOV_HANDLERS
#undef X
    };
#define CASE(n) L_##n:
#define DISPATCH()                     \
    do {                               \
        ins = &tab[pc];                \
        if (left <= ins->n) [[unlikely]] \
            goto ref;                  \
        goto *kLabels[ins->op];        \
    } while (0)
#else
#define CASE(n) case H_##n:
#define DISPATCH() goto dispatch
#endif
// Dispatch after a jump, call or return whose target may lie past the code.
#define DISPATCH_CHECKED()          \
    do {                            \
        if (pc >= codeEnd)             \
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
            if (!growStack(M, (s - sb) + (k)))        \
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
#define VADDR(lvl, off) static_cast<std::uint32_t>(wadd(D[(lvl)], (off)))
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
        if ((ad) < codeEnd) [[unlikely]]                           \
            invalidate(F, (ad), (ad) + (n));                       \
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
        if (F.JitOn && !jit::Covered(*F.Jit, pc)) {
            if (F.Visits.empty())
                F.Visits.resize(static_cast<std::size_t>(codeEnd) + 1);
            if (++F.Visits[pc] < JitAfter) {
                // Counting: the entry runs without being kept.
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
            // Native code for the run of code from pc on.
            F.JitStarts.clear();
            jit::Compile(*F.Jit, mem, pc, F.JitStarts);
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
        sync();
        fillJitCtx(M, F, jctx, p);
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
        mem = p.ProgData.Code.data();
        msize = static_cast<std::uint32_t>(p.ProgData.Code.size());
        sb = M.Stack.data();
        slim = sb + M.StackSize;
        s = jctx.s;
        left = jctx.left;
        lcEnd = jctx.lcEnd;
        pc = jctx.pc;
        p.HeapPtr = jctx.heapPtr;
        if (r)
            goto ref;
        DISPATCH_CHECKED();
    }

    CASE(REF)
    ref:
    {
        // One instruction exactly as the reference loop runs it, time slice
        // and stop test included.
        sync();
        const int r = ReferenceStep(M);
        if (r != StepOn)
            return r == StepBreak;
        goto stepped;
    }

    CASE(CML)
    {
        // An intrinsic call, as the reference makes it, without its decoding.
        sync();
        M.LastPC = static_cast<std::int32_t>(pc);
        M.OpCode = opCML;
        p.ProgCntr = static_cast<std::int32_t>(pc + 2);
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
    resumed:
        reload();
        pc = static_cast<std::uint32_t>(p.ProgCntr);
        left = M.SliceLeft;
        lcEnd = M.LoopCount + M.SliceLeft;
        if (p.CodeDirty())
            applyDirty(F, p);
        if (M.StopProgram)
            return false;
        DISPATCH_CHECKED();
    }

    // ---------------------------------------------------------- words
    CASE(GLOB)
    CASE(LOD)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        NEED(1);
        if (!OK4(ad))
            BAIL();
        PUSH(RD4(ad));
        pc += ins->len;
        left -= 1;
        DISPATCH();
    }
    CASE(STO)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(1);
        if (!OK4(ad))
            BAIL();
        --s;
        WR4(ad, s->Item);
        pc += ins->len;
        left -= 1;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(ADR)
    {
        NEED(1);
        PUSH(wadd(D[ins->lvl], ins->a));
        pc += ins->len;
        left -= 1;
        DISPATCH();
    }
    CASE(INP)
    CASE(DEC)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        NEED(1);
        if (!OK4(ad))
            BAIL();
        const std::int32_t v = wadd(RD4(ad), ins->op == H_INP ? 1 : -1);
        PUSH(v);
        WR4(ad, v);
        pc += ins->len;
        left -= 1;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(IMS)
    CASE(IMM)
    {
        NEED(1);
        PUSH(ins->a);
        pc += ins->len;
        left -= 1;
        DISPATCH();
    }
    CASE(LDX)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(s[-2].Item, s[-1].Item));
        if (ad >= msize)
            BAIL();
        s[-2].Item = mem[ad];
        s[-2].SubCall = false;
        --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(STX)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-2].Item);
        if (ad >= msize)
            BAIL();
        mem[ad] = static_cast<std::uint8_t>(s[-1].Item);
        s -= 2;
        pc += 1;
        left -= 1;
        CODEWRITE(ad, 1);
        DISPATCH();
    }
#define BINOP(NAME, EXPR)                                   \
    CASE(NAME)                                              \
    {                                                       \
        HAVE(2);                                            \
        const std::int32_t x = s[-2].Item, y = s[-1].Item;  \
        s[-2].Item = (EXPR);                                \
        s[-2].SubCall = false;                              \
        --s;                                                \
        pc += 1;                                            \
        left -= 1;                                            \
        DISPATCH();                                         \
    }
    BINOP(ADD, sem::Add(x, y))
    BINOP(SUB, sem::Sub(x, y))
    BINOP(MUL, sem::Mul(x, y))
    BINOP(EQ, sem::Truth(sem::Compare(opEQ, x, y)))
    BINOP(NE, sem::Truth(sem::Compare(opNE, x, y)))
    BINOP(GE, sem::Truth(sem::Compare(opGE, x, y)))
    BINOP(GT, sem::Truth(sem::Compare(opGT, x, y)))
    BINOP(LE, sem::Truth(sem::Compare(opLE, x, y)))
    BINOP(LT, sem::Truth(sem::Compare(opLT, x, y)))
    BINOP(OR, x | y)
    BINOP(AND, x & y)
    BINOP(EOR, x ^ y)
    BINOP(DBA, sem::WordElement(x, y))
    BINOP(TRA, sem::RealElement(x, y))
    BINOP(ASR, sem::Asr(x, y))
    BINOP(LSL, sem::Lsl(x, y))
    BINOP(LSR, sem::Lsr(x, y))
#undef BINOP
    CASE(DIV)
    {
        HAVE(2);
        const std::int32_t x = s[-2].Item, y = s[-1].Item;
        sem::TDivision d;
        if (!sem::Divide(x, y, d))
            BAIL();
        M.Remainder = d.Remainder;
        s[-2].Item = d.Quotient;
        s[-2].SubCall = false;
        --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
#define UNOP(NAME, EXPR)                      \
    CASE(NAME)                                \
    {                                         \
        HAVE(1);                              \
        [[maybe_unused]] const std::int32_t x = s[-1].Item; \
        s[-1].Item = (EXPR);                  \
        s[-1].SubCall = false;                \
        pc += 1;                              \
        left -= 1;                              \
        DISPATCH();                           \
    }
    UNOP(NEG, sem::Neg(x))
    UNOP(NOT, ~x)
    UNOP(ABS, sem::Abs(x))
    UNOP(SQR, sem::Sqr(x))
    UNOP(REM, M.Remainder)
#undef UNOP
    CASE(STD)
    CASE(SIIS)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-2].Item);
        if (!OK4(ad))
            BAIL();
        WR4(ad, s[-1].Item);
        s -= 2;
        pc += 1;
        left -= 1;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(SIBS)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-2].Item);
        if (ad >= msize)
            BAIL();
        mem[ad] = static_cast<std::uint8_t>(s[-1].Item);
        s -= 2;
        pc += 1;
        left -= 1;
        CODEWRITE(ad, 1);
        DISPATCH();
    }
    CASE(DBX)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(s[-2].Item, wmul(s[-1].Item, 4)));
        if (!OK4(ad))
            BAIL();
        s[-2].Item = RD4(ad);
        s[-2].SubCall = false;
        --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(TRX)
    {
        HAVE(2);
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(s[-2].Item, wmul(s[-1].Item, 8)));
        if (!OK4(ad))
            BAIL();
        s[-2].Item = RD4(ad);
        s[-2].SubCall = false;
        --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(PINS)
    {
        HAVE(3);
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(s[-3].Item, wmul(s[-2].Item, s[-1].Item)));
        if (!OK4(ad))
            BAIL();
        s[-3].Item = RD4(ad);
        s[-3].SubCall = false;
        s -= 2;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(LDI)
    {
        HAVE(1);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-1].Item);
        if (!OK4(ad))
            BAIL();
        s[-1].Item = RD4(ad);
        s[-1].SubCall = false;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(DRP)
    {
        if (s > sb)
            --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    // Structure addresses: base size i off; A = base + off (indirect: the
    // word there), result A + i*size.
    CASE(PISA)
    CASE(PIIA)
    CASE(LIIS)
    CASE(LIRS)
    {
        HAVE(4);
        const int h = ins->op;
        const bool ind = h == H_PIIA || ((h == H_LIIS || h == H_LIRS) && ins->a != 0);
        std::uint32_t A = static_cast<std::uint32_t>(wadd(s[-4].Item, s[-1].Item));
        if (ind) {
            if (!OK4(A))
                BAIL();
            A = static_cast<std::uint32_t>(RD4(A));
        }
        A = static_cast<std::uint32_t>(wadd(static_cast<std::int32_t>(A), wmul(s[-2].Item, s[-3].Item)));
        if (h == H_LIIS) {
            if (!OK4(A))
                BAIL();
            M.StructSize = s[-3].Item;
            s[-4].Item = RD4(A);
            s[-4].SubCall = false;
            s -= 3;
        } else if (h == H_LIRS) {
            if (!OK8(A))
                BAIL();
            M.StructSize = s[-3].Item;
            s[-4].Item = RD4(A);
            s[-4].SubCall = false;
            s[-3].Item = RD4(A + 4);
            s[-3].SubCall = false;
            s -= 2;
        } else {
            M.StructSize = s[-3].Item;
            s[-4].Item = static_cast<std::int32_t>(A);
            s[-4].SubCall = false;
            s -= 3;
        }
        pc += ins->len;
        left -= 1;
        DISPATCH();
    }

    // ---------------------------------------------------------- control
    CASE(JMP)
    {
        pc = static_cast<std::uint32_t>(ins->a);
        left -= 1;
        DISPATCH();
    }
    CASE(JPC)
    {
        HAVE(1);
        --s;
        left -= 1;
        if (s->Item == 0) {
            pc = static_cast<std::uint32_t>(ins->a);
            DISPATCH();
        }
        pc += 5;
        DISPATCH();
    }
    CASE(FOR)
    CASE(FORDOWN)
    {
        HAVE(2);
        const std::int32_t c = s[-1].Item, lim = s[-2].Item;
        left -= 1;
        if (ins->op == H_FOR ? lim < c : c < lim) {
            s -= 2;
            pc = static_cast<std::uint32_t>(ins->a);
            DISPATCH();
        }
        --s;
        pc += 5;
        DISPATCH();
    }
    CASE(CPJ)
    {
        HAVE(2);
        const std::int32_t c = s[-1].Item;
        --s;
        left -= 1;
        if (c != s[-1].Item) {
            pc = static_cast<std::uint32_t>(ins->a);
            DISPATCH();
        }
        pc += 5;
        DISPATCH();
    }
    CASE(CAL)
    {
        NEED(3);
        const int L = ins->lvl;
        s[0] = TStackInfo{L, false};
        s[1] = TStackInfo{D[L], false};
        s[2] = TStackInfo{static_cast<std::int32_t>(pc + 6), true};
        s += 3;
        D[L] = p.HeapPtr;
        pc = static_cast<std::uint32_t>(ins->a);
        left -= 1;
        DISPATCH();
    }
    CASE(ARGCAL)
    {
        // ARG k words into HeapPtr.., then CAL.
        const std::int32_t k = (ins->a + 1) / 4;
        HAVE(k);
        const std::int64_t hp = p.HeapPtr;
        if (hp < codeEnd || hp + 4 * std::int64_t{k} > msize)
            BAIL();
        NEED(3 - k > 0 ? 3 - k : 0);
        for (std::int32_t j = 0; j < k; ++j)
            WR4(static_cast<std::uint32_t>(hp) + 4 * j, s[j - k].Item);
        s -= k;
        const int L = ins->lvl;
        const std::uint32_t ret = pc + ins->len;
        s[0] = TStackInfo{L, false};
        s[1] = TStackInfo{D[L], false};
        s[2] = TStackInfo{static_cast<std::int32_t>(ret), true};
        s += 3;
        D[L] = p.HeapPtr;
        pc = static_cast<std::uint32_t>(ins->b);
        left -= 2;
        DISPATCH();
    }
    CASE(RET)
    {
        HAVE(3);
        const std::int32_t ret = s[-1].Item, sv = s[-2].Item, L = s[-3].Item;
        if (static_cast<std::uint32_t>(L) >= StaticNest || static_cast<std::uint32_t>(ret) >= codeEnd)
            BAIL();
        s -= 3;
        p.HeapPtr = D[L];
        D[L] = sv;
        pc = static_cast<std::uint32_t>(ret);
        left -= 1;
        DISPATCH();
    }
    CASE(JSR)
    {
        NEED(1);
        *s++ = TStackInfo{static_cast<std::int32_t>(pc + 5), true};
        pc = static_cast<std::uint32_t>(ins->a);
        left -= 1;
        DISPATCH();
    }
    CASE(RTS)
    {
        HAVE(1);
        const std::int32_t ret = s[-1].Item;
        if (static_cast<std::uint32_t>(ret) >= codeEnd)
            BAIL();
        --s;
        pc = static_cast<std::uint32_t>(ret);
        left -= 1;
        DISPATCH();
    }
    CASE(ARG)
    {
        const std::int32_t k = (ins->a + 1) / 4;
        HAVE(k);
        const std::int64_t hp = p.HeapPtr;
        if (hp < codeEnd || hp + 4 * std::int64_t{k} > msize)
            BAIL();
        for (std::int32_t j = 0; j < k; ++j)
            WR4(static_cast<std::uint32_t>(hp) + 4 * j, s[j - k].Item);
        s -= k;
        pc += 2;
        left -= 1;
        DISPATCH();
    }
    CASE(HPI)
    {
        if (!p.ReserveMemory(ins->a))
            BAIL();
        mem = p.ProgData.Code.data();
        msize = static_cast<std::uint32_t>(p.ProgData.Code.size());
        pc += 5;
        left -= 1;
        DISPATCH();
    }

    // ---------------------------------------------------------- reals
    CASE(FLOD)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        NEED(2);
        if (!OK4(ad) || !OK4(static_cast<std::uint32_t>(wadd(static_cast<std::int32_t>(ad), 4))))
            BAIL();
        PUSH(RD4(ad));
        PUSH(RD4(ad + 4));
        pc += 6;
        left -= 1;
        DISPATCH();
    }
    CASE(MARK)
    {
        NEED(2);
        PUSH(wadd(D[ins->lvl], ins->a));
        PUSH(0);
        pc += 6;
        left -= 1;
        DISPATCH();
    }
    CASE(FSTO)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(2);
        if (!OK8(ad))
            BAIL();
        WR4(ad + 4, s[-1].Item);
        WR4(ad, s[-2].Item);
        s -= 2;
        pc += 6;
        left -= 1;
        CODEWRITE(ad, 8);
        DISPATCH();
    }
    CASE(FIMM)
    {
        NEED(2);
        PUSH(ins->a);
        PUSH(ins->b);
        pc += 9;
        left -= 1;
        DISPATCH();
    }
#define FARITH(NAME, KIND)                                  \
    CASE(NAME)                                              \
    {                                                       \
        HAVE(4);                                            \
        const double x = TOPD(4), y = TOPD(2);              \
        const double r = realOp(KIND, x, y);                \
        if (!realOk(KIND, x, y, r)) [[unlikely]]            \
            BAIL_REAL();                                         \
        splitDouble(r, s[-4].Item, s[-3].Item);             \
        s[-4].SubCall = s[-3].SubCall = false;              \
        s -= 2;                                             \
        pc += 1;                                            \
        left -= 1;                                            \
        DISPATCH();                                         \
    }
    FARITH(FADD, 0)
    FARITH(FSUB, 1)
    FARITH(FMUL, 2)
    FARITH(FDIV, 3)
#undef FARITH
    CASE(FNEG)
    CASE(FABS)
    {
        HAVE(2);
        const double x = TOPD(2);
        splitDouble(ins->op == H_FNEG ? -x : std::fabs(x), s[-2].Item, s[-1].Item);
        s[-2].SubCall = s[-1].SubCall = false;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
#define FCOMPARE(NAME, KIND)                          \
    CASE(NAME)                                        \
    {                                                 \
        HAVE(4);                                      \
        const double x = TOPD(4), y = TOPD(2);        \
        s[-4].Item = realCmp(KIND, x, y) ? -1 : 0;    \
        s[-4].SubCall = false;                        \
        s -= 3;                                       \
        pc += 1;                                      \
        left -= 1;                                      \
        DISPATCH();                                   \
    }
    FCOMPARE(FEQ, 0)
    FCOMPARE(FNE, 1)
    FCOMPARE(FGE, 2)
    FCOMPARE(FGT, 3)
    FCOMPARE(FLE, 4)
    FCOMPARE(FLT, 5)
#undef FCOMPARE
    CASE(FLOAT)
    {
        HAVE(1);
        NEED(1);
        const double d = static_cast<double>(s[-1].Item);
        splitDouble(d, s[-1].Item, s[0].Item);
        s[-1].SubCall = s[0].SubCall = false;
        ++s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(TRI)
    {
        // a 0 i -> x: the real at a + 8i
        HAVE(3);
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(s[-3].Item, wmul(s[-1].Item, 8)));
        if (!OK8(ad))
            BAIL();
        s[-3].Item = RD4(ad);
        s[-2].Item = RD4(ad + 4);
        s[-3].SubCall = s[-2].SubCall = false;
        --s;
        pc += 1;
        left -= 1;
        DISPATCH();
    }
    CASE(STT)
    CASE(SIRS)
    {
        // a x -> : the real at a
        HAVE(3);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-3].Item);
        if (!OK8(ad))
            BAIL();
        WR4(ad, s[-2].Item);
        WR4(ad + 4, s[-1].Item);
        s -= 3;
        pc += 1;
        left -= 1;
        CODEWRITE(ad, 8);
        DISPATCH();
    }
#include "runtime/FastEngineFused.inc"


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

} // namespace atov
