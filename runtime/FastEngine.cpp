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
// isa/OpSemantics.h; the fused forms, from kFusedForms below.
#include "runtime/FastEngine.h"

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

namespace {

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
    X(DECODE) X(REF) X(JIT) \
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

// ------------------------------------------------------------ translation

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
    // An exception that an intrinsic called from native code raised, to be
    // thrown again outside the native code.
    std::exception_ptr JitError;
    jit::StatePtr Jit = jit::NewState();
};

[[gnu::noinline, gnu::cold]] FastState& newFastState(Machine& M)
{
    M.Engine = std::make_unique<FastState>();
    return static_cast<FastState&>(*M.Engine);
}

// Reached on every intrinsic call from native code: kept inline.
[[gnu::always_inline]] inline FastState& fastState(Machine& M)
{
    if (!M.Engine) [[unlikely]]
        return newFastState(M);
    // Only this engine creates the machine's Engine part.
    return static_cast<FastState&>(*M.Engine);
}

// One instruction read from the image, before fusion.
using Raw = TDecoded;

inline std::int32_t wordAt(const std::uint8_t* m, std::uint32_t i) { return CodeWordAt(m, i); }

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


// The entry for the code at `at`, not stored.
Insn buildEntry(const FastState& F, std::uint32_t at)
{
    const std::uint8_t* m = F.Image->ProgData.Code.data();
    Raw r[5];
    int n = 0;
    std::uint32_t i = at;
    while (n < 5) {
        r[n] = readRaw(F, m, i);
        if (r[n].op < 0)
            break;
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
    const Insn e = buildEntry(F, at);
    F.Tab[at] = e;
    const std::uint32_t end = at + e.len < F.End ? at + e.len : F.End;
    for (std::uint32_t k = at; k < end; ++k)
        F.Covered[k] = 1;
}

// Code is compiled to native code where control arrives for the
// JitAfter-th time (counted per index until then): code that runs once,
// like the start-up of a large program, is cheaper to run translated.
constexpr std::uint8_t JitAfter = 2;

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
    std::vector<std::uint8_t>().swap(F.Visits);
    p.WatchEnd = F.End;
    p.DirtyLo = 0xFFFFFFFFu;
    p.DirtyHi = 0;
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

    // ---------------------------------------------------------- fused words
    CASE(VADDK_STO)
    {
        // v := v + k
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        if (!OK4(ad))
            BAIL();
        NEED(2);
        WR4(ad, wadd(RD4(ad), ins->b));
        pc += ins->len;
        left -= 4;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(VADDK)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        NEED(2);
        if (!OK4(ad))
            BAIL();
        PUSH(wadd(RD4(ad), ins->b));
        pc += ins->len;
        left -= 3;
        DISPATCH();
    }
    CASE(VVADD)
    CASE(VVSUB)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(2);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        const std::int32_t x = RD4(a1), y = RD4(a2);
        PUSH(ins->op == H_VVADD ? wadd(x, y)
                                : static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y)));
        pc += ins->len;
        left -= 3;
        DISPATCH();
    }
    CASE(ADDK)
    {
        HAVE(1);
        NEED(1);
        s[-1].Item = wadd(s[-1].Item, ins->a);
        s[-1].SubCall = false;
        pc += ins->len;
        left -= 2;
        DISPATCH();
    }
    CASE(VSTO)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(1);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        WR4(a2, RD4(a1));
        pc += ins->len;
        left -= 2;
        CODEWRITE(a2, 4);
        DISPATCH();
    }
#define VK_J(NAME, KIND)                                  \
    CASE(NAME)                                            \
    {                                                     \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a); \
        NEED(2);                                          \
        if (!OK4(ad))                                     \
            BAIL();                                       \
        left -= 4;                                          \
        if (!intCmp(KIND, RD4(ad), ins->b)) {             \
            pc = static_cast<std::uint32_t>(ins->c);      \
            DISPATCH();                                 \
        }                                                 \
        pc += ins->len;                                   \
        DISPATCH();                                       \
    }
    VK_J(VK_EQ_J, 0)
    VK_J(VK_NE_J, 1)
    VK_J(VK_GE_J, 2)
    VK_J(VK_GT_J, 3)
    VK_J(VK_LE_J, 4)
    VK_J(VK_LT_J, 5)
#undef VK_J
#define VV_J(NAME, KIND)                                                              \
    CASE(NAME)                                                                        \
    {                                                                                 \
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b); \
        NEED(2);                                                                      \
        if (!OK4(a1) || !OK4(a2))                                                     \
            BAIL();                                                                   \
        left -= 4;                                                                      \
        if (!intCmp(KIND, RD4(a1), RD4(a2))) {                                        \
            pc = static_cast<std::uint32_t>(ins->c);                                  \
            DISPATCH();                                                             \
        }                                                                             \
        pc += ins->len;                                                               \
        DISPATCH();                                                                   \
    }
    VV_J(VV_EQ_J, 0)
    VV_J(VV_NE_J, 1)
    VV_J(VV_GE_J, 2)
    VV_J(VV_GT_J, 3)
    VV_J(VV_LE_J, 4)
    VV_J(VV_LT_J, 5)
#undef VV_J
#define CMP_J(NAME, KIND)                                 \
    CASE(NAME)                                            \
    {                                                     \
        HAVE(2);                                          \
        const bool t = intCmp(KIND, s[-2].Item, s[-1].Item); \
        s -= 2;                                           \
        left -= 2;                                          \
        if (!t) {                                         \
            pc = static_cast<std::uint32_t>(ins->c);      \
            DISPATCH();                                 \
        }                                                 \
        pc += ins->len;                                   \
        DISPATCH();                                       \
    }
    CMP_J(EQ_J, 0)
    CMP_J(NE_J, 1)
    CMP_J(GE_J, 2)
    CMP_J(GT_J, 3)
    CMP_J(LE_J, 4)
    CMP_J(LT_J, 5)
#undef CMP_J
#define K_CMP(NAME, KIND)                                   \
    CASE(NAME)                                              \
    {                                                       \
        HAVE(1);                                            \
        NEED(1);                                            \
        s[-1].Item = intCmp(KIND, s[-1].Item, ins->a) ? -1 : 0; \
        s[-1].SubCall = false;                              \
        pc += ins->len;                                     \
        left -= 2;                                            \
        DISPATCH();                                         \
    }
    K_CMP(K_EQ, 0)
    K_CMP(K_NE, 1)
    K_CMP(K_GE, 2)
    K_CMP(K_GT, 3)
    K_CMP(K_LE, 4)
    K_CMP(K_LT, 5)
#undef K_CMP
    CASE(VV_DBX)
    {
        // base i DBX: the word element
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(2);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(RD4(a1), wmul(RD4(a2), 4)));
        if (!OK4(ad))
            BAIL();
        PUSH(RD4(ad));
        pc += ins->len;
        left -= 3;
        DISPATCH();
    }
    CASE(V_DBX)
    CASE(V_LDX)
    {
        // (base on the stack) i DBX/LDX
        const std::uint32_t ai = VADDR(ins->lvl, ins->a);
        HAVE(1);
        NEED(1);
        if (!OK4(ai))
            BAIL();
        std::uint32_t ad;
        if (ins->op == H_V_DBX) {
            ad = static_cast<std::uint32_t>(wadd(s[-1].Item, wmul(RD4(ai), 4)));
            if (!OK4(ad))
                BAIL();
            s[-1].Item = RD4(ad);
        } else {
            ad = static_cast<std::uint32_t>(wadd(s[-1].Item, RD4(ai)));
            if (ad >= msize)
                BAIL();
            s[-1].Item = mem[ad];
        }
        s[-1].SubCall = false;
        pc += ins->len;
        left -= 2;
        DISPATCH();
    }

    CASE(VVADD_STO)
    CASE(VVSUB_STO)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b), a3 = VADDR(ins->lvl, ins->c);
        NEED(2);
        if (!OK4(a1) || !OK4(a2) || !OK4(a3))
            BAIL();
        const std::int32_t x = RD4(a1), y = RD4(a2);
        WR4(a3, ins->op == H_VVADD_STO
                    ? wadd(x, y)
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y)));
        pc += ins->len;
        left -= 4;
        CODEWRITE(a3, 4);
        DISPATCH();
    }
    CASE(V_ADD)
    CASE(V_SUB)
    CASE(V_MUL)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(1);
        NEED(1);
        if (!OK4(ad))
            BAIL();
        const std::int32_t x = s[-1].Item, y = RD4(ad);
        putItem(s - 1, ins->op == H_V_ADD   ? wadd(x, y)
                       : ins->op == H_V_SUB ? static_cast<std::int32_t>(static_cast<std::uint32_t>(x) -
                                                                        static_cast<std::uint32_t>(y))
                                            : wmul(x, y));
        pc += ins->len;
        left -= 2;
        DISPATCH();
    }
    CASE(V_ADD_STO)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        HAVE(1);
        NEED(1);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        WR4(a2, wadd(s[-1].Item, RD4(a1)));
        --s;
        pc += ins->len;
        left -= 3;
        CODEWRITE(a2, 4);
        DISPATCH();
    }
    CASE(ADD_STO)
    CASE(SUB_STO)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(2);
        if (!OK4(ad))
            BAIL();
        const std::int32_t x = s[-2].Item, y = s[-1].Item;
        WR4(ad, ins->op == H_ADD_STO
                    ? wadd(x, y)
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y)));
        s -= 2;
        pc += ins->len;
        left -= 2;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(K_STX)
    {
        HAVE(1);
        NEED(1);
        const std::uint32_t ad = static_cast<std::uint32_t>(s[-1].Item);
        if (ad >= msize)
            BAIL();
        mem[ad] = static_cast<std::uint8_t>(ins->a);
        --s;
        pc += ins->len;
        left -= 2;
        CODEWRITE(ad, 1);
        DISPATCH();
    }
    CASE(STO_RET)
    {
        // STO then RET: the store may not touch the code (it would be the
        // last effect before the return's own).
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(4);
        const std::int32_t ret = s[-2].Item, sv = s[-3].Item, L = s[-4].Item;
        if (!OK4(ad) || ad < codeEnd || static_cast<std::uint32_t>(L) >= StaticNest ||
            static_cast<std::uint32_t>(ret) >= codeEnd)
            BAIL();
        WR4(ad, s[-1].Item);
        s -= 4;
        p.HeapPtr = D[L];
        D[L] = sv;
        pc = static_cast<std::uint32_t>(ret);
        left -= 2;
        DISPATCH();
    }
    CASE(INP_NEXT)
    CASE(DEC_NEXT)
    {
        // v := v +- 1 (pushed), JMP t, and at t FOR/FORDOWN exit: the limit
        // is on the stack below.
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        const std::uint32_t t = static_cast<std::uint32_t>(ins->b);
        const Insn& f = tab[t];
        const bool up = ins->op == H_INP_NEXT;
        HAVE(1);
        NEED(1);
        if (!OK4(ad) || ad < codeEnd || f.op != (up ? H_FOR : H_FORDOWN))
            BAIL();
        const std::int32_t v = wadd(RD4(ad), up ? 1 : -1);
        WR4(ad, v);
        const std::int32_t lim = s[-1].Item;
        left -= 3;
        if (up ? lim < v : v < lim) {
            --s;
            pc = static_cast<std::uint32_t>(f.a);
        } else {
            pc = t + 5;
        }
        DISPATCH();
    }
    CASE(VV_DBX2)
    {
        // a i DBX j DBX
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b), a3 = VADDR(ins->lvl, ins->c);
        NEED(2);
        if (!OK4(a1) || !OK4(a2) || !OK4(a3))
            BAIL();
        const std::uint32_t row = static_cast<std::uint32_t>(wadd(RD4(a1), wmul(RD4(a2), 4)));
        if (!OK4(row))
            BAIL();
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(RD4(row), wmul(RD4(a3), 4)));
        if (!OK4(ad))
            BAIL();
        PUSH(RD4(ad));
        pc += ins->len;
        left -= 5;
        DISPATCH();
    }
    CASE(AND_J)
    CASE(OR_J)
    {
        HAVE(2);
        const std::int32_t x = s[-2].Item, y = s[-1].Item;
        const std::int32_t v = ins->op == H_AND_J ? (x & y) : (x | y);
        s -= 2;
        left -= 2;
        if (v == 0) {
            pc = static_cast<std::uint32_t>(ins->c);
            DISPATCH();
        }
        pc += ins->len;
        DISPATCH();
    }
#define VK_CMP(NAME, KIND)                                          \
    CASE(NAME)                                                      \
    {                                                               \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);           \
        NEED(2);                                                    \
        if (!OK4(ad))                                               \
            BAIL();                                                 \
        PUSH(intCmp(KIND, RD4(ad), ins->b) ? -1 : 0);               \
        pc += ins->len;                                             \
        left -= 3;                                                  \
        DISPATCH();                                                 \
    }
    VK_CMP(VK_EQ, 0)
    VK_CMP(VK_NE, 1)
    VK_CMP(VK_GE, 2)
    VK_CMP(VK_GT, 3)
    VK_CMP(VK_LE, 4)
    VK_CMP(VK_LT, 5)
#undef VK_CMP
#define FK_CMP(NAME, KIND)                                          \
    CASE(NAME)                                                      \
    {                                                               \
        HAVE(2);                                                    \
        NEED(2);                                                    \
        const double x = TOPD(2);                                   \
        putItem(s - 2, realCmp(KIND, x, mkDouble(ins->b, ins->c)) ? -1 : 0); \
        --s;                                                        \
        pc += ins->len;                                             \
        left -= 2;                                                  \
        DISPATCH();                                                 \
    }
    FK_CMP(FK_EQ, 0)
    FK_CMP(FK_NE, 1)
    FK_CMP(FK_GE, 2)
    FK_CMP(FK_GT, 3)
    FK_CMP(FK_LE, 4)
    FK_CMP(FK_LT, 5)
#undef FK_CMP
#define FV_STO(NAME, KIND)                                                            \
    CASE(NAME)                                                                        \
    {                                                                                 \
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b); \
        HAVE(2);                                                                      \
        NEED(2);                                                                      \
        if (!OK8(a1) || !OK8(a2))                                                     \
            BAIL();                                                                   \
        const double x = TOPD(2), y = RDD(a1);                                        \
        const double r = realOp(KIND, x, y);                                          \
        if (!realOk(KIND, x, y, r)) [[unlikely]]                                      \
            BAIL_REAL();                                                                   \
        WRD(a2, r);                                                                   \
        s -= 2;                                                                       \
        pc += ins->len;                                                               \
        left -= 3;                                                                    \
        CODEWRITE(a2, 8);                                                             \
        DISPATCH();                                                                   \
    }
    FV_STO(FV_ADD_STO, 0)
    FV_STO(FV_SUB_STO, 1)
    FV_STO(FV_MUL_STO, 2)
    FV_STO(FV_DIV_STO, 3)
#undef FV_STO
    CASE(VADDK_STO_JMP)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        if (!OK4(ad))
            BAIL();
        NEED(2);
        WR4(ad, wadd(RD4(ad), ins->b));
        pc = static_cast<std::uint32_t>(ins->c);
        left -= 5;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(MUL_ADD_STO)
    {
        // s a b MUL ADD STO v: v := s + a*b
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        HAVE(3);
        if (!OK4(ad))
            BAIL();
        WR4(ad, wadd(s[-3].Item, wmul(s[-2].Item, s[-1].Item)));
        s -= 3;
        pc += ins->len;
        left -= 3;
        CODEWRITE(ad, 4);
        DISPATCH();
    }
    CASE(FVV_MUL_ADD)
    CASE(FVV_MUL_SUB)
    {
        // x FLOD a FLOD b FMUL FADD/FSUB: x +- a*b
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        HAVE(2);
        NEED(4);
        if (!OK8(a1) || !OK8(a2))
            BAIL();
        const double u = RDD(a1), v = RDD(a2);
        const double m = u * v;
        if (!realOk(2, u, v, m)) [[unlikely]]
            BAIL_REAL();
        const int kind = ins->op == H_FVV_MUL_ADD ? 0 : 1;
        const double x = TOPD(2);
        const double r = realOp(kind, x, m);
        if (!realOk(kind, x, m, r)) [[unlikely]]
            BAIL_REAL();
        splitDouble(r, s[-2].Item, s[-1].Item);
        s[-2].SubCall = s[-1].SubCall = false;
        pc += ins->len;
        left -= 4;
        DISPATCH();
    }
    CASE(VV_LDX)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(2);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(RD4(a1), RD4(a2)));
        if (ad >= msize)
            BAIL();
        PUSH(mem[ad]);
        pc += ins->len;
        left -= 3;
        DISPATCH();
    }
    CASE(VV_K_STX)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(2);
        if (!OK4(a1) || !OK4(a2))
            BAIL();
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(RD4(a1), RD4(a2)));
        if (ad >= msize)
            BAIL();
        mem[ad] = static_cast<std::uint8_t>(ins->c);
        pc += ins->len;
        left -= 5;
        CODEWRITE(ad, 1);
        DISPATCH();
    }
    CASE(FV_TRI)
    {
        // FLOD v (an address and a word above it), LOD i, TRI: the real at
        // the address + 8i
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(3);
        if (!OK8(a1) || !OK4(a2))
            BAIL();
        const std::uint32_t ad = static_cast<std::uint32_t>(wadd(RD4(a1), wmul(RD4(a2), 8)));
        if (!OK8(ad))
            BAIL();
        PUSH(RD4(ad));
        PUSH(RD4(ad + 4));
        pc += ins->len;
        left -= 3;
        DISPATCH();
    }
    CASE(FMUL_FADD)
    {
        // x y z FMUL FADD: x + y*z
        HAVE(6);
        const double x = TOPD(6), y = TOPD(4), z = TOPD(2);
        const double m = y * z;
        if (!realOk(2, y, z, m)) [[unlikely]]
            BAIL_REAL();
        const double r = x + m;
        if (!realOk(0, x, m, r)) [[unlikely]]
            BAIL_REAL();
        splitDouble(r, s[-6].Item, s[-5].Item);
        s[-6].SubCall = s[-5].SubCall = false;
        s -= 4;
        pc += ins->len;
        left -= 2;
        DISPATCH();
    }
#define FKV(NAME, KIND)                                   \
    CASE(NAME)                                            \
    {                                                     \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a); \
        NEED(4);                                          \
        if (!OK8(ad))                                     \
            BAIL();                                       \
        const double x = mkDouble(ins->b, ins->c), y = RDD(ad); \
        const double r = realOp(KIND, x, y);              \
        if (!realOk(KIND, x, y, r)) [[unlikely]]          \
            BAIL_REAL();                                       \
        std::int32_t lo, hi;                              \
        splitDouble(r, lo, hi);                           \
        PUSH(lo);                                         \
        PUSH(hi);                                         \
        pc += ins->len;                                   \
        left -= 3;                                        \
        DISPATCH();                                       \
    }
    FKV(FKV_ADD, 0)
    FKV(FKV_SUB, 1)
    FKV(FKV_MUL, 2)
    FKV(FKV_DIV, 3)
#undef FKV
#define K_J(NAME, KIND)                                        \
    CASE(NAME)                                                 \
    {                                                          \
        HAVE(1);                                               \
        NEED(1);                                               \
        const bool t = intCmp(KIND, s[-1].Item, ins->a);       \
        --s;                                                   \
        left -= 3;                                             \
        if (!t) {                                              \
            pc = static_cast<std::uint32_t>(ins->c);           \
            DISPATCH();                                        \
        }                                                      \
        pc += ins->len;                                        \
        DISPATCH();                                            \
    }
    K_J(K_EQ_J, 0)
    K_J(K_NE_J, 1)
    K_J(K_GE_J, 2)
    K_J(K_GT_J, 3)
    K_J(K_LE_J, 4)
    K_J(K_LT_J, 5)
#undef K_J

    // ---------------------------------------------------------- fused reals
#define FVV(NAME, KIND)                                                               \
    CASE(NAME)                                                                        \
    {                                                                                 \
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b); \
        NEED(4);                                                                      \
        if (!OK8(a1) || !OK8(a2))                                                     \
            BAIL();                                                                   \
        const double x = RDD(a1), y = RDD(a2);                                        \
        const double r = realOp(KIND, x, y);                                          \
        if (!realOk(KIND, x, y, r)) [[unlikely]]                                      \
            BAIL_REAL();                                                                   \
        std::int32_t lo, hi;                                                          \
        splitDouble(r, lo, hi);                                                       \
        PUSH(lo);                                                                     \
        PUSH(hi);                                                                     \
        pc += ins->len;                                                               \
        left -= 3;                                                                      \
        DISPATCH();                                                                   \
    }
    FVV(FVV_ADD, 0)
    FVV(FVV_SUB, 1)
    FVV(FVV_MUL, 2)
    FVV(FVV_DIV, 3)
#undef FVV
#define FV(NAME, KIND)                                    \
    CASE(NAME)                                            \
    {                                                     \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a); \
        HAVE(2);                                          \
        NEED(2);                                          \
        if (!OK8(ad))                                     \
            BAIL();                                       \
        const double x = TOPD(2), y = RDD(ad);            \
        const double r = realOp(KIND, x, y);              \
        if (!realOk(KIND, x, y, r)) [[unlikely]]          \
            BAIL_REAL();                                       \
        splitDouble(r, s[-2].Item, s[-1].Item);           \
        s[-2].SubCall = s[-1].SubCall = false;            \
        pc += ins->len;                                   \
        left -= 2;                                          \
        DISPATCH();                                       \
    }
    FV(FV_ADD, 0)
    FV(FV_SUB, 1)
    FV(FV_MUL, 2)
    FV(FV_DIV, 3)
#undef FV
#define FK(NAME, KIND)                                    \
    CASE(NAME)                                            \
    {                                                     \
        HAVE(2);                                          \
        NEED(2);                                          \
        const double x = TOPD(2), y = mkDouble(ins->b, ins->c); \
        const double r = realOp(KIND, x, y);              \
        if (!realOk(KIND, x, y, r)) [[unlikely]]          \
            BAIL_REAL();                                       \
        splitDouble(r, s[-2].Item, s[-1].Item);           \
        s[-2].SubCall = s[-1].SubCall = false;            \
        pc += ins->len;                                   \
        left -= 2;                                          \
        DISPATCH();                                       \
    }
    FK(FK_ADD, 0)
    FK(FK_SUB, 1)
    FK(FK_MUL, 2)
    FK(FK_DIV, 3)
#undef FK
#define F_STO(NAME, KIND)                                 \
    CASE(NAME)                                            \
    {                                                     \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a); \
        HAVE(4);                                          \
        if (!OK8(ad))                                     \
            BAIL();                                       \
        const double x = TOPD(4), y = TOPD(2);            \
        const double r = realOp(KIND, x, y);              \
        if (!realOk(KIND, x, y, r)) [[unlikely]]          \
            BAIL_REAL();                                       \
        WRD(ad, r);                                       \
        s -= 4;                                           \
        pc += ins->len;                                   \
        left -= 2;                                          \
        CODEWRITE(ad, 8);                                 \
        DISPATCH();                                       \
    }
    F_STO(FADD_STO, 0)
    F_STO(FSUB_STO, 1)
    F_STO(FMUL_STO, 2)
    F_STO(FDIV_STO, 3)
#undef F_STO
    CASE(FV_STO)
    {
        const std::uint32_t a1 = VADDR(ins->lvl, ins->a), a2 = VADDR(ins->lvl, ins->b);
        NEED(2);
        if (!OK8(a1) || !OK8(a2))
            BAIL();
        std::uint8_t t[8];
        std::memcpy(t, mem + a1, 8);
        std::memcpy(mem + a2, t, 8);
        pc += ins->len;
        left -= 2;
        CODEWRITE(a2, 8);
        DISPATCH();
    }
    CASE(FK_STO)
    {
        const std::uint32_t ad = VADDR(ins->lvl, ins->a);
        NEED(2);
        if (!OK8(ad))
            BAIL();
        WR4(ad, ins->b);
        WR4(ad + 4, ins->c);
        pc += ins->len;
        left -= 2;
        CODEWRITE(ad, 8);
        DISPATCH();
    }
#define FVK(NAME, KIND)                                   \
    CASE(NAME)                                            \
    {                                                     \
        const std::uint32_t ad = VADDR(ins->lvl, ins->a); \
        NEED(4);                                          \
        if (!OK8(ad))                                     \
            BAIL();                                       \
        PUSH(realCmp(KIND, RDD(ad), mkDouble(ins->b, ins->c)) ? -1 : 0); \
        pc += ins->len;                                   \
        left -= 3;                                          \
        DISPATCH();                                       \
    }
    FVK(FVK_EQ, 0)
    FVK(FVK_NE, 1)
    FVK(FVK_GE, 2)
    FVK(FVK_GT, 3)
    FVK(FVK_LE, 4)
    FVK(FVK_LT, 5)
#undef FVK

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
