// The fast engine's translation: decoding the image's code into entries of
// the threaded form, fusing the sequences of the kFusedForms table into one
// entry, and dropping entries when the code they stand for is written.
// Entries are built where control first arrives (decodeAt, from the handler
// loop); nothing here runs per instruction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "isa/Decode.h"
#include "isa/Opcodes.h"
#include "runtime/FastEngine.h"
#include "runtime/FastEngineInternal.h"
#include "runtime/Probes.h"

namespace atov::fast {

FastState& newFastState(Machine& M)
{
    M.Engine = std::make_unique<FastState>();
    return static_cast<FastState&>(*M.Engine);
}

namespace {

// One instruction read from the image, before fusion.
using Raw = TDecoded;

// Reads the instruction at i; op -1 when the engine leaves it to the
// reference (bytes beyond the code, a bad level, a target outside the code,
// an instruction the table leaves to the reference step).
Raw readRaw(const FastState& F, const std::uint8_t* m, std::uint32_t i)
{
    Raw r;
    if (DecodeInstruction(m, i, F.End, StaticNest, r) != TDecodeResult::Ok ||
        OpcodeInfo(static_cast<std::uint8_t>(r.op)).Threaded != euOwn)
        r.op = -1;
    return r;
}

Insn single(const Raw& r)
{
    Insn e{};
    e.n = 1;
    e.len = static_cast<std::uint8_t>(r.len);
    e.lvl = static_cast<std::uint8_t>(r.lvl);
    e.a = r.w;
    e.b = r.w2;
    switch (r.op) {
#define ATOV_SINGLE_euOwn(name) case op##name: e.op = H_##name; break;
#define ATOV_SINGLE_euRef(name)
#define ATOV_SINGLE_ROW(num, name, kind, f1, f2, len, pops, pushes, access, flow, threaded, native) \
    ATOV_SINGLE_##threaded(name)
        ATOV_INSTRUCTIONS(ATOV_SINGLE_ROW)
        ATOV_GLOBAL_LOAD(ATOV_SINGLE_ROW)
#undef ATOV_SINGLE_ROW
#undef ATOV_SINGLE_euRef
#undef ATOV_SINGLE_euOwn
    default: e.op = H_REF; e.len = 1; e.n = 0; break;
    }
    return e;
}

// ------------------------------------------------------------ fused forms
// The sequences of instructions that run as one entry, chosen by counting
// the pairs and triples that run most (bench/opcode_pairs.cpp). An entry is
// the first form of the list that the instructions at its index match, so a
// longer form comes before the shorter ones it begins with.

// What a position of a form matches: one opcode, or one of these classes.
enum : std::int16_t {
    fVar = -1,    // a word variable loaded: LOD or a global load
    fImm = -2,    // a word constant: IMM or IMS
    fCmp = -3,    // EQ .. LT
    fFop = -4,    // FADD .. FDIV
    fFcmp = -5,   // FEQ .. FLT
    fAddSub = -6, // ADD or SUB
    fEnd = -7,    // the form is shorter
};

// Where a field of the entry comes from: an instruction of the form and
// which of its operands. Fields a form does not name keep the first
// instruction's operands.
struct FuseField {
    std::int8_t at = -1; // instruction of the form; -1: keep
    enum : std::uint8_t { Lvl, W, W2, WSigned } what = W; // WSigned: negated when the form's ADD/SUB is a SUB
};
constexpr FuseField L(int at) { return {static_cast<std::int8_t>(at), FuseField::Lvl}; }
constexpr FuseField W(int at) { return {static_cast<std::int8_t>(at), FuseField::W}; }
constexpr FuseField W2(int at) { return {static_cast<std::int8_t>(at), FuseField::W2}; }
constexpr FuseField WSigned(int at) { return {static_cast<std::int8_t>(at), FuseField::WSigned}; }

struct FusedForm {
    Handler handler;
    std::array<std::int16_t, 5> seq{fEnd, fEnd, fEnd, fEnd, fEnd};
    std::int8_t group = -1; // the instruction whose place in its class (fCmp, fFop, fFcmp) is added to the handler
    // Pairs of instructions whose variables lie at the same level, and a
    // pair naming the same variable.
    std::array<std::array<std::int8_t, 2>, 2> sameLevel{{{-1, -1}, {-1, -1}}};
    std::array<std::int8_t, 2> sameVar{-1, -1};
    FuseField lvl{}, a{}, b{}, c{};
    std::int8_t count = 0; // instructions the entry stands for; 0: those it covers
};

// clang-format off
constexpr FusedForm kFusedForms[] = {
    // A word variable first.
    {.handler = H_VK_EQ_J, .seq = {fVar, fImm, fCmp, opJPC, fEnd}, .group = 2, .b = W(1), .c = W(3)},
    {.handler = H_VADDK_STO_JMP, .seq = {fVar, fImm, fAddSub, opSTO, opJMP}, .sameVar = {0, 3}, .b = WSigned(1), .c = W(4)},
    {.handler = H_VADDK_STO, .seq = {fVar, fImm, fAddSub, opSTO, fEnd}, .sameVar = {0, 3}, .b = WSigned(1)},
    {.handler = H_VV_EQ_J, .seq = {fVar, fVar, fCmp, opJPC, fEnd}, .group = 2, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1), .c = W(3)},
    // a constant byte into an element
    {.handler = H_VV_K_STX, .seq = {fVar, fVar, opADD, fImm, opSTX}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1), .c = W(3)},
    // a byte element
    {.handler = H_VV_LDX, .seq = {fVar, fVar, opLDX, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_VVADD_STO, .seq = {fVar, fVar, opADD, opSTO, fEnd}, .sameLevel = {{{0, 1}, {0, 3}}}, .b = W(1), .c = W(3)},
    {.handler = H_VVSUB_STO, .seq = {fVar, fVar, opSUB, opSTO, fEnd}, .sameLevel = {{{0, 1}, {0, 3}}}, .b = W(1), .c = W(3)},
    // an element of a two-dimensional array
    {.handler = H_VV_DBX2, .seq = {fVar, fVar, opDBX, fVar, opDBX}, .sameLevel = {{{0, 1}, {0, 3}}}, .b = W(1), .c = W(3)},
    {.handler = H_VV_DBX, .seq = {fVar, fVar, opDBX, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_VK_EQ, .seq = {fVar, fImm, fCmp, fEnd, fEnd}, .group = 2, .b = W(1)},
    {.handler = H_VADDK, .seq = {fVar, fImm, fAddSub, fEnd, fEnd}, .b = WSigned(1)},
    {.handler = H_VVADD, .seq = {fVar, fVar, opADD, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_VVSUB, .seq = {fVar, fVar, opSUB, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_V_ADD_STO, .seq = {fVar, opADD, opSTO, fEnd, fEnd}, .sameLevel = {{{0, 2}, {-1, -1}}}, .b = W(2)},
    {.handler = H_V_ADD, .seq = {fVar, opADD, fEnd, fEnd, fEnd}},
    {.handler = H_V_SUB, .seq = {fVar, opSUB, fEnd, fEnd, fEnd}},
    {.handler = H_V_MUL, .seq = {fVar, opMUL, fEnd, fEnd, fEnd}},
    {.handler = H_V_DBX, .seq = {fVar, opDBX, fEnd, fEnd, fEnd}},
    {.handler = H_V_LDX, .seq = {fVar, opLDX, fEnd, fEnd, fEnd}},
    {.handler = H_VSTO, .seq = {fVar, opSTO, fEnd, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    // A word constant first.
    {.handler = H_ADDK, .seq = {fImm, fAddSub, fEnd, fEnd, fEnd}, .a = WSigned(0)},
    {.handler = H_K_EQ_J, .seq = {fImm, fCmp, opJPC, fEnd, fEnd}, .group = 1, .c = W(2)},
    {.handler = H_K_STX, .seq = {fImm, opSTX, fEnd, fEnd, fEnd}},
    {.handler = H_K_EQ, .seq = {fImm, fCmp, fEnd, fEnd, fEnd}, .group = 1},
    // Words.
    {.handler = H_EQ_J, .seq = {fCmp, opJPC, fEnd, fEnd, fEnd}, .group = 0, .c = W(1)},
    // The step of a for loop: INP (DEC) of the control variable, then a
    // jump back to its FOR (FORDOWN) test, counted with it. The test's own
    // entry is consulted when it runs, so a change of the test's bytes is seen.
    {.handler = H_INP_NEXT, .seq = {opINP, opJMP, fEnd, fEnd, fEnd}, .b = W(1), .count = 3},
    {.handler = H_DEC_NEXT, .seq = {opDEC, opJMP, fEnd, fEnd, fEnd}, .b = W(1), .count = 3},
    {.handler = H_AND_J, .seq = {opAND, opJPC, fEnd, fEnd, fEnd}, .c = W(1)},
    {.handler = H_OR_J, .seq = {opOR, opJPC, fEnd, fEnd, fEnd}, .c = W(1)},
    {.handler = H_STO_RET, .seq = {opSTO, opRET, fEnd, fEnd, fEnd}},
    {.handler = H_MUL_ADD_STO, .seq = {opMUL, opADD, opSTO, fEnd, fEnd}, .lvl = L(2), .a = W(2)},
    {.handler = H_ADD_STO, .seq = {opADD, opSTO, fEnd, fEnd, fEnd}, .lvl = L(1), .a = W(1)},
    {.handler = H_SUB_STO, .seq = {opSUB, opSTO, fEnd, fEnd, fEnd}, .lvl = L(1), .a = W(1)},
    {.handler = H_ARGCAL, .seq = {opARG, opCAL, fEnd, fEnd, fEnd}, .lvl = L(1), .a = W(0), .b = W(1)},
    // A real variable first.
    {.handler = H_FVV_MUL_ADD, .seq = {opFLOD, opFLOD, opFMUL, opFADD, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_FVV_MUL_SUB, .seq = {opFLOD, opFLOD, opFMUL, opFSUB, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_FVV_ADD, .seq = {opFLOD, opFLOD, fFop, fEnd, fEnd}, .group = 2, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_FVK_EQ, .seq = {opFLOD, opFIMM, fFcmp, fEnd, fEnd}, .group = 2, .b = W(1), .c = W2(1)},
    {.handler = H_FV_ADD_STO, .seq = {opFLOD, fFop, opFSTO, fEnd, fEnd}, .group = 1, .sameLevel = {{{0, 2}, {-1, -1}}}, .b = W(2)},
    // a real element through an array address held in a real-sized variable
    {.handler = H_FV_TRI, .seq = {opFLOD, opLOD, opTRI, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    {.handler = H_FV_ADD, .seq = {opFLOD, fFop, fEnd, fEnd, fEnd}, .group = 1},
    {.handler = H_FV_STO, .seq = {opFLOD, opFSTO, fEnd, fEnd, fEnd}, .sameLevel = {{{0, 1}, {-1, -1}}}, .b = W(1)},
    // A real constant first.
    {.handler = H_FKV_ADD, .seq = {opFIMM, opFLOD, fFop, fEnd, fEnd}, .group = 2, .lvl = L(1), .a = W(1), .b = W(0), .c = W2(0)},
    {.handler = H_FK_ADD, .seq = {opFIMM, fFop, fEnd, fEnd, fEnd}, .group = 1, .b = W(0), .c = W2(0)},
    {.handler = H_FK_EQ, .seq = {opFIMM, fFcmp, fEnd, fEnd, fEnd}, .group = 1, .b = W(0), .c = W2(0)},
    {.handler = H_FK_STO, .seq = {opFIMM, opFSTO, fEnd, fEnd, fEnd}, .lvl = L(1), .a = W(1), .b = W(0), .c = W2(0)},
    // Reals.
    {.handler = H_FMUL_FADD, .seq = {opFMUL, opFADD, fEnd, fEnd, fEnd}},
    {.handler = H_FADD_STO, .seq = {fFop, opFSTO, fEnd, fEnd, fEnd}, .group = 0, .lvl = L(1), .a = W(1)},
};
// clang-format on

// An instruction's place in its class (EQ 0 .. LT 5 and so on), or -1.
constexpr int classIndex(std::int16_t cls, int op)
{
    switch (cls) {
    case fVar: return op == opGLOB || op == opLOD ? 0 : -1;
    case fImm: return op == opIMM || op == opIMS ? 0 : -1;
    case fCmp: return op >= opEQ && op <= opLT ? op - opEQ : -1;
    case fFop: return op >= opFADD && op <= opFDIV ? op - opFADD : -1;
    case fFcmp: return op >= opFEQ && op <= opFLT ? op - opFEQ : -1;
    case fAddSub: return op == opADD || op == opSUB ? 0 : -1;
    default: return op == cls ? 0 : -1;
    }
}

constexpr int formLength(const FusedForm& f)
{
    int k = 0;
    while (k < 5 && f.seq[static_cast<std::size_t>(k)] != fEnd)
        ++k;
    return k;
}

// Every form has two instructions at least, its group names an instruction
// of a class with places, and every instruction it names lies in the form.
constexpr bool formsAreWellMade()
{
    for (const FusedForm& f : kFusedForms) {
        const int n = formLength(f);
        if (n < 2)
            return false;
        if (f.group >= 0) {
            const std::int16_t g = f.seq[static_cast<std::size_t>(f.group)];
            if (f.group >= n || (g != fCmp && g != fFop && g != fFcmp))
                return false;
        }
        for (const auto& pair : f.sameLevel)
            if (pair[0] >= n || pair[1] >= n)
                return false;
        if (f.sameVar[0] >= n || f.sameVar[1] >= n)
            return false;
        for (const FuseField& x : {f.lvl, f.a, f.b, f.c})
            if (x.at >= n)
                return false;
    }
    return true;
}
static_assert(formsAreWellMade());

bool matches(const FusedForm& f, const Raw* r, int n)
{
    const int k = formLength(f);
    if (k > n)
        return false;
    for (int j = 0; j < k; ++j)
        if (classIndex(f.seq[static_cast<std::size_t>(j)], r[j].op) < 0)
            return false;
    for (const auto& pair : f.sameLevel)
        if (pair[0] >= 0 && r[pair[0]].lvl != r[pair[1]].lvl)
            return false;
    if (f.sameVar[0] >= 0 && (r[f.sameVar[0]].lvl != r[f.sameVar[1]].lvl || r[f.sameVar[0]].w != r[f.sameVar[1]].w))
        return false;
    return true;
}

template <class T>
void setField(T& to, const FuseField& from, const FusedForm& f, const Raw* r, int k)
{
    if (from.at < 0)
        return;
    const Raw& x = r[from.at];
    switch (from.what) {
    case FuseField::Lvl: to = static_cast<T>(x.lvl); break;
    case FuseField::W: to = static_cast<T>(x.w); break;
    case FuseField::W2: to = static_cast<T>(x.w2); break;
    case FuseField::WSigned: {
        bool sub = false;
        for (int j = 0; j < k; ++j)
            if (f.seq[static_cast<std::size_t>(j)] == fAddSub)
                sub = r[j].op == opSUB;
        to = sub ? static_cast<T>(0u - static_cast<std::uint32_t>(x.w)) : static_cast<T>(x.w);
        break;
    }
    }
}

// The longest fused form that starts with the instructions r[0..].
Insn fuse(const Raw* r, int n)
{
    Insn e = single(r[0]);
    if (e.op == H_REF)
        return e;
    for (const FusedForm& f : kFusedForms) {
        if (!matches(f, r, n))
            continue;
        const int k = formLength(f);
        int h = f.handler;
        if (f.group >= 0)
            h += classIndex(f.seq[static_cast<std::size_t>(f.group)], r[f.group].op);
        e.op = static_cast<std::uint8_t>(h);
        setField(e.lvl, f.lvl, f, r, k);
        setField(e.a, f.a, f, r, k);
        setField(e.b, f.b, f, r, k);
        setField(e.c, f.c, f, r, k);
        int span = 0;
        for (int j = 0; j < k; ++j)
            span += r[j].len;
        e.len = static_cast<std::uint8_t>(span);
        e.n = static_cast<std::uint8_t>(f.count ? f.count : k);
        return e;
    }
    return e;
}

// True when the instruction r at i runs as a reference step of its own:
// while stop probes are set, one that may lead into a probed index (a
// transfer of control, or the one just before a probed index), so that the
// engine knows the instruction before a stop; while write traps are set,
// one that may store into the image.
bool ownStep(const FastState& F, const Raw& r, std::uint32_t i)
{
    const std::uint8_t op = static_cast<std::uint8_t>(r.op);
    if (F.StopProbes) {
        const std::uint32_t next = i + static_cast<std::uint32_t>(r.len);
        if (TransfersControl(op) || (next < F.End && (F.Probe[next] & ProbeStop)))
            return true;
    }
    return F.WriteChecked && MayStoreImage(op);
}

} // namespace

// The entry for the code at `at`, not stored.
Insn buildEntry(const FastState& F, std::uint32_t at)
{
    const std::uint8_t* m = F.Image->ProgData.Code.data();
    Raw r[5];
    int n = 0;
    std::uint32_t i = at;
    while (n < 5) {
        // No entry spans a probed index.
        if (n > 0 && i < F.End && F.Probe[i])
            break;
        r[n] = readRaw(F, m, i);
        if (r[n].op < 0)
            break;
        if (ownStep(F, r[n], i)) {
            if (n == 0)
                r[0].op = -1;
            break;
        }
        i += static_cast<std::uint32_t>(r[n].len);
        ++n;
        // Control leaves after these: nothing after them joins the entry.
        if (TransfersControl(static_cast<std::uint8_t>(r[n - 1].op)))
            break;
    }
    Insn e;
    if (n == 0) {
        e = Insn{};
        e.op = H_REF;
        e.len = 1;
    } else {
        e = fuse(r, n);
    }
    return e;
}

void decodeAt(FastState& F, std::uint32_t at)
{
    const Insn e = F.Probe[at] ? probeEntry() : buildEntry(F, at);
    F.Tab[at] = e;
    const std::uint32_t end = at + e.len < F.End ? at + e.len : F.End;
    for (std::uint32_t k = at; k < end; ++k)
        F.Covered[k] = 1;
}

// Drops every entry that covers a byte of [lo, hi), and the native code.
void invalidate(FastState& F, std::uint32_t lo, std::uint32_t hi)
{
    if (hi > F.End)
        hi = F.End;
    if (F.JitOn) {
        F.JitStarts.clear();
        jit::Invalidate(*F.Jit, lo, hi, F.JitStarts);
        for (std::uint32_t k : F.JitStarts)
            if (F.Tab[k].op == H_JIT)
                F.Tab[k] = Insn{};
    }
    bool any = false;
    for (std::uint32_t k = lo; k < hi; ++k)
        if (F.Covered[k]) {
            any = true;
            break;
        }
    if (!any)
        return;
    const std::uint32_t from = lo >= MaxSpan ? lo - MaxSpan : 0;
    for (std::uint32_t k = from; k < hi; ++k) {
        Insn& e = F.Tab[k];
        if (e.op != H_DECODE && k + e.len > lo) {
            e = Insn{};
            e.op = H_DECODE;
        }
    }
}

void applyDirty(FastState& F, TI2LDataBlock& p)
{
    const std::uint32_t lo = p.DirtyLo, hi = p.DirtyHi;
    p.DirtyLo = 0xFFFFFFFFu;
    p.DirtyHi = 0;
    if (hi > lo)
        invalidate(F, lo, hi);
}

void translate(Machine& M, FastState& F, TI2LDataBlock& p)
{
    F.Image = &p;
    F.End = static_cast<std::uint32_t>(p.LocalLow);
    F.Tab.assign(static_cast<std::size_t>(F.End) + 1, Insn{});
    F.Tab[F.End].op = H_REF;
    F.Tab[F.End].len = 1;
    F.Covered.assign(static_cast<std::size_t>(F.End) + 1, 0);
    F.JitOn = M.EngineChoice == TEngine::Fast && jit::Available();
    jit::Reset(*F.Jit, F.JitOn ? F.End : 0);
    F.Probe.assign(static_cast<std::size_t>(F.End) + 1, 0);
    F.StopProbes = 0;
    F.PendingProbes.clear();
    for (const auto& [at, bits] : M.Probes) {
        if (at >= F.End)
            break;
        F.Probe[at] = bits;
        if (bits & ProbeStop)
            ++F.StopProbes;
    }
    F.WriteChecked = !p.WriteTraps.empty();
    jit::SetProbes(*F.Jit, F.Probe.data(), F.WriteChecked);
    std::vector<std::uint8_t>().swap(F.Visits);
    p.WatchEnd = F.End;
    p.DirtyLo = 0xFFFFFFFFu;
    p.DirtyHi = 0;
}

} // namespace atov::fast

namespace atov {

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
    std::vector<std::uint8_t>().swap(F.Probe);
    F.StopProbes = 0;
    F.PendingProbes.clear();
    F.WriteChecked = false;
}

} // namespace atov
