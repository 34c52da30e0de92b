#pragma once
// The fast engine's own types, shared by its files (not for other modules):
// the translated entry and its handler numbers, the translation (the
// machine's Engine part), and what the handler loop (FastEngine.cpp) calls
// out of line: the translation's upkeep (FastTranslation.cpp) and the
// bridge to native code and stack growth (FastRunControl.cpp).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <vector>

#include "isa/Decode.h"
#include "isa/Opcodes.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/Jit.h"
#include "runtime/LineCounts.h"
#include "runtime/Machine.h"

namespace atov::fast {

// One translated entry: 16 bytes.
struct Insn {
    std::uint8_t op;  // handler
    std::uint8_t len; // bytes of all instructions it stands for
    std::uint8_t lvl; // display level of its (first) variable
    std::uint8_t n;   // instructions it stands for (0 for DECODE and REF)
    std::int32_t a, b, c; // decoded operands; meaning per handler
};

// The longest run of bytes one entry may cover; a write invalidates the
// entries that start up to this many bytes before it.
constexpr std::uint32_t MaxSpan = 32;

// The handlers: the engine's own, one per instruction the table gives the
// threaded engine (a global load is a LOD, IMS an IMM with its operand
// widened), then the fused forms.
#define ATOV_THREADED_euOwn(name) X(name)
#define ATOV_THREADED_euRef(name)
#define ATOV_THREADED_ROW(num, name, kind, f1, f2, len, pops, pushes, access, flow, threaded, native) \
    ATOV_THREADED_##threaded(name)
// clang-format off
#define ATOV_HANDLERS \
    X(DECODE) X(REF) X(JIT) X(PROBE) X(LINE) \
    ATOV_INSTRUCTIONS(ATOV_THREADED_ROW) ATOV_GLOBAL_LOAD(ATOV_THREADED_ROW) \
    /* fused */ \
    X(VADDK_STO) X(VADDK) X(VVADD) X(VVSUB) X(ADDK) X(VSTO) X(ARGCAL) \
    X(VVADD_STO) X(VVSUB_STO) X(V_ADD) X(V_SUB) X(V_MUL) X(V_ADD_STO) X(K_STX) X(STO_RET) \
    X(ADD_STO) X(SUB_STO) X(INP_NEXT) X(DEC_NEXT) X(VV_DBX2) X(AND_J) X(OR_J) \
    X(VK_EQ) X(VK_NE) X(VK_GE) X(VK_GT) X(VK_LE) X(VK_LT) \
    X(FK_EQ) X(FK_NE) X(FK_GE) X(FK_GT) X(FK_LE) X(FK_LT) \
    X(FV_ADD_STO) X(FV_SUB_STO) X(FV_MUL_STO) X(FV_DIV_STO) \
    X(VADDK_STO_JMP) X(MUL_ADD_STO) X(FVV_MUL_ADD) X(FVV_MUL_SUB) \
    X(FKV_ADD) X(FKV_SUB) X(FKV_MUL) X(FKV_DIV) X(FV_TRI) X(FMUL_FADD) X(VV_LDX) X(VV_K_STX) \
    X(K_EQ_J) X(K_NE_J) X(K_GE_J) X(K_GT_J) X(K_LE_J) X(K_LT_J) \
    X(VK_EQ_J) X(VK_NE_J) X(VK_GE_J) X(VK_GT_J) X(VK_LE_J) X(VK_LT_J) \
    X(VV_EQ_J) X(VV_NE_J) X(VV_GE_J) X(VV_GT_J) X(VV_LE_J) X(VV_LT_J) \
    X(EQ_J) X(NE_J) X(GE_J) X(GT_J) X(LE_J) X(LT_J) \
    X(K_EQ) X(K_NE) X(K_GE) X(K_GT) X(K_LE) X(K_LT) \
    X(VV_DBX) X(V_DBX) X(V_LDX) \
    X(FVV_ADD) X(FVV_SUB) X(FVV_MUL) X(FVV_DIV) \
    X(FV_ADD) X(FV_SUB) X(FV_MUL) X(FV_DIV) \
    X(FK_ADD) X(FK_SUB) X(FK_MUL) X(FK_DIV) \
    X(FADD_STO) X(FSUB_STO) X(FMUL_STO) X(FDIV_STO) \
    X(FV_STO) X(FK_STO) \
    X(FVK_EQ) X(FVK_NE) X(FVK_GE) X(FVK_GT) X(FVK_LE) X(FVK_LT)
// clang-format on

enum Handler : std::uint8_t {
#define X(n) H_##n,
    ATOV_HANDLERS
#undef X
        H_COUNT
};
static_assert(H_COUNT <= 256);

// The translation of one machine's code: its Engine part.
struct FastState final : MachinePart {
    std::vector<Insn> Tab;             // End + 1 entries
    std::vector<std::uint8_t> Covered; // byte i lies inside some decoded entry
    std::uint32_t End = 0;
    TI2LDataBlock* Image = nullptr;
    // Native code is compiled for this translation (the JIT is selected).
    bool JitOn = false;
    std::vector<std::uint32_t> JitStarts;
    std::vector<std::uint8_t> Visits; // sized on the first compile
    Insn Once{}; // the entry run while an index is being counted
    // Probe bits per index (End + 1 entries), from the machine's probes
    // (Probes.h), and how many of them stop the run.
    std::vector<std::uint8_t> Probe;
    std::uint32_t StopProbes = 0;
    // Write traps are set: instructions that may store into the image run
    // through the reference step, whose writes the image's accessors see.
    bool WriteChecked = false;
    // Probe indexes changed since the translation last applied them (it
    // does so only where no native code or handler is running), and the
    // run's request to be prepared again for them.
    std::vector<std::uint32_t> PendingProbes;
    bool Restart = false;
    // An exception that an intrinsic called from native code raised, to be
    // thrown again outside the native code.
    std::exception_ptr JitError;
    jit::StatePtr Jit = jit::NewState();
    // Line entries are counted into Lines (AttachLineCounts); the
    // translation counts into CountedBy, made when they were last the same.
    // While counting, every entry but those of the reference step and of
    // native code is a LINE entry that checks the line and runs the entry
    // kept for its index in Inner.
    LineCounts* Lines = nullptr;
    LineCounts* CountedBy = nullptr;
    std::vector<Insn> Inner;
};

// Creates the machine's Engine part (first use).
FastState& newFastState(Machine& M);

// Reached on every intrinsic call from native code: kept inline.
[[gnu::always_inline]] inline FastState& fastState(Machine& M)
{
    if (!M.Engine) [[unlikely]]
        return newFastState(M);
    // Only this engine creates the machine's Engine part.
    return static_cast<FastState&>(*M.Engine);
}

inline std::int32_t wordAt(const std::uint8_t* m, std::uint32_t i) { return CodeWordAt(m, i); }

// Code is compiled to native code where control arrives for the
// JitAfter-th time (counted per index until then): code that runs once,
// like the start-up of a large program, is cheaper to run translated.
constexpr std::uint8_t JitAfter = 2;

// ---- translation (FastTranslation.cpp)
// The entry for the code at `at`, not stored.
Insn buildEntry(const FastState& F, std::uint32_t at);
// Builds and stores the entry at `at`, marking the bytes it covers.
void decodeAt(FastState& F, std::uint32_t at);
// Drops every entry that covers a byte of [lo, hi), and the native code.
void invalidate(FastState& F, std::uint32_t lo, std::uint32_t hi);
// Drops the entries the image's write watch saw written since the last call.
void applyDirty(FastState& F, TI2LDataBlock& p);
// A new, empty translation of the image's code.
void translate(Machine& M, FastState& F, TI2LDataBlock& p);

// ---- probes (Probes.cpp)
// The entry that stands at a probed index.
inline Insn probeEntry()
{
    Insn e{};
    e.op = H_PROBE;
    e.len = 1;
    return e;
}
// Brings the translation's probe table up to the machine's probes at the
// pending indexes.
void applyProbes(Machine& M, FastState& F);
// Drops every threaded entry (the native entries stay).
void dropThreaded(FastState& F);
// Drops what spans or leads into index `at` once its probe bits changed:
// the threaded entries covering it or the byte before it, and the native
// code containing it.
void dropAroundProbe(FastState& F, std::uint32_t at);

// ---- run control (FastRunControl.cpp)
// The machine into the native code's context.
inline void fillJitCtx(Machine& M, const FastState& F, jit::Ctx& c, TI2LDataBlock& p)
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
        for (int k = 1; k <= 8; ++k)
            c.argEnd[k - 1] = static_cast<std::uint32_t>(
                std::max<std::int64_t>(0, std::int64_t{msize} - F.End - 4 * k + 1));
    }
    c.sb = M.Stack.data();
    c.slim = c.sb + M.StackSize;
    c.s = c.sb + M.StackPtr;
    c.left = M.SliceLeft;
    c.lcEnd = M.LoopCount + M.SliceLeft;
    c.heapPtr = p.HeapPtr;
    c.heapLimit = std::min<std::int64_t>(p.FHeapLimit, std::int64_t{msize} + 1);
    static_assert(sizeof(c.D) == sizeof(M.Display), "the display's copy");
    std::copy(M.Display.begin(), M.Display.end(), std::begin(c.D));
    c.remainder = M.Remainder;
    // The screen may change before native code runs again.
    c.pt.Ready = 0;
    c.pt.Seen = 0;
    c.pt.Width = 0;
    if (F.CountedBy) [[unlikely]] {
        c.lineCur = reinterpret_cast<std::int32_t*>(&F.CountedBy->Current);
        c.lineEntries = F.CountedBy->Entries.data();
    }
}
// CML from native code: what the CML handler and the step after it do.
int jitIntrinsic(jit::Ctx* c, std::uint32_t n, std::uint32_t pc);
// The intrinsics native code may run by their paths (isa/IntrinsicPaths.h):
// those the library says are still the routines described there.
void directIntrinsics(jit::Ctx& c);
// Grows the evaluation stack to `need` items at least; false when it cannot.
bool growStack(Machine& M, std::int64_t need);

} // namespace atov::fast
