// The x86-64 code generator of the fast engine. See Jit.h for the contract.
//
// Registers while native code runs:
//   rbx  stack pointer (next free TStackInfo), fixed within a block
//   rbp  instructions left in the time slice
//   r12  image base          r14  the heap pointer    r15   the Ctx (the display in it)
//   r11, xmm14, xmm15  scratch; rax rcx rdx rsi rdi r8 r9 r10 r13 and
//   xmm0-13 hold the stack items a block keeps in registers, and the
//   variables a loop keeps in registers (taken from the end of the pools).
//
// A region is compiled from its first instruction forward. It is cut into
// blocks: a block starts at the region's start, at a jump target, after a
// jump, call or return, and around an instruction native code leaves to the
// threaded engine. A block's prologue subtracts its instruction count from
// the time slice and checks the stack's depth and capacity for all of it at
// once; if any of this fails, the block's first instruction goes to the
// reference step. Inside a block the evaluation stack is modelled at compile
// time: items the block pushed are constants, registers or reals in xmm
// registers until something needs them in memory (the end of the block, a
// call, a failed check). Every check that can fail in the middle of a block
// leads to a stub that stores the model as it was before the instruction,
// puts the uncounted instructions back into the time slice and leaves for the
// reference step at that instruction.
#include "runtime/Jit.h"
#include "runtime/Probes.h"

#include <asmjit/x86.h>

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <type_traits>
#include <unordered_set>

#include "runtime/Interpreter.h"
#include "isa/Decode.h"
#include "isa/IntrinsicPaths.h"
#include "isa/OpSemantics.h"
#include "isa/Opcodes.h"

namespace atov::jit {

namespace {

namespace x = asmjit::x86;
using asmjit::Imm;
using asmjit::Label;
using x::CondCode;

// Shared by every machine: the runtime that holds all native code (its
// allocator is thread-safe) and the entry and exit stubs, generated once.
struct Stubs {
    asmjit::JitRuntime* rt = nullptr;
    bool ok = false;
    void* enter = nullptr;
    void* exit0 = nullptr;
    void* exitRef = nullptr;
    void* exitCall = nullptr;
};

// Zero-filled arrays as large as the code, from calloc: pages that are
// never written cost nothing (a large program may compile little of it).
template <class T>
class ZeroArray {
public:
    ZeroArray() = default;
    ZeroArray(const ZeroArray&) = delete;
    ZeroArray& operator=(const ZeroArray&) = delete;
    ~ZeroArray() { std::free(p_); }
    void reset(std::size_t n)
    {
        std::free(p_);
        p_ = n ? static_cast<T*>(std::calloc(n, sizeof(T))) : nullptr;
        n_ = p_ ? n : 0;
    }
    T& operator[](std::size_t i) { return p_[i]; }
    T* data() { return p_; }
    std::size_t size() const { return n_; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

struct Region {
    void* fn = nullptr;
    std::vector<std::uint32_t> starts;
    std::uint32_t lo = 0, hi = 0;
    // Code of other procedures compiled into this region's code (from, to).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inlined;
};

// A program that keeps rewriting its own code would be recompiled for ever.
constexpr int MaxDrops = 16;
constexpr std::size_t MaxRegionInsns = 4000;

#define CTX(f) x::ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, f)))
#define CTXD(f) x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, f)))
#define CTXQ(f) x::qword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, f)))

typedef int (*EnterFn)(Ctx*, void*);

// Any error of the assembler makes the code it produced unusable.
class Errors : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error, const char*, asmjit::BaseEmitter*) override { failed = true; }
    bool failed = false;
};

Stubs makeStubs()
{
    Stubs st;
    st.rt = new asmjit::JitRuntime();
    asmjit::CodeHolder code;
    code.init(st.rt->environment());
    x::Assembler a(&code);
    Label lRef = a.newLabel(), l0 = a.newLabel(), lOut = a.newLabel(), lCall = a.newLabel(), lPop = a.newLabel();
    a.push(x::rbx);
    a.push(x::rbp);
    a.push(x::r12);
    a.push(x::r13);
    a.push(x::r14);
    a.push(x::r15);
    a.sub(x::rsp, 8);
    a.mov(x::r15, x::rdi);
    a.mov(x::rbx, CTXQ(s));
    a.mov(x::rbp, CTXQ(left));
    a.mov(x::r12, CTXQ(mem));
    a.mov(x::r14d, CTXD(heapPtr));
    a.jmp(x::rsi);
    a.bind(lRef);
    a.mov(CTXD(pc), x::eax);
    a.mov(x::eax, 1);
    a.jmp(lOut);
    a.bind(l0);
    a.mov(CTXD(pc), x::eax);
    a.xor_(x::eax, x::eax);
    a.bind(lOut);
    a.mov(CTXQ(s), x::rbx);
    a.mov(CTXQ(left), x::rbp);
    a.mov(CTXD(heapPtr), x::r14d);
    a.jmp(lPop);
    a.bind(lCall); // the Ctx holds the state already
    a.mov(x::eax, 2);
    a.bind(lPop);
    a.add(x::rsp, 8);
    a.pop(x::r15);
    a.pop(x::r14);
    a.pop(x::r13);
    a.pop(x::r12);
    a.pop(x::rbp);
    a.pop(x::rbx);
    a.ret();
    void* fn = nullptr;
    if (st.rt->add(&fn, &code) != asmjit::kErrorOk)
        return st;
    st.enter = fn;
    st.exitRef = static_cast<std::uint8_t*>(fn) + code.labelOffsetFromBase(lRef);
    st.exit0 = static_cast<std::uint8_t*>(fn) + code.labelOffsetFromBase(l0);
    st.exitCall = static_cast<std::uint8_t*>(fn) + code.labelOffsetFromBase(lCall);
    st.ok = true;
    return st;
}

// Made on first use, by whichever thread gets there first.
const Stubs& stubs()
{
    static const Stubs st = makeStubs();
    return st;
}

// ------------------------------------------------------------ decoding

struct JI {
    std::uint32_t pc = 0;
    int op = -1;
    int len = 0;
    int lvl = 0;
    std::int32_t w = 0, w2 = 0;
    bool sup = false; // compiled; otherwise native code leaves before it
    bool copy = false; // a called procedure's instruction, compiled into its caller's block
    int body = -1;     // CAL: the index of its procedure's first instruction copied into the region
};

// Native code continues after these at another block (or leaves).
bool endsBlock(int op)
{
    const std::uint8_t o = static_cast<std::uint8_t>(op);
    return TransfersControl(o) || OpcodeInfo(o).Flow == flIntrinsic;
}

bool isCompare(int op)
{
    switch (op) {
    case opEQ: case opNE: case opGE: case opGT: case opLE: case opLT:
    case opFEQ: case opFNE: case opFGE: case opFGT: case opFLE: case opFLT:
        return true;
    default: return false;
    }
}

// False when the bytes at i are no instruction the region can contain.
bool decode(const std::uint8_t* m, std::uint32_t i, std::uint32_t end, JI& r)
{
    r = JI{};
    r.pc = i;
    TDecoded d;
    const TDecodeResult res = DecodeInstruction(m, i, end, StaticNest, d);
    if (res == TDecodeResult::None)
        return false;
    r.op = d.op;
    r.len = d.len;
    r.lvl = d.lvl;
    r.w = d.w;
    r.w2 = d.w2;
    bool ok = res == TDecodeResult::Ok;
    if (d.op == opHPI && r.w < 0)
        ok = false;
    r.sup = ok && OpcodeInfo(static_cast<std::uint8_t>(d.op)).Native == euOwn;
    return true;
}

// The bytes of the variable an instruction reads or writes through the
// display (0: none), and whether it writes.
int varBytes(const JI& in, bool& write)
{
    switch (OpcodeInfo(static_cast<std::uint8_t>(in.op)).Access) {
    case vaR4: return 4;
    case vaW4: write = true; return 4;
    case vaR8: return 8;
    case vaW8: write = true; return 8;
    case vaNone: break;
    }
    return 0;
}

// Items an instruction pops and pushes (FOR, FORDOWN: the path that stays).
// An intrinsic call checks the stack itself.
void effect(const JI& in, int& pops, int& pushes)
{
    const TOpcodeInfo& info = OpcodeInfo(static_cast<std::uint8_t>(in.op));
    pops = info.Pops == kVar ? 0 : info.Pops;
    pushes = info.Pushes == kVar ? 0 : info.Pushes;
    if (in.op == opARG)
        pops = (in.w + 1) / 4;
}

// q follows p directly in the code.
bool adjacent(const JI& p, const JI& q) { return q.pc == p.pc + static_cast<std::uint32_t>(p.len); }

// Instructions a loop whose rows are read before its first pass may hold:
// none of them writes memory but through a variable.
bool rowSafe(int op)
{
    switch (op) {
    case opLOD: case opGLOB: case opFLOD: case opLDX: case opDBX: case opTRX: case opTRI: case opLDI:
    case opSTO: case opFSTO: case opINP: case opDEC:
    case opIMM: case opIMS: case opFIMM: case opDRP:
    case opADD: case opSUB: case opMUL: case opDIV: case opNEG: case opREM: case opABS: case opSQR:
    case opOR: case opAND: case opNOT: case opEOR: case opASR: case opLSL: case opLSR:
    case opDBA: case opTRA:
    case opEQ: case opNE: case opGE: case opGT: case opLE: case opLT:
    case opFADD: case opFSUB: case opFMUL: case opFDIV: case opFNEG: case opFABS: case opFSQR: case opFSQRT:
    case opFEQ: case opFNE: case opFGE: case opFGT: case opFLE: case opFLT: case opFIX: case opFLOAT:
    case opJMP: case opJPC: case opFOR: case opFORDOWN: case opCPJ: case opSTRMOD:
        return true;
    default: return false;
    }
}

// ------------------------------------------------------------ the compiler

// The pool of general registers for items and kept variables, and after it
// r14 (GpHeap), which a loop that makes no frames may keep a variable in
// (the heap pointer waits in the Ctx meanwhile).
constexpr int GpN = 9;
constexpr int GpHeap = GpN;
const x::Gp GpRegs[GpN + 1] = {x::rax, x::rcx, x::rdx, x::rsi, x::rdi, x::r8, x::r9, x::r10, x::r13, x::r14};
constexpr int XN = 14;
// Free registers every instruction may count on (fewer while a loop keeps
// variables in registers: no instruction takes more than three at once).
constexpr int GpReserve = 5;
constexpr int XReserve = 4;
// Registers a loop may keep variables in, taken from the end of the pools.
constexpr int GpVarRegs = 4;
// Stretches of kept variables computed accesses are checked against, and
// kept variables a run may write (the Ctx's arrays for them).
constexpr std::size_t MaxStretches = std::extent_v<decltype(Ctx::varLo)>;
constexpr std::size_t MaxRunSaves = std::extent_v<decltype(Ctx::runSave)>;
constexpr int XVarRegs = 6;

// Var: the register of a word variable a loop keeps, read in place (the
// item does not own it). Disp, Ret: the frame of a CAL whose procedure is
// compiled after it, written only when it goes to memory: the display
// entry of level v (as it is: the CAL does not change it) and the return
// index v.
enum class VK : std::uint8_t { Mem, Imm, Gpr, XLo, XHi, Var, Disp, Ret };
struct VItem {
    VK k = VK::Imm;
    int reg = -1;
    std::int32_t v = 0; // Imm: the value; Mem: the stack position
    bool alias = false; // XLo, XHi: the register of a real a loop keeps, read in place
};

x::Gp g32(int r) { return GpRegs[r].r32(); }
x::Gp g64(int r) { return GpRegs[r]; }
x::Gp g8(int r) { return GpRegs[r].r8(); }
x::Xmm xr(int r) { return x::xmm(static_cast<std::uint32_t>(r)); }
x::Mem slot(int pos) { return x::qword_ptr(x::rbx, pos * 8); }
// The display entry at byte offset `at` of the display (level * 4).
x::Mem disp(int at) { return x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, D)) + at); }
x::Mem slotD(int pos) { return x::dword_ptr(x::rbx, pos * 8); }

CondCode intCond(int op)
{
    switch (op) {
    case opEQ: return CondCode::kE;
    case opNE: return CondCode::kNE;
    case opGE: return CondCode::kGE;
    case opGT: return CondCode::kG;
    case opLE: return CondCode::kLE;
    case opAND: return CondCode::kNZ; // a test: holds when the bits in common are not all 0
    default: return CondCode::kL;
    }
}

class RegionCompiler {
public:
    RegionCompiler(x::Assembler& a, const std::vector<JI>& ins, std::uint32_t codeEnd, const std::int32_t* slots,
                   const std::uint64_t* direct, std::int32_t d0)
        : a(a), ins(ins), codeEnd(codeEnd), slots(slots), direct(direct), d0(d0)
    {
    }

    // Compiles the region; `entries` receives each block's first index and label.
    void run(std::vector<std::pair<std::uint32_t, Label>>& entries);

private:
    struct Block {
        // The instructions (indexes into ins) in the order they run: a range
        // of the code, and sometimes a short block it jumps or falls into,
        // copied after it.
        std::vector<int> idx;
        int first = 0, last = 0, n = 0, up = 0, down = 0;
        Label label, entryFail;
        int cacheSet = -1;  // a loop keeping variables in registers
        Label backFail;     // its time slice ran out at the loop's top
        int net = 0;        // items the whole block leaves on the stack
        bool backChecks = true; // the stack is checked again at the loop's top
        // Variables D[L] + off that the block reads or writes: with small
        // offsets, the prologue checks them all at once for each level.
        bool bad[StaticNest]{}, write[StaticNest]{};
        int use[StaticNest]{};
        std::int64_t minWrite[StaticNest]{}, maxEnd[StaticNest]{};
        bool hoist(int L) const { return use[L] > 1 && !bad[L]; }
        // An access of w + [0, bytes) on level L, written or read.
        void note(int L, std::int64_t w, int bytes, bool wr)
        {
            if (w < 0 || w >= (1 << 24))
                bad[L] = true;
            if (!use[L] || w + bytes > maxEnd[L])
                maxEnd[L] = w + bytes;
            if (wr && (!write[L] || w < minWrite[L]))
                minWrite[L] = w;
            write[L] = write[L] || wr;
            ++use[L];
        }
        // Level 0's display entry is checked at the entry to be d0: its
        // variables are at fixed places. (Not for a single access: its
        // own check is on its own path only, and measured cheaper.)
        bool d0Known = false;
        // A procedure's first block (its HPI first), entered by CALs of one
        // level: that level's display entry is the heap pointer at its
        // start (checked there, known at `callEntry`, where the CALs of
        // the region come in, their blocks having checked its stack), so
        // after the HPI its frame is read from the heap pointer.
        int frameFact = -1;
        Label callEntry, preFail;
        // A block (no HPI first) that such a block's code jumps to with the
        // frame known: at its entry the display entry of level frameFact is
        // the heap pointer less factSize (checked there; known when a jump
        // comes in at callEntry).
        bool factJoin = false;
        std::int32_t factSize = 0;
    };
    const Block* cur = nullptr;
    // A variable a loop keeps in a register (see emitBlock).
    struct CachedVar;
    // A kept variable a run wrote, and the Ctx::runSave slot of its value
    // from before the run.
    struct RunSave {
        const CachedVar* var = nullptr;
        int slot = 0;
    };
    struct Exit {
        Label label;
        std::vector<VItem> vs;
        int memTop = 0;
        std::uint32_t pc = 0;
        int rem = 0;
        int cacheSet = -1; // the loop's variables to write back first
        // Inside a procedure compiled into the block: its level and the
        // frame size its HPI took (0 before it); the CAL's display entry is
        // written here.
        int called = -1, calledSize = 0;
        std::vector<RunSave> restore; // put back first (a run's exit)
        // Native code goes on at pc (a called procedure's own code, the copy
        // compiled in left there; `from` ran last) instead of leaving.
        bool native = false;
        std::uint32_t from = 0;
        std::int32_t hpLag = 0; // added to the heap pointer first (see hpLag)
    };
    struct CachedVar {
        int lvl = 0;
        std::int32_t off = 0;
        bool real = false, dirty = false;
        // Every write goes to memory too (the loop reads through computed
        // addresses more often than it writes its variables): reads need
        // no check against it, and nothing is written back.
        bool through = false;
        int reg = 0;
        int uses = 0;
        int writes = 0; // instructions of the block writing it
    };
    // Leaving a loop that keeps variables in registers for a target
    // outside it: written back first.
    struct OutStub {
        Label label;
        std::uint32_t target = 0, from = 0;
        int cacheSet = -1;
        int rem = 0; // instructions of the block given back (it is left before its end)
        Label direct; // the target's entry with the frame known (valid when set)
        bool hasDirect = false;
    };
    struct SlowReal {
        Label label, back, fail;
        int t = 0, xa = 0, ya = 0;
        bool mul = false;
    };
    struct FarJump {
        Label label;
        std::uint32_t target = 0;
        std::uint32_t from = 0;
    };


    x::Assembler& a;
    const std::vector<JI>& ins;
    const std::uint32_t codeEnd; // the code's end: jump targets lie below it
    const std::int32_t* slots;   // line slot per code index while lines are counted
    const std::uint64_t* direct;  // intrinsics run by their paths (bit n)
    const std::int64_t d0;        // level 0's display entry when compiled
    bool d0Const = false;         // the block being emitted has it checked (Block::d0Known)
    std::vector<Block> blocks;
    std::unordered_map<std::uint32_t, Label> labelAt;
    // CALs (by their index) that go straight to their procedure's callEntry.
    std::unordered_map<std::uint32_t, Label> directCalls;
    // The blocks entered with the frame known (Block::factJoin), by index.
    struct FactJoin {
        int lvl = -1;
        std::int32_t size = 0;
        Label entry;
    };
    std::unordered_map<std::uint32_t, FactJoin> factAt;
    std::vector<Exit> exits;
    std::vector<SlowReal> slows;
    std::vector<FarJump> fars;
    std::vector<OutStub> outs;
    // The variable sets of the loops (one per loop block) and the one in
    // force while a loop block is emitted (-1: none).
    std::vector<std::vector<CachedVar>> cacheSets;
    // Per set, the stretches of the variables (level, from, to) that other
    // accesses are checked against.
    struct VarRange {
        int lvl = 0;
        std::int64_t lo = 0, hi = 0;
        bool dirty = false; // holds a variable the loop writes only to its register
    };
    std::vector<std::vector<VarRange>> cacheRanges;
    // Per set, whether the loop makes frames (ARG, a procedure's HPI): each
    // is checked to lie above every variable (Ctx::varTop).
    std::vector<bool> cacheFrames;
    // Per set, whether the loop's frame checks are made once before its
    // first pass: the heap pointer is the same at the top of every pass
    // (each HPI undone by its RET), so each ARG's and HPI's check has the
    // same outcome in every pass (failing, the loop runs in the reference
    // from its top).
    std::vector<bool> cacheHoistFrames;
    // Per set, the words and reals a loop reads through a base and an index
    // it does not change (LOD, LOD, DBX or FLOD, LOD, TRI at pos), read into
    // Ctx::rowLoad[slot] once before its first pass; and the variables it
    // writes, which those are checked not to be.
    struct RowLoad {
        int pos = 0, slot = 0;
        bool real = false;
        int aLvl = 0, iLvl = -1; // iLvl -1: the index is the constant iOff
        std::int32_t aOff = 0, iOff = 0;
    };
    struct Written {
        int lvl = 0;
        std::int32_t off = 0;
        int bytes = 4;
    };
    std::vector<std::vector<RowLoad>> cacheRows;
    std::vector<std::vector<Written>> cacheWritten;
    // Per set, the store through a base and the loop's counter (GLOB or LOD
    // base, LOD V, ADD or DBA, the value, STX or STD at pos) whose every
    // address is known before the first pass: V starts where it is, grows
    // by a positive step after the store and stays below the bound the
    // loop's top tests (FOR: V <= the limit on the stack; else LOD V, a
    // constant, LT, JPC). The whole stretch is checked once before the
    // first pass, the store in none.
    struct StoreRange {
        int pos = -1;
        bool word = false;          // STD through DBA (else STX through ADD)
        int baseLvl = 0, vLvl = 0;
        std::int32_t baseOff = 0, vOff = 0;
        bool byFor = false;         // bound: the FOR's limit (else `bound`)
        bool testedLast = false;    // the bound is tested at the end of each pass
        std::int32_t bound = 0;
        int stepLvl = -1;           // the step's variable, or -1: `step`
        std::int32_t stepOff = 0, step = 1;
    };
    std::vector<StoreRange> cacheStores;
    // Per set, the string mode every STRMOD of the loop sets (-1: none, or
    // not all the same). Nothing else in native code changes the mode, so
    // when it is that already before the first pass, the STRMODs are
    // nothing.
    std::vector<int> cacheStrMode;
    // Per set, the squares of a real the loop computes both before it
    // writes the real and after its last write (FLOD v, FLOD v, FMUL at
    // `first` and at `last`): the later one is kept in `reg` for the next
    // pass's earlier one, which takes it from there (the first pass finds
    // it computed before it, from a real checked to square to an ordinary
    // number or zero).
    struct Square {
        int var = 0, reg = 0;
        int first = -1, last = -1; // the FMULs' instruction indexes
    };
    std::vector<std::vector<Square>> cacheSquares;
    const Square* squareAt(int k, bool first) const
    {
        if (caching < 0)
            return nullptr;
        for (const Square& q : cacheSquares[static_cast<std::size_t>(caching)])
            if ((first ? q.first : q.last) == k)
                return &q;
        return nullptr;
    }
    bool storeSafe = false; // the store being compiled is such a store
    void checkStoreRange(const Block& b);
    const RowLoad* rowAt(std::size_t pos) const
    {
        if (caching < 0)
            return nullptr;
        for (const RowLoad& r : cacheRows[static_cast<std::size_t>(caching)])
            if (static_cast<std::size_t>(r.pos) == pos)
                return &r;
        return nullptr;
    }
    void loadRows(const Block& b);
    StoreRange planStoreRange(const Block& b, const std::vector<CachedVar>& vars) const;
    bool pointY(const Block& b, int& lvl, std::int32_t& off) const;
    bool framesHoisted = false;
    // Per set, the levels whose variables the loop writes through, each with
    // a register holding the image's address of that level's display entry
    // (set by loadCached).
    std::vector<std::vector<std::pair<int, int>>> cacheBases;
    // Per set, the register holding the address of the screen row of the
    // kept variable (register yVar) that the loop's points take as their Y
    // and the loop does not write (set by loadCached from the point
    // target; -1: none).
    struct PointRow {
        int yVar = -1, reg = -1;
    };
    std::vector<PointRow> cachePointRows;
    int baseReg(int lvl) const
    {
        if (caching < 0)
            return -1;
        for (const auto& [l, r] : cacheBases[static_cast<std::size_t>(caching)])
            if (l == lvl)
                return r;
        return -1;
    }
    int caching = -1;
    std::uint32_t loopPc = 0; // the loop block's first index
    Label backEdge, backFail;
    unsigned gPinned = 0, xPinned = 0;
    int gReserve = GpReserve;
    // A run of instructions without side effects or checks of their own:
    // the real operations in it are checked once at its end, by the
    // processor's status flags (division by zero, overflow, underflow: the
    // flags the reference reads); when one is set, the whole run goes to the
    // reference step from its first instruction. A run starts only where no
    // stack item is in a register, so its exit needs none.
    bool runOpen = false, runPending = false;
    std::vector<VItem> runVs;
    std::vector<RunSave> runSaves; // the kept variables the open run wrote
    int runMemTop = 0, runRem = 0, runExit = -1;
    std::uint32_t runPc = 0;

public:
    bool allocFailed = false; // the code is unusable (a register was not free)

private:
    // Leaving for the threaded engine at a table jump's target, per
    // instruction that ran last.
    std::unordered_map<std::uint32_t, Label> tableExits;
    Label cSign, cAbs;
    // Real constants read from memory after the code (one each).
    std::vector<std::pair<std::uint64_t, Label>> realPool;
    Label realConst(std::uint64_t u)
    {
        for (const auto& [v, l] : realPool)
            if (v == u)
                return l;
        realPool.emplace_back(u, a.newLabel());
        return realPool.back().second;
    }

    // The model of the stack: items below memTop are in memory at their
    // positions (relative to rbx), vs are the items above them.
    std::vector<VItem> vs;
    int memTop = 0;
    unsigned gUsed = 0, gPend = 0, xUsed = 0, xPend = 0;
    int xRef[XN]{};
    // The instruction being compiled, for its exit stub.
    std::vector<VItem> snapVs;
    int snapMemTop = 0;
    std::uint32_t curPc = 0;
    int curRem = 0;
    int curExit = -1;
    std::uint32_t fallPc = 0xFFFFFFFFu; // first index of the block emitted next
    // The JPC being compiled has its jump's block copied after it: the
    // block goes on there, and going on after the JPC leaves it (with
    // `jpcRem` instructions not run).
    bool jpcInline = false;
    // The JPC a compare is fused with through the AND or OR between them.
    const JI* logicJpc = nullptr;
    // The way on after the JPC is copied after it instead: its jump leaves.
    bool jpcFall = false;
    int jpcRem = 0;
    // The CAL whose procedure is being compiled into its block: its level
    // (-1: none, outside such a procedure's code) and where its RET goes on.
    int inlineLvl = -1;
    std::uint32_t inlineAfter = 0;
    bool callInline = false; // the CAL's procedure is copied after it
    bool retInline = false;  // the code its RET goes on at follows that RET
    // A result the copy of a called procedure stores right before its RET,
    // read again right after it (`keepLoad`: that read's index): the
    // stored value stays in the model for it, below the CAL's frame.
    bool keepStored = false;
    int keepAt = -1, keepLoad = -1;
    // After its HPI: the frame of that procedure lies inside the image
    // (the HPI checked it), so reading it needs no check.
    int frameLvl = -1;
    // The frame known where a procedure compiled into the block was called.
    int callerLvl = -1;
    std::int32_t callerSize = 0;
    std::int32_t frameSize = 0;
    // Bytes the heap pointer's register is behind the heap pointer: the HPI
    // of a procedure compiled into the block leaves it where it was, for
    // the copy reaches its frame only through frameSize (varAccess,
    // varAddr) and its RET takes the frame back with nothing to do; every
    // way out of the copy meanwhile adds it first (Exit).
    std::int32_t hpLag = 0;
    // Accesses of level L need no check of their own: the block's entry
    // checked them (but not those of a procedure compiled into the block
    // to its own level: its frame).
    bool hoisted(int L) const { return cur->hoist(L) && L != inlineLvl; }
    bool inFrame(const JI& in, int bytes) const
    {
        return in.lvl == frameLvl && in.w >= 0 && in.w <= frameSize - bytes;
    }
    std::uint32_t fromPc = 0; // the instruction a jump emitted now leaves from
    // The heap pointer was checked to lie above a loop's variables and has
    // not changed since (an ARG before the CAL of a procedure compiled in).
    bool topChecked = false;
    // The words the ARG right before the CAL of a procedure compiled into
    // the block wrote, as a kept variable's register, a register of their
    // own (Gpr: held in argRegs meanwhile) or a constant (Mem: none of
    // these, or no longer the word in memory): the procedure's reads of
    // them take them from there (argFwdOn, from the CAL to its RET).
    std::vector<VItem> argFwd;
    bool argFwdOn = false;
    unsigned argRegs = 0;
    static constexpr int MaxArgRegs = 2; // (more leave a copy's items too few)
    // The registers held for arguments go back to the pool (nothing reads
    // them in place any more: the copy's stack is balanced at its RET).
    void dropArgs()
    {
        argFwd.clear();
        argFwdOn = false;
        for (const VItem& it : vs)
            if (it.k == VK::Var && (argRegs >> it.reg & 1))
                allocFailed = true; // not reached
        gUsed &= ~argRegs;
        argRegs = 0;
    }
    // The procedure's frame bytes [from, to) are written: read from memory
    // from here on (the registers stay held).
    void dropArgs(std::int64_t from, std::int64_t to)
    {
        for (std::size_t j = 0; j < argFwd.size(); ++j)
            if (static_cast<std::int64_t>(4 * j) < to && static_cast<std::int64_t>(4 * j + 4) > from)
                argFwd[j].k = VK::Mem;
    }
    // Any of them may be written.
    void forgetArgs()
    {
        for (VItem& f : argFwd)
            f.k = VK::Mem;
    }

    // ---- registers
    int freeCount(unsigned used, int n) const
    {
        int c = 0;
        for (int i = 0; i < n; ++i)
            if (!(used & (1u << i)))
                ++c;
        return c;
    }
    unsigned gAllocs = 0; // allocG calls so far
    int allocG()
    {
        ++gAllocs;
        for (int i = 0; i < GpN; ++i)
            if (!(gUsed & (1u << i))) {
                gUsed |= 1u << i;
                gPend |= 1u << i;
                return i;
            }
        allocFailed = true; // not reached: every instruction starts with enough free
        return 0;
    }
    // What is known of the real in an SSE register: the exponent of the
    // constant it is the quotient of by a word just converted, which was
    // not 0 (so its magnitude lies within [|c| / 2^31, |c|]), or NoQuot.
    static constexpr int NoQuot = 1 << 30;
    std::array<int, 16> xQuot = [] {
        std::array<int, 16> q;
        q.fill(NoQuot);
        return q;
    }();
    // Whether the real is finite and below 2^951 in magnitude (a product of
    // such a quotient and a number checked against a window).
    std::array<bool, 16> xSmall{};
    void forgetQuots()
    {
        xQuot.fill(NoQuot);
        xSmall.fill(false);
    }
    int allocX()
    {
        for (int i = 0; i < XN; ++i)
            if (!(xUsed & (1u << i))) {
                xUsed |= 1u << i;
                xPend |= 1u << i;
                xQuot[static_cast<std::size_t>(i)] = NoQuot;
                xSmall[static_cast<std::size_t>(i)] = false;
                return i;
            }
        allocFailed = true;
        return 0;
    }
    void release(const VItem& it)
    {
        if (it.k == VK::Gpr)
            gUsed &= ~(1u << it.reg);
        else if ((it.k == VK::XLo || it.k == VK::XHi) && !it.alias && --xRef[it.reg] == 0)
            xUsed &= ~(1u << it.reg);
    }
    void consume(const VItem& it)
    {
        if (it.k == VK::Gpr)
            gPend |= 1u << it.reg;
        else if ((it.k == VK::XLo || it.k == VK::XHi) && !it.alias && --xRef[it.reg] == 0)
            xPend |= 1u << it.reg;
    }
    // An instruction's start: registers free for it, and the model as it
    // stands for the exits it makes (`rem` instructions of the block left).
    void beginInsn(const JI& in, int rem)
    {
        // What is known of quotients lasts through instructions that only
        // load, store, move or compute words, up to the product using one.
        switch (in.op) {
        case opFDIV: case opFMUL: case opFADD: case opFSUB: case opFSTO: case opFLOD: case opLOD: case opGLOB: case opIMM: case opIMS:
        case opFIMM: case opTRI: case opDBX: case opRET: case opADD: case opSUB: case opMUL: case opSTO: case opINP:
            break;
        default: forgetQuots();
        }
        ensureFree(in);
        snapVs = vs;
        snapMemTop = memTop;
        curPc = in.pc;
        fromPc = in.pc;
        curRem = rem;
        curExit = -1;
    }
    void endInsn()
    {
        gUsed &= ~gPend;
        gPend = 0;
        xUsed &= ~xPend;
        xPend = 0;
        curExit = -1;
    }

    // ---- the model
    // Registers holding words always have their upper halves clear (every
    // instruction writing one writes its 32-bit form): a stack item is
    // stored as the whole register.
    void store(const VItem& it, int pos)
    {
        switch (it.k) {
        case VK::Gpr:
        case VK::Var: a.mov(slot(pos), g64(it.reg)); break;
        case VK::Imm:
            if (it.v >= 0) {
                a.mov(slot(pos), Imm(it.v));
            } else {
                a.mov(slotD(pos), Imm(it.v));
                a.mov(x::dword_ptr(x::rbx, pos * 8 + 4), Imm(0));
            }
            break;
        case VK::XLo:
            a.movd(slotD(pos), xr(it.reg));
            a.mov(x::dword_ptr(x::rbx, pos * 8 + 4), Imm(0));
            break;
        case VK::XHi:
            a.movq(x::r11, xr(it.reg));
            a.shr(x::r11, 32);
            a.mov(slot(pos), x::r11);
            break;
        case VK::Disp:
            a.mov(x::r11d, disp(it.v * 4));
            a.mov(slot(pos), x::r11);
            break;
        case VK::Ret:
            a.mov(x::r11, Imm(static_cast<std::int64_t>((std::uint64_t{1} << 32) | static_cast<std::uint32_t>(it.v))));
            a.mov(slot(pos), x::r11);
            break;
        case VK::Mem: break;
        }
    }
    void spillBottom()
    {
        if (runOpen && memTop < runMemTop)
            closeRun(); // the store would overwrite an item the run's exit keeps
        const VItem it = vs.front();
        store(it, memTop);
        vs.erase(vs.begin());
        ++memTop;
        release(it);
    }
    // Frees registers for the next instruction. In a loop block (fewer
    // registers) as many general ones as it can take: one per item it
    // pushes, one per item it pops that is not in a register or a
    // constant, one for the limit a loop test reads, and one.
    void ensureFree(const JI& in)
    {
        for (;;) {
            int gNeed = GpReserve;
            if (caching >= 0) {
                int pops, pushes;
                itemEffect(in, pops, pushes);
                if (in.op == opFOR || in.op == opFORDOWN || in.op == opCPJ)
                    pushes = 0; // the limit it leaves is the one it read
                if (in.op == opCAL && callInline)
                    pushes = 0; // its frame takes no register
                gNeed = 1 + pushes;
                for (int j = 0; j < pops; ++j) {
                    const int at = static_cast<int>(vs.size()) - 1 - j;
                    if (at < 0 || (vs[static_cast<std::size_t>(at)].k != VK::Gpr &&
                                   vs[static_cast<std::size_t>(at)].k != VK::Imm &&
                                   vs[static_cast<std::size_t>(at)].k != VK::Var))
                        ++gNeed;
                }
                const TIntrinsicPath* ip = intrinsicPath(in);
                if (ip && ip->Form == TIntrinsicForm::Point) {
                    // The store's two, and one per argument not in a register.
                    gNeed = 2;
                    for (int j = 0; j < 3; ++j) {
                        const int at = static_cast<int>(vs.size()) - 1 - j;
                        if (at < 0 || (vs[static_cast<std::size_t>(at)].k != VK::Gpr &&
                                       vs[static_cast<std::size_t>(at)].k != VK::Var))
                            ++gNeed;
                    }
                }
                gNeed = std::min(gNeed, gReserve);
            }
            if (vs.empty() || (freeCount(gUsed, GpN) >= gNeed && freeCount(xUsed, XN) >= XReserve))
                return;
            spillBottom();
        }
    }
    void materialize()
    {
        for (std::size_t j = 0; j < vs.size(); ++j)
            store(vs[j], memTop + static_cast<int>(j));
        for (const VItem& it : vs)
            release(it);
        memTop += static_cast<int>(vs.size());
        vs.clear();
    }
    void commitRbx()
    {
        if (memTop != 0)
            a.lea(x::rbx, x::ptr(x::rbx, memTop * 8));
        memTop = 0;
    }
    VItem pop()
    {
        if (!vs.empty()) {
            VItem it = vs.back();
            vs.pop_back();
            consume(it);
            return it;
        }
        --memTop;
        VItem it;
        it.k = VK::Mem;
        it.v = memTop;
        return it;
    }
    // The top item without popping it, as a register (only to be read) or a
    // constant.
    VItem peekCopy()
    {
        if (vs.empty()) {
            VItem m;
            m.k = VK::Mem;
            m.v = memTop - 1;
            VItem r;
            r.k = VK::Gpr;
            r.reg = toG(m);
            return r;
        }
        const VItem& t = vs.back();
        if (t.k == VK::Gpr || t.k == VK::Imm || t.k == VK::Var)
            return t;
        VItem r;
        r.k = VK::Gpr;
        r.reg = toG(t);
        return r;
    }
    void pushG(int r)
    {
        VItem it;
        it.k = VK::Gpr;
        it.reg = r;
        gUsed |= 1u << r;
        gPend &= ~(1u << r);
        vs.push_back(it);
    }
    void pushVar(int r)
    {
        VItem it;
        it.k = VK::Var;
        it.reg = r;
        vs.push_back(it);
    }
    // Before a kept variable's register changes: the items reading it in
    // place get copies of their own.
    void freezeVar(int r)
    {
        for (VItem& f : argFwd)
            if (f.k == VK::Var && f.reg == r)
                f.k = VK::Mem;
        for (VItem& it : vs)
            if (it.k == VK::Var && it.reg == r) {
                const int t = allocG();
                gPend &= ~(1u << t);
                a.mov(g32(t), g32(r));
                it.k = VK::Gpr;
                it.reg = t;
            }
    }
    void freezeReal(int r)
    {
        int t = -1;
        for (VItem& it : vs)
            if ((it.k == VK::XLo || it.k == VK::XHi) && it.alias && it.reg == r) {
                if (t < 0) {
                    t = allocX();
                    xPend &= ~(1u << t);
                    xRef[t] = 0;
                    a.movapd(xr(t), xr(r));
                }
                it.alias = false;
                it.reg = t;
                ++xRef[t];
            }
    }
    void pushAliasX(int r)
    {
        VItem lo, hi;
        lo.k = VK::XLo;
        hi.k = VK::XHi;
        lo.reg = hi.reg = r;
        lo.alias = hi.alias = true;
        vs.push_back(lo);
        vs.push_back(hi);
    }
    void pushImm(std::int32_t v)
    {
        VItem it;
        it.k = VK::Imm;
        it.v = v;
        vs.push_back(it);
    }
    void pushX(int r)
    {
        VItem lo, hi;
        lo.k = VK::XLo;
        hi.k = VK::XHi;
        lo.reg = hi.reg = r;
        xRef[r] = 2;
        xUsed |= 1u << r;
        xPend &= ~(1u << r);
        vs.push_back(lo);
        vs.push_back(hi);
    }
    // The integer on top as a real (FLOAT, and the Float intrinsic): folded
    // when it is a constant.
    // A word converted to a real: the register that holds it, and the
    // index of the instruction right after the conversion.
    int floatX = -1;
    std::uint32_t floatAt = 0;
    // The register of the word it converted (-1: none), and allocG's
    // count then.
    int floatG = -1;
    unsigned floatAllocs = 0;
    void emitFloat(std::uint32_t after)
    {
        floatX = -1;
        const VItem v = pop();
        if (v.k == VK::Imm) {
            const double d = sem::Float(v.v);
            std::uint64_t u;
            std::memcpy(&u, &d, 8);
            pushImm(static_cast<std::int32_t>(static_cast<std::uint32_t>(u)));
            pushImm(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 32)));
            return;
        }
        const int r = allocX();
        a.xorps(xr(r), xr(r));
        floatG = -1;
        if (v.k == VK::Mem) {
            a.cvtsi2sd(xr(r), slotD(v.v));
        } else {
            floatG = toG(v);
            a.cvtsi2sd(xr(r), g32(floatG));
        }
        floatAllocs = gAllocs;
        pushX(r);
        floatX = r;
        floatAt = after;
    }
    // A register holding the item's value (the item's own when it has one).
    int toG(const VItem& it)
    {
        if (it.k == VK::Gpr)
            return it.reg;
        const int r = allocG();
        switch (it.k) {
        case VK::Imm: a.mov(g32(r), Imm(it.v)); break;
        case VK::Mem: a.mov(g32(r), slotD(it.v)); break;
        case VK::Var: a.mov(g32(r), g32(it.reg)); break;
        case VK::XLo: a.movd(g32(r), xr(it.reg)); break;
        case VK::XHi:
            a.movq(g64(r), xr(it.reg));
            a.shr(g64(r), 32);
            break;
        case VK::Disp: a.mov(g32(r), disp(it.v * 4)); break;
        case VK::Ret: a.mov(g32(r), Imm(it.v)); break;
        default: break;
        }
        return r;
    }
    // A register holding the item's value, only to be read (a kept
    // variable's own).
    int readG(const VItem& it) { return it.k == VK::Var ? it.reg : toG(it); }
    // A fresh register with the item's value, free to be changed.
    int ownG(const VItem& it)
    {
        if (it.k == VK::Gpr)
            return it.reg; // consumed by this instruction: its register is ours
        return toG(it);
    }
    // The item as a 32-bit source operand.
    asmjit::Operand opnd(const VItem& it)
    {
        switch (it.k) {
        case VK::Gpr:
        case VK::Var: return g32(it.reg);
        case VK::Imm: return Imm(it.v);
        case VK::Mem: return slotD(it.v);
        default: return g32(toG(it));
        }
    }
    void op2(x::Inst::Id id, const x::Gp& d, const asmjit::Operand& src) { a.emit(id, d, src); }
    // The real on top in a register of its own, free to be changed.
    int popRealOwn()
    {
        const bool alias = !vs.empty() && vs.back().alias;
        const int r = popReal();
        if (!alias)
            return r;
        const int t = allocX();
        a.movapd(xr(t), xr(r));
        return t;
    }
    // The two items of a real as an xmm register (a kept variable's own
    // register: only to be read).
    int popReal()
    {
        const VItem hi = pop();
        const VItem lo = pop();
        if (hi.k == VK::XHi && lo.k == VK::XLo && hi.reg == lo.reg)
            return hi.reg;
        const int t = allocX();
        if (hi.k == VK::Mem && lo.k == VK::Mem) {
            a.movd(xr(t), slotD(lo.v));
            a.movd(x::xmm15, slotD(hi.v));
            a.punpckldq(xr(t), x::xmm15);
        } else if (hi.k == VK::Imm && lo.k == VK::Imm) {
            const std::uint64_t u = (std::uint64_t{static_cast<std::uint32_t>(hi.v)} << 32) |
                                    static_cast<std::uint32_t>(lo.v);
            if (u == 0)
                a.xorps(xr(t), xr(t));
            else
                a.movsd(xr(t), x::qword_ptr(realConst(u)));
        } else {
            const int rl = toG(lo);
            const int rh = toG(hi);
            a.mov(x::r11d, g32(rh));
            a.shl(x::r11, 32);
            a.or_(x::r11, g64(rl));
            a.movq(xr(t), x::r11);
        }
        return t;
    }

    // ---- leaving
    // A stub that leaves for the reference step at pc with the stack model
    // (vs above memTop), `rem` instructions given back and the loop's
    // variables written back; its index in `exits`.
    int addExit(const std::vector<VItem>& model, int top, std::uint32_t pc, int rem)
    {
        Exit e;
        e.label = a.newLabel();
        e.vs = model;
        e.memTop = top;
        e.pc = pc;
        e.rem = rem;
        e.cacheSet = caching;
        e.called = inlineLvl;
        e.calledSize = frameLvl == inlineLvl && inlineLvl >= 0 ? frameSize : 0;
        e.hpLag = hpLag;
        exits.push_back(std::move(e));
        return static_cast<int>(exits.size()) - 1;
    }
    // Leaves the copy of a called procedure for its own code at target (a
    // JPC of the copy going the way not copied; `rem` instructions of the
    // block not run): the model goes to memory as the CAL left it, its
    // display entry written, and native code goes on there as if the
    // procedure had been called.
    Label leaveCopy(std::uint32_t target, int rem)
    {
        const int e = addExit(vs, memTop, target, rem);
        exits[static_cast<std::size_t>(e)].native = true;
        exits[static_cast<std::size_t>(e)].from = fromPc;
        return exits[static_cast<std::size_t>(e)].label;
    }
    Label fail()
    {
        if (curExit < 0)
            curExit = addExit(snapVs, snapMemTop, curPc, curRem);
        return exits[static_cast<std::size_t>(curExit)].label;
    }
    // Continues at target (the model is in memory, rbx committed); inside
    // a loop that keeps variables in registers, back to its top or out of
    // it with the variables written back.
    void jumpTo(std::uint32_t target) { leaveTo(target, false); }
    void leaveTo(std::uint32_t target, bool mayFall)
    {
        if (caching >= 0) {
            if (target == loopPc) {
                a.jmp(backEdge);
                return;
            }
            writeBack(caching);
        }
        if (Label l; factEntry(target, l)) {
            a.jmp(l);
            return;
        }
        if (mayFall && target == fallPc)
            return;
        jumpRaw(target);
    }
    void jumpRaw(std::uint32_t target)
    {
        auto it = labelAt.find(target);
        if (it != labelAt.end()) {
            a.jmp(it->second);
            return;
        }
        a.mov(x::eax, Imm(target));
        jumpThroughTable();
    }
    // To the native entry of index eax, or out to the threaded engine there.
    void jumpThroughTable()
    {
        a.mov(x::r11, CTXQ(ntab));
        a.mov(x::r11, x::qword_ptr(x::r11, x::rax, 3));
        a.test(x::r11, x::r11);
        a.jz(tableExit());
        a.jmp(x::r11);
    }
    // Out to the threaded engine, naming the instruction that ran last.
    Label tableExit()
    {
        auto it = tableExits.find(fromPc);
        if (it == tableExits.end())
            it = tableExits.emplace(fromPc, a.newLabel()).first;
        return it->second;
    }
    // The last jump of a block: nothing when the next block starts there.
    void jumpToEnd(std::uint32_t target) { leaveTo(target, true); }
    // Leaves the block for target before its end, `rem` instructions not
    // run (a loop's variables written back first).
    Label leaveEarly(std::uint32_t target, int rem)
    {
        OutStub o;
        o.label = a.newLabel();
        o.target = target;
        o.from = fromPc;
        o.cacheSet = caching;
        o.rem = rem;
        o.hasDirect = factEntry(target, o.direct);
        if (hpLag != 0)
            allocFailed = true; // not reached: a copy leaves only through its exits
        outs.push_back(o);
        return o.label;
    }
    // The entry of the block at target that knows the frame, when its
    // display entry is known here to be where that block expects it.
    bool factEntry(std::uint32_t target, Label& l) const
    {
        if (frameLvl < 0 || inlineLvl >= 0 || caching >= 0)
            return false;
        return factEntryFor(target, frameLvl, frameSize, l);
    }
    // The same for a frame of level lvl and its size known some other way.
    bool factEntryFor(std::uint32_t target, int lvl, std::int32_t size, Label& l) const
    {
        auto f = factAt.find(target);
        if (f == factAt.end() || f->second.lvl != lvl || f->second.size != size)
            return false;
        l = f->second.entry;
        return true;
    }
    Label targetLabel(std::uint32_t target)
    {
        if (caching >= 0)
            return target == loopPc ? backEdge : leaveEarly(target, 0);
        if (Label l; factEntry(target, l))
            return l;
        auto it = labelAt.find(target);
        if (it != labelAt.end())
            return it->second;
        FarJump f;
        f.label = a.newLabel();
        f.target = target;
        f.from = fromPc;
        if (hpLag != 0)
            allocFailed = true; // not reached (see leaveEarly)
        fars.push_back(f);
        return f.label;
    }
    void jumpIndirect(int reg) // target index in reg, checked < codeEnd
    {
        if (reg != 0) // rax holds it already (its upper half clear)
            a.mov(x::eax, g32(reg));
        jumpThroughTable();
    }

    // After a library routine that may decline (eax 0): the loop's variables
    // back in their registers; declined, the CML runs on the reference step
    // with its `pops` argument items still on the stack, else they go.
    void afterDirectCall(const JI& in, int pops)
    {
        if (caching >= 0)
            loadCached(caching); // leaves eax alone
        const int declined = addExit({}, 0, in.pc, curRem);
        a.test(x::eax, x::eax);
        a.jz(exits[static_cast<std::size_t>(declined)].label);
        a.lea(x::rbx, x::ptr(x::rbx, -8 * pops));
    }

    // ---- checks
    // reg holds an address to be read with `bytes` bytes.
    void checkRead(int reg, int bytes)
    {
        if (bytes == 4)
            a.cmp(g32(reg), CTXD(rlim4));
        else if (bytes == 1)
            a.cmp(g32(reg), CTXD(rlim1));
        else
            a.cmp(g32(reg), CTXD(rlim8));
        a.ja(fail());
    }
    // reg holds an address to be written: inside the image and above the code.
    void checkWrite(int reg, int bytes)
    {
        a.lea(x::r11d, x::ptr(g64(reg), -static_cast<std::int32_t>(codeEnd)));
        if (bytes == 4)
            a.cmp(x::r11d, CTXD(wlim4));
        else if (bytes == 1)
            a.cmp(x::r11d, CTXD(wlim1));
        else
            a.cmp(x::r11d, CTXD(wlim8));
        a.ja(fail());
    }
    // A real result that may have raised a status flag goes to the reference.
    void checkReal(int t, int xa, int ya, int kind)
    {
        a.movq(x::r11, xr(t));
        a.add(x::r11, x::r11);
        a.shr(x::r11, 53);
        if (kind < 2) {
            // Sums and differences: only an infinity or NaN.
            a.cmp(x::r11d, 0x7FF);
            a.je(fail());
            return;
        }
        // Products and quotients: also a zero or tiny result.
        SlowReal s;
        s.label = a.newLabel();
        s.back = a.newLabel();
        s.fail = fail();
        s.t = t;
        s.xa = xa;
        s.ya = ya;
        s.mul = kind == 2;
        a.sub(x::r11d, 2);
        a.cmp(x::r11d, 0x7FC);
        a.ja(s.label);
        a.bind(s.back);
        slows.push_back(s);
    }
    // The real in xreg is zero or has its biased exponent within [lo, hi]
    // (else to `out`).
    void checkExponent(int xreg, int lo, int hi, Label out)
    {
        Label ok = a.newLabel();
        a.movq(x::r11, xr(xreg));
        a.add(x::r11, x::r11); // (the sign out; zero stays zero)
        a.jz(ok);
        a.shr(x::r11, 53);
        a.sub(x::r11d, Imm(lo));
        a.cmp(x::r11d, Imm(hi - lo));
        a.ja(out);
        a.bind(ok);
    }
    // The variable's word (bytes 4) or real (8) in the image.
    x::Mem varAccess(int t, const JI& in, int bytes, bool write)
    {
        if (!write && inFrame(in, bytes)) {
            // The frame ends at the heap pointer its HPI left.
            x::Mem m = x::ptr(x::r12, x::r14, 0, in.w - frameSize + hpLag);
            m.setSize(static_cast<std::uint32_t>(bytes));
            return m;
        }
        if (hoisted(in.lvl) && in.lvl == 0 && d0Const) {
            x::Mem m = x::ptr(x::r12, static_cast<std::int32_t>(d0 + in.w));
            m.setSize(static_cast<std::uint32_t>(bytes));
            return m;
        }
        if (hoisted(in.lvl)) {
            a.mov(g32(t), disp(in.lvl * 4));
            x::Mem m = x::ptr(x::r12, g64(t), 0, in.w);
            m.setSize(static_cast<std::uint32_t>(bytes));
            return m;
        }
        varAddr(t, in);
        if (write)
            checkWrite(t, bytes);
        else
            checkRead(t, bytes);
        x::Mem m = x::ptr(x::r12, g64(t));
        m.setSize(static_cast<std::uint32_t>(bytes));
        return m;
    }
    void varAddr(int t, const JI& in)
    {
        if (in.lvl == inlineLvl) {
            // The frame of a procedure compiled into the block: its display
            // entry is not written (see opCAL), the frame starts at the heap
            // pointer less what its HPI took.
            a.lea(g32(t), x::ptr(x::r14, in.w - (frameLvl == inlineLvl ? frameSize : 0) + hpLag));
            return;
        }
        a.mov(g32(t), disp(in.lvl * 4));
        if (in.w != 0)
            a.add(g32(t), Imm(in.w));
    }
    void storeDword(const VItem& v, const x::Mem& m)
    {
        switch (v.k) {
        case VK::Gpr:
        case VK::Var: a.mov(m, g32(v.reg)); break;
        case VK::Imm: a.mov(m, Imm(v.v)); break;
        case VK::Mem:
            a.mov(x::r11d, slotD(v.v));
            a.mov(m, x::r11d);
            break;
        case VK::XLo: a.movd(m, xr(v.reg)); break;
        case VK::XHi:
            a.movq(x::r11, xr(v.reg));
            a.shr(x::r11, 32);
            a.mov(m, x::r11d);
            break;
        case VK::Disp:
            a.mov(x::r11d, disp(v.v * 4));
            a.mov(m, x::r11d);
            break;
        case VK::Ret: a.mov(m, Imm(v.v)); break;
        }
    }
    void storeByte(const VItem& v, const x::Mem& m)
    {
        switch (v.k) {
        case VK::Gpr:
        case VK::Var: a.mov(m, g8(v.reg)); break;
        case VK::Imm: a.mov(m, Imm(v.v & 0xFF)); break;
        case VK::Mem:
            a.mov(x::r11d, slotD(v.v));
            a.mov(m, x::r11b);
            break;
        case VK::XLo:
            a.movd(x::r11d, xr(v.reg));
            a.mov(m, x::r11b);
            break;
        case VK::XHi:
            a.movq(x::r11, xr(v.reg));
            a.shr(x::r11, 32);
            a.mov(m, x::r11b);
            break;
        case VK::Disp:
            a.mov(x::r11d, disp(v.v * 4));
            a.mov(m, x::r11b);
            break;
        case VK::Ret: a.mov(m, Imm(v.v & 0xFF)); break;
        }
    }

    // ---- loops that keep variables in registers
    const CachedVar* cachedVar(int lvl, std::int32_t off) const
    {
        // Inside a procedure compiled into the loop its level is its frame.
        if (caching < 0 || lvl == inlineLvl)
            return nullptr;
        for (const CachedVar& v : cacheSets[static_cast<std::size_t>(caching)])
            if (v.lvl == lvl && v.off == off)
                return &v;
        return nullptr;
    }
    void writeBack(int set)
    {
        int lvl = -1;
        bool heap = false;
        for (const CachedVar& v : cacheSets[static_cast<std::size_t>(set)]) {
            heap = heap || (v.reg == GpHeap && !v.real);
            if (!v.dirty || v.through)
                continue;
            if (v.lvl != lvl) {
                lvl = v.lvl;
                a.mov(x::r11d, disp(lvl * 4));
            }
            storeKept(v);
        }
        if (heap)
            a.mov(x::r14d, CTXD(heapPtr)); // the heap pointer back in its register
    }
    // The kept variable's register into its memory; r11 holds its level's
    // display entry.
    void storeKept(const CachedVar& v)
    {
        if (v.real)
            a.movsd(x::qword_ptr(x::r12, x::r11, 0, v.off), xr(v.reg));
        else
            a.mov(x::dword_ptr(x::r12, x::r11, 0, v.off), g32(v.reg));
    }
    // After a write of a kept variable's register: its memory too, when
    // the loop writes through.
    void writeThrough(const CachedVar& v)
    {
        if (!v.through)
            return;
        if (v.lvl == 0 && d0Const) {
            if (v.real)
                a.movsd(x::qword_ptr(x::r12, static_cast<std::int32_t>(d0 + v.off)), xr(v.reg));
            else
                a.mov(x::dword_ptr(x::r12, static_cast<std::int32_t>(d0 + v.off)), g32(v.reg));
            return;
        }
        if (const int b = baseReg(v.lvl); b >= 0) {
            if (v.real)
                a.movsd(x::qword_ptr(g64(b), v.off), xr(v.reg));
            else
                a.mov(x::dword_ptr(g64(b), v.off), g32(v.reg));
            return;
        }
        a.mov(x::r11d, disp(v.lvl * 4));
        storeKept(v);
    }
    void loadCached(int set)
    {
        forgetQuots();
        const std::vector<VarRange>& rs = cacheRanges[static_cast<std::size_t>(set)];
        for (std::size_t k = 0; k < rs.size() && k < MaxStretches; ++k) {
            a.mov(x::r11d, disp(rs[k].lvl * 4));
            a.add(x::r11d, Imm(static_cast<std::int32_t>(rs[k].lo)));
            a.mov(x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, varLo) + 4 * k)), x::r11d);
        }
        if (cacheFrames[static_cast<std::size_t>(set)]) {
            for (std::size_t k = 0; k < rs.size(); ++k) {
                Label low = a.newLabel();
                a.mov(x::r11d, disp(rs[k].lvl * 4));
                a.add(x::r11d, Imm(static_cast<std::int32_t>(rs[k].hi)));
                if (k > 0) {
                    a.cmp(x::r11d, CTXD(varTop));
                    a.jbe(low);
                }
                a.mov(CTXD(varTop), x::r11d);
                a.bind(low);
            }
        }
        for (const auto& [l, r] : cacheBases[static_cast<std::size_t>(set)]) {
            a.mov(x::r11d, disp(l * 4));
            a.lea(g64(r), x::ptr(x::r12, x::r11));
        }
        int lvl = -1;
        for (const CachedVar& v : cacheSets[static_cast<std::size_t>(set)])
            if (v.reg == GpHeap && !v.real)
                a.mov(CTXD(heapPtr), x::r14d); // its register keeps a variable
        for (const CachedVar& v : cacheSets[static_cast<std::size_t>(set)]) {
            if (v.lvl != lvl) {
                lvl = v.lvl;
                a.mov(x::r11d, disp(lvl * 4));
            }
            if (v.real)
                a.movsd(xr(v.reg), x::qword_ptr(x::r12, x::r11, 0, v.off));
            else
                a.mov(g32(v.reg), x::dword_ptr(x::r12, x::r11, 0, v.off));
        }
        // (the target is filled inside the point routine, which every way
        // of the loop calls with its variables reloaded after)
        if (const PointRow& row = cachePointRows[static_cast<std::size_t>(set)]; row.reg >= 0) {
            a.mov(g32(row.reg), g32(row.yVar));
            a.imul(g64(row.reg), x::qword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Stride))));
            a.add(g64(row.reg), x::qword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Pixels))));
        }
    }
    // An access of `bytes` at the address in reg that touches a variable
    // kept in a register leaves the loop (it runs on the reference step,
    // after the registers are written back).
    void checkCached(int reg, int bytes, bool write)
    {
        if (caching < 0)
            return;
        const std::vector<VarRange>& rs = cacheRanges[static_cast<std::size_t>(caching)];
        for (std::size_t k = 0; k < rs.size(); ++k) {
            const VarRange& r = rs[k];
            // Reading a variable the loop only reads finds it in memory.
            if (!write && !r.dirty)
                continue;
            if (k >= MaxStretches) {
                a.jmp(fail()); // not reached: no stretch beyond those is checked
                return;
            }
            // Overlap: D[L] + lo - bytes < addr < D[L] + hi, as one unsigned
            // compare against the stretch's address kept in the Ctx (or
            // known, on level 0).
            if (r.lvl == 0 && d0Const) {
                const std::uint32_t lo = static_cast<std::uint32_t>(d0 + r.lo);
                a.lea(x::r11d, x::ptr(g64(reg), static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes - 1) - lo)));
            } else {
                a.lea(x::r11d, x::ptr(g64(reg), bytes - 1));
                a.sub(x::r11d, x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, varLo) + 4 * k)));
            }
            a.cmp(x::r11d, Imm(static_cast<std::int32_t>(r.hi - r.lo + bytes - 1)));
            a.jb(fail());
        }
    }
    // The variables a block that loops to its own start keeps in registers
    // (-1: none).
    int planLoop(Block& b);
    void planCalls(const std::unordered_map<std::uint32_t, std::size_t>& blockAt);
    void checkFrames(const Block& b);

    // ---- runs checked by the status flags
    bool registerFree() const
    {
        for (const VItem& it : vs)
            if (it.k != VK::Imm && it.k != VK::Mem && it.k != VK::Disp && it.k != VK::Ret)
                return false;
        return true;
    }
    void closeRun()
    {
        if (runOpen && runPending) {
            if (runExit < 0)
                runExit = addExit(runVs, runMemTop, runPc, runRem);
            exits[static_cast<std::size_t>(runExit)].restore = runSaves;
            a.stmxcsr(x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, mxcsr))));
            a.test(x::byte_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, mxcsr))), Imm(0x1C));
            a.jnz(exits[static_cast<std::size_t>(runExit)].label);
        }
        runOpen = runPending = false;
        runExit = -1;
        runSaves.clear();
    }
    // A kept variable about to be written inside an open run: its value
    // from before the run is saved once.
    void saveForRun(const CachedVar& v)
    {
        if (!runOpen)
            return;
        for (const RunSave& r : runSaves)
            if (r.var == &v)
                return;
        RunSave r;
        r.var = &v;
        r.slot = static_cast<int>(runSaves.size());
        const x::Mem m = x::qword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, runSave) + 8 * r.slot));
        if (v.real)
            a.movsd(m, xr(v.reg));
        else
            a.mov(m, g64(v.reg));
        runSaves.push_back(r);
    }
    // Whether a run may write the kept variable (a slot is free for it).
    bool runMayWrite(const CachedVar* v) const
    {
        if (!v)
            return false;
        for (const RunSave& r : runSaves)
            if (r.var == v)
                return true;
        return runSaves.size() < MaxRunSaves;
    }
    // Instructions that may be part of a run (`fused`: a compare whose jump
    // is compiled with it).
    bool runnable(const JI& in, bool fused) const
    {
        switch (in.op) {
        case opIMM: case opIMS: case opFIMM: case opDRP:
        case opFADD: case opFSUB: case opFMUL: case opFDIV:
        case opFNEG: case opFABS: case opFLOAT: case opFIX: case opFSQR: case opFSQRT:
        case opAND:
            return !fused; // (with the JPC after it: a jump)
        case opADD: case opSUB: case opMUL: case opOR: case opEOR: case opDBA: case opTRA:
        case opASR: case opLSL: case opLSR: case opNEG: case opNOT: case opSQR: case opABS: case opREM:
            return true;
        case opEQ: case opNE: case opGE: case opGT: case opLE: case opLT:
        case opFEQ: case opFNE: case opFGE: case opFGT: case opFLE: case opFLT:
            return !fused;
        case opGLOB: case opLOD: case opFLOD:
            return cachedVar(in.lvl, in.w) || hoisted(in.lvl) || inFrame(in, in.op == opFLOD ? 8 : 4);
        case opSTO: case opFSTO: case opINP: case opDEC:
            // A kept variable, inside a run that has real operations to
            // check: put back from its saved value if the run fails.
            return runOpen && runPending && runMayWrite(cachedVar(in.lvl, in.w));
        default: return false;
        }
    }

    // The word in register r made its absolute value (the most negative
    // stays as it is).
    void absInPlace(int r)
    {
        a.mov(x::r11d, g32(r));
        a.neg(x::r11d);
        a.cmovns(g32(r), x::r11d);
    }
    // The item on top replaced by the remainder of the last division.
    void emitRemainder()
    {
        pop();
        const int t = allocG();
        a.mov(g32(t), CTXD(remainder));
        pushG(t);
    }

    // ---- line entries (LineCounts.h)
    std::int32_t slotOf(int k) const { return slots[ins[static_cast<std::size_t>(k)].pc]; }
    // Control enters the line of `slot`: counted unless it is the running
    // line already (`check`), or always (a static change of line).
    void enterLine(std::int32_t slot, bool check)
    {
        Label same = a.newLabel();
        a.mov(x::r11, CTXQ(lineCur));
        if (check) {
            a.cmp(x::dword_ptr(x::r11), Imm(slot));
            a.je(same);
        }
        a.mov(x::dword_ptr(x::r11), Imm(slot));
        a.mov(x::r11, CTXQ(lineEntries));
        a.inc(x::qword_ptr(x::r11, slot * 8));
        a.bind(same);
    }
    // The path of a CML that native code runs itself (nullptr: the general one).
    const TIntrinsicPath* intrinsicPath(const JI& in) const
    {
        if (in.op != opCML || in.w < 0 || in.w > 255 || !(direct[in.w >> 6] >> (in.w & 63) & 1))
            return nullptr;
        return IntrinsicPath(in.w);
    }
    // Native code continues after it in another block (or leaves). An
    // intrinsic with a path of its own (Point too) does not end its block.
    bool ends(const JI& in) const
    {
        if (!endsBlock(in.op))
            return false;
        const TIntrinsicPath* p = intrinsicPath(in);
        return !p || p->Form == TIntrinsicForm::General;
    }
    // Stack items the instruction pops and pushes, with those of intrinsics
    // that have a path.
    void itemEffect(const JI& in, int& pops, int& pushes) const
    {
        effect(in, pops, pushes);
        if (const TIntrinsicPath* p = intrinsicPath(in)) {
            pops = p->Pops;
            pushes = p->Pushes;
        }
    }
    // Calls fn with the model in memory (the call keeps no register);
    // arguments in xmm0 and xmm1, the result pushed from xmm0.
    void callReal(void* fn, int arg0, int arg1);
    // A CML with a path; false when it takes the general one.
    bool emitIntrinsic(const JI& in);
    // Point with its arguments in registers rx, ry, rc and the stack below
    // them in memory, ending at item newTop (relative to rbx): while the
    // console's target (Ctx::pt) is ready and the colour plain, the point is
    // drawn here and control goes on at `after`; otherwise falls through
    // with nothing changed.
    void emitPointStore(const Label& after, int rx, int ry, int rc, int newTop, int rowReg);

    void emitBlock(const Block& b, const Block* next);
    // A loop's entry: the levels of its kept variables lie apart from the
    // other levels it reaches (else it leaves for the reference step).
    void checkLevelsApart(const Block& b);
    // False when the instruction at k was fused with the next one.
    bool emit(int k, int next);
    // `into`: the kept variable the next instruction stores the result in.
    void emitBinary(int op, const CachedVar* into = nullptr);
    // A compare fused with the JPC after it (going on at `after`).
    void emitCondJump(int cmpOp, bool real, std::uint32_t target, std::uint32_t after, int logic = 0);
};

void RegionCompiler::run(std::vector<std::pair<std::uint32_t, Label>>& entries)
{
    // Jump targets inside the region.
    std::unordered_set<std::uint32_t> targets;
    for (const JI& in : ins)
        if (in.sup && (in.op == opJMP || in.op == opJPC || in.op == opFOR || in.op == opFORDOWN ||
                       in.op == opCPJ || in.op == opJSR || in.op == opCAL))
            targets.insert(static_cast<std::uint32_t>(in.w));
    // Blocks.
    std::unordered_map<std::uint32_t, std::size_t> blockAt;
    for (int k = 0; k < static_cast<int>(ins.size()); ++k) {
        if (!ins[k].sup || ins[k].copy)
            continue;
        Block b;
        b.first = k;
        int j = k;
        while (j + 1 < static_cast<int>(ins.size()) && !ends(ins[j]) && ins[j + 1].sup && !ins[j + 1].copy &&
               !targets.count(ins[j + 1].pc))
            ++j;
        b.last = j;
        for (int i = k; i <= j; ++i)
            b.idx.push_back(i);
        blockAt[ins[k].pc] = blocks.size();
        blocks.push_back(std::move(b));
        k = j;
    }
    // A short block that another one jumps or falls into is copied after it
    // (once, not further): the stack items stay in registers across, and
    // the jump and the second block's entry checks are saved. A loop's
    // short test is copied to the end of its body this way.
    std::vector<std::vector<int>> tails(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const JI& last = ins[static_cast<std::size_t>(b.last)];
        std::uint32_t to;
        if (last.op == opJMP)
            to = static_cast<std::uint32_t>(last.w);
        else if (!ends(last))
            to = last.pc + static_cast<std::uint32_t>(last.len);
        else
            continue;
        auto t = blockAt.find(to);
        if (t == blockAt.end() || t->second == i)
            continue;
        const Block& tb = blocks[t->second];
        // A loop's test may be long (a condition with reals): up to 24.
        if (tb.idx.size() <= 24)
            tails[i] = tb.idx;
    }
    // A block ending in a JPC whose jump leads through a short block (with
    // its copy) back to the first block's start gets that path copied after
    // it: the JPC's other way leaves, and the block loops to its own start
    // (a loop whose body is an `if` without `else`, the usual way round
    // not taking it).
    std::vector<std::vector<int>> more(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Block& b = blocks[i];
        const JI& last = ins[static_cast<std::size_t>(b.last)];
        if (last.op != opJPC)
            continue;
        auto t = blockAt.find(static_cast<std::uint32_t>(last.w));
        if (t == blockAt.end() || t->second == i)
            continue;
        if (!tails[i].empty())
            continue;
        const std::uint32_t start = ins[static_cast<std::size_t>(b.first)].pc;
        auto leadsBack = [&](const std::vector<int>& path) {
            const JI& end = ins[static_cast<std::size_t>(path.back())];
            return ((end.op == opJMP || end.op == opJPC || end.op == opFOR || end.op == opFORDOWN ||
                     end.op == opCPJ) && static_cast<std::uint32_t>(end.w) == start) ||
                   (!(ends(end) && (end.op == opJMP || end.op == opRET || end.op == opRTS)) &&
                    end.pc + static_cast<std::uint32_t>(end.len) == start);
        };
        // The jump's block with what is copied after it, or alone (when it
        // goes straight back to the start).
        std::vector<int> path = blocks[t->second].idx;
        path.insert(path.end(), tails[t->second].begin(), tails[t->second].end());
        if (!leadsBack(path))
            path = blocks[t->second].idx;
        if (path.size() <= 24 && leadsBack(path))
            more[i] = std::move(path);
    }
    // A block ending in a JPC (that is no such loop) gets the short block
    // it falls into copied after it, with what is copied after that: the
    // JPC's jump leaves, the way on needs no entry checks.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const JI& last = ins[static_cast<std::size_t>(blocks[i].last)];
        if (last.op != opJPC || !more[i].empty() || !tails[i].empty())
            continue;
        auto t = blockAt.find(last.pc + static_cast<std::uint32_t>(last.len));
        // (Not a loop's test at its end: that jump stays the block's last.)
        if (t == blockAt.end() || t->second == i || static_cast<std::uint32_t>(last.w) == t->first ||
            static_cast<std::uint32_t>(last.w) == ins[static_cast<std::size_t>(blocks[i].first)].pc)
            continue;
        std::vector<int> path = blocks[t->second].idx;
        path.insert(path.end(), tails[t->second].begin(), tails[t->second].end());
        if (path.size() <= 24)
            tails[i] = std::move(path);
    }
    std::vector<std::vector<int>> own(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        own[i] = blocks[i].idx;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& b = blocks[i];
        b.idx.insert(b.idx.end(), tails[i].begin(), tails[i].end());
        b.idx.insert(b.idx.end(), more[i].begin(), more[i].end());
        // A call of a short procedure: its code follows the CAL, up to its
        // RET, and after it the block the RET goes on at (with what is
        // copied after that). The called level's accesses in that code are
        // to the new frame (from the heap pointer: the CAL does not write
        // the display entry), checked one by one (or not at all, inside the
        // frame its HPI checked), not at the block's entry.
        const JI& callIns = ins[static_cast<std::size_t>(b.idx.back())];
        int calledLvl = -1;
        if (callIns.op == opCAL && callIns.body >= 0) {
            calledLvl = callIns.lvl;
            for (int k = callIns.body;; ++k) {
                b.idx.push_back(k);
                if (ins[static_cast<std::size_t>(k)].op == opRET)
                    break;
            }
            auto c = blockAt.find(callIns.pc + static_cast<std::uint32_t>(callIns.len));
            if (c != blockAt.end() && c->second != i && own[c->second].size() + tails[c->second].size() <= 24) {
                b.idx.insert(b.idx.end(), own[c->second].begin(), own[c->second].end());
                b.idx.insert(b.idx.end(), tails[c->second].begin(), tails[c->second].end());
            }
        }
        b.n = static_cast<int>(b.idx.size());
        int d = 0;
        for (int ii : b.idx) {
            const JI& in = ins[static_cast<std::size_t>(ii)];
            bool wr = false;
            const int bytes = varBytes(in, wr);
            if (bytes && !(in.copy && in.lvl == calledLvl))
                b.note(in.lvl, in.w, bytes, wr);
            int pops, pushes;
            itemEffect(in, pops, pushes);
            d -= pops;
            if (-d > b.down)
                b.down = -d;
            d += pushes;
            if (d > b.up)
                b.up = d;
        }
        b.net = d;
        b.label = a.newLabel();
        b.entryFail = a.newLabel();
        b.d0Known = b.hoist(0) && d0 >= 0 && d0 + b.maxEnd[0] < (std::int64_t{1} << 30) &&
                    (!b.write[0] || d0 + b.minWrite[0] >= static_cast<std::int64_t>(codeEnd));
        b.cacheSet = planLoop(b);
        if (b.cacheSet >= 0)
            b.backFail = a.newLabel();
        labelAt[ins[static_cast<std::size_t>(b.first)].pc] = b.label;
        entries.emplace_back(ins[static_cast<std::size_t>(b.first)].pc, b.label);
    }
    planCalls(blockAt);
    cSign = a.newLabel();
    cAbs = a.newLabel();
    for (std::size_t i = 0; i < blocks.size(); ++i)
        emitBlock(blocks[i], i + 1 < blocks.size() ? &blocks[i + 1] : nullptr);

    // Cold code: exits, slow real checks, far jumps, block entry failures.
    frameLvl = -1;
    for (const SlowReal& s : slows) {
        a.bind(s.label);
        a.cmp(x::r11d, Imm(-2));
        a.jne(s.fail);
        a.movq(x::r11, xr(s.t));
        a.add(x::r11, x::r11);
        a.jnz(s.fail);
        a.xorpd(x::xmm14, x::xmm14);
        a.ucomisd(xr(s.xa), x::xmm14);
        a.je(s.back);
        if (s.mul) {
            a.ucomisd(xr(s.ya), x::xmm14);
            a.je(s.back);
        }
        a.jmp(s.fail);
    }
    for (const OutStub& o : outs) {
        a.bind(o.label);
        if (o.cacheSet >= 0)
            writeBack(o.cacheSet);
        if (o.rem != 0)
            a.add(x::rbp, Imm(o.rem));
        fromPc = o.from;
        if (o.hasDirect)
            a.jmp(o.direct);
        else
            jumpRaw(o.target);
    }
    for (const Exit& e : exits) {
        a.bind(e.label);
        if (e.hpLag != 0)
            a.add(x::r14d, Imm(e.hpLag));
        for (const RunSave& r : e.restore) {
            const std::int32_t at = static_cast<std::int32_t>(offsetof(Ctx, runSave) + 8 * r.slot);
            if (r.var->real)
                a.movsd(xr(r.var->reg), x::qword_ptr(x::r15, at));
            else
                a.mov(g32(r.var->reg), x::dword_ptr(x::r15, at));
            writeThrough(*r.var);
        }
        // The model first (its items may read kept variables' registers,
        // one of which writing back gives back to the heap pointer).
        for (std::size_t j = 0; j < e.vs.size(); ++j)
            store(e.vs[j], e.memTop + static_cast<int>(j));
        if (e.cacheSet >= 0)
            writeBack(e.cacheSet);
        if (e.called >= 0) {
            // The CAL's display entry, after its frame went to memory.
            a.lea(x::r11d, x::ptr(x::r14, -e.calledSize));
            a.mov(disp(e.called * 4), x::r11d);
        }
        const int depth = e.memTop + static_cast<int>(e.vs.size());
        if (depth != 0)
            a.lea(x::rbx, x::ptr(x::rbx, depth * 8));
        if (e.rem != 0)
            a.add(x::rbp, Imm(e.rem));
        if (e.native) {
            // Past the target's frame check when it checks the frame the
            // display entry just written gives.
            fromPc = e.from;
            if (Label l; e.called >= 0 && factEntryFor(e.pc, e.called, e.calledSize, l))
                a.jmp(l);
            else
                jumpRaw(e.pc);
            continue;
        }
        a.mov(x::eax, Imm(e.pc));
        a.jmp(CTXQ(exitRef));
    }
    for (const FarJump& f : fars) {
        a.bind(f.label);
        fromPc = f.from;
        jumpRaw(f.target);
    }
    for (const auto& [from, label] : tableExits) {
        a.bind(label);
        a.mov(CTXD(from), Imm(from));
        a.jmp(CTXQ(exit0));
    }
    for (const Block& b : blocks) {
        if (b.cacheSet >= 0) {
            a.bind(b.backFail);
            writeBack(b.cacheSet);
            a.add(x::rbp, Imm(b.n));
            a.mov(x::eax, Imm(ins[static_cast<std::size_t>(b.first)].pc));
            a.jmp(CTXQ(exitRef));
        }
        a.bind(b.entryFail);
        a.add(x::rbp, Imm(b.n));
        if (b.frameFact >= 0)
            a.bind(b.preFail);
        a.mov(x::eax, Imm(ins[static_cast<std::size_t>(b.first)].pc));
        a.jmp(CTXQ(exitRef));
    }
    a.align(asmjit::AlignMode::kData, 16);
    a.bind(cSign);
    a.dq(0x8000000000000000ull);
    a.dq(0);
    a.bind(cAbs);
    a.dq(0x7FFFFFFFFFFFFFFFull);
    a.dq(0);
    for (const auto& [v, l] : realPool) {
        a.bind(l);
        a.dq(v);
    }
}

void RegionCompiler::planCalls(const std::unordered_map<std::uint32_t, std::size_t>& blockAt)
{
    if (slots)
        return; // every entry counts its line
    // The level each procedure in the region is called at (-2: several).
    std::unordered_map<std::uint32_t, int> calledAt;
    for (const JI& in : ins)
        if (in.op == opCAL) {
            auto [it, fresh] = calledAt.emplace(static_cast<std::uint32_t>(in.w), in.lvl);
            if (!fresh && it->second != in.lvl)
                it->second = -2;
        }
    auto endsInCall = [&](const Block& b) { return ins[static_cast<std::size_t>(b.idx.back())].op == opCAL; };
    // Walks a block's code as emit will, knowing the frame of level lvl
    // (size fs) from its start (fs < 0: from its first instruction, an
    // HPI) until something may move the heap pointer or a procedure is
    // compiled in: `at(pos, known)` for each instruction.
    // The frame is known again after the RET of a procedure compiled in
    // (`at` sees its CAL with what was known before it).
    auto walk = [&](const Block& b, std::int64_t fs, auto&& at) {
        bool known = fs >= 0, before = false;
        for (std::size_t pos = 0; pos < b.idx.size(); ++pos) {
            const JI& in = ins[static_cast<std::size_t>(b.idx[pos])];
            if (pos == 0 && fs < 0) {
                fs = in.w;
                known = true;
                at(pos, false);
                continue;
            }
            if (in.op == opCAL && in.body >= 0 && pos + 1 < b.idx.size() && b.idx[pos + 1] == in.body) {
                at(pos, known);
                before = known;
                known = false;
                continue;
            }
            const bool back = in.op == opRET && in.copy;
            if (in.op == opCML || in.op == opHPI || in.op == opRET)
                known = false;
            at(pos, known);
            if (back)
                known = before;
        }
    };
    // Its reads of the frame need no entry check: the level's other
    // accesses counted again.
    auto recount = [&](Block& b, int lvl, std::int64_t fs) {
        b.use[lvl] = 0;
        b.write[lvl] = b.bad[lvl] = false;
        int called = -1;
        const std::int64_t size = fs >= 0 ? fs : ins[static_cast<std::size_t>(b.first)].w;
        walk(b, fs, [&](std::size_t pos, bool known) {
            const JI& in = ins[static_cast<std::size_t>(b.idx[pos])];
            if (in.op == opCAL && in.body >= 0)
                called = in.lvl;
            else if (in.op == opRET && in.copy)
                called = -1;
            bool wr = false;
            const int bytes = varBytes(in, wr);
            if (!bytes || in.lvl != lvl || (in.copy && in.lvl == called))
                return;
            if (!wr && known && in.w >= 0 && in.w <= size - bytes)
                return;
            b.note(lvl, in.w, bytes, wr);
        });
    };
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Block& b = blocks[i];
        const JI& h = ins[static_cast<std::size_t>(b.first)];
        auto c = calledAt.find(h.pc);
        if (h.op != opHPI || h.copy || h.w <= 0 || h.w >= (1 << 24) || c == calledAt.end() || c->second < 0 ||
            c->second >= StaticNest || b.down > 3 || b.cacheSet >= 0)
            continue;
        b.frameFact = c->second;
        work.push_back(i);
    }
    // The blocks these jump to with the frame known, and on from those
    // (a block reached with two different frames known is none of them).
    std::vector<bool> mixed(blocks.size(), false);
    while (!work.empty()) {
        const std::size_t i = work.back();
        work.pop_back();
        const Block& b = blocks[i];
        const int lvl = b.frameFact;
        if (lvl < 0)
            continue; // reached with two frames since
        const std::int64_t size = b.factJoin ? b.factSize : ins[static_cast<std::size_t>(b.first)].w;
        walk(b, b.factJoin ? b.factSize : -1, [&](std::size_t pos, bool known) {
            const JI& in = ins[static_cast<std::size_t>(b.idx[pos])];
            if (!known)
                return;
            std::uint32_t to[2];
            int n = 0;
            const std::uint32_t after = in.pc + static_cast<std::uint32_t>(in.len);
            if (in.op == opJPC || in.op == opFOR || in.op == opFORDOWN || in.op == opCPJ) {
                to[n++] = static_cast<std::uint32_t>(in.w);
                to[n++] = after;
            } else if (in.op == opJMP) {
                to[n++] = static_cast<std::uint32_t>(in.w);
            } else if (in.op == opCAL && (pos + 1 == b.idx.size() || b.idx[pos + 1] == in.body)) {
                // Its RET comes back with the heap pointer where the CAL
                // found it and the display entry given back: the frame is
                // known again where the call returns (checked there, as
                // control comes in through the entry table; also where the
                // copy of a procedure compiled in leaves for its own code).
                to[n++] = after;
            } else if (pos + 1 == b.idx.size() && !ends(in)) {
                to[n++] = after;
            }
            for (int k = 0; k < n; ++k) {
                auto t = blockAt.find(to[k]);
                if (t == blockAt.end() || mixed[t->second])
                    continue;
                Block& tb = blocks[t->second];
                if (tb.cacheSet >= 0 || (tb.frameFact >= 0 && !tb.factJoin))
                    continue;
                if (!tb.factJoin) {
                    tb.factJoin = true;
                    tb.frameFact = lvl;
                    tb.factSize = static_cast<std::int32_t>(size);
                    work.push_back(t->second);
                } else if (tb.frameFact != lvl || tb.factSize != size) {
                    tb.factJoin = false;
                    tb.frameFact = -1;
                    mixed[t->second] = true;
                }
            }
        });
    }
    for (Block& b : blocks) {
        if (b.frameFact < 0)
            continue;
        b.callEntry = a.newLabel();
        b.preFail = a.newLabel();
        if (b.frameFact == 0)
            b.d0Known = false; // level 0 is the frame of this call
        recount(b, b.frameFact, b.factJoin ? b.factSize : -1);
        if (b.factJoin)
            factAt[ins[static_cast<std::size_t>(b.first)].pc] = FactJoin{b.frameFact, b.factSize, b.callEntry};
    }
    // A block ending in a CAL of such a procedure whose first block does not
    // end in a call itself checks the stack that block needs and goes
    // straight to its callEntry.
    for (Block& b : blocks) {
        const JI& call = ins[static_cast<std::size_t>(b.idx.back())];
        if (call.op != opCAL || b.cacheSet >= 0)
            continue;
        auto t = blockAt.find(static_cast<std::uint32_t>(call.w));
        if (t == blockAt.end())
            continue;
        const Block& callee = blocks[t->second];
        if (callee.frameFact != call.lvl || callee.factJoin || endsInCall(callee))
            continue;
        b.up = std::max(b.up, b.net + callee.up);
        directCalls[call.pc] = callee.callEntry;
    }
}

int RegionCompiler::planLoop(Block& b)
{
    const std::uint32_t start = ins[static_cast<std::size_t>(b.first)].pc;
    bool loops = false;
    // Whether every way back to the top leaves the stack as it found it
    // (the last instruction going on after itself, or a JPC there): then
    // the stack checks at the block's entry hold for every pass.
    bool sameStack = b.net == 0;
    std::vector<CachedVar> vars;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans[StaticNest]; // every access of a level
    int computedReads = 0; // reads through computed addresses (checked against written variables)
    int computedWrites = 0; // writes through computed addresses (checked against every variable)
    // A procedure compiled into the block: its own level's accesses are to
    // its frame, at the heap pointer (checked to lie above the variables at
    // its ARG and HPI).
    int calledLvl = -1;
    bool frames = false;
    bool hoistFrames = true;
    std::int64_t hpDelta = 0, lastFrame = 0;
    for (std::size_t pos = 0; pos < b.idx.size(); ++pos) {
        const JI& in = ins[static_cast<std::size_t>(b.idx[pos])];
        if (in.copy && (in.op == opJPC || in.op == opJMP))
            return -1; // a procedure compiled in that may leave its copy
        switch (in.op) {
        case opLDX: case opDBX: case opTRX: case opPINS: case opLDI: case opTRI:
            ++computedReads;
            break;
        case opSTX: case opSIBS: case opSTD: case opSIIS: case opSTT: case opSIRS:
            ++computedWrites;
            break;
        case opJPC: case opFOR: case opFORDOWN: case opCPJ: {
            // Either way may lead back: the jump or going on after it.
            const bool byJump = static_cast<std::uint32_t>(in.w) == start;
            const bool byNext = in.pc + static_cast<std::uint32_t>(in.len) == start;
            if (byJump || byNext) {
                loops = true;
                hoistFrames = hoistFrames && hpDelta == 0;
                if (pos + 1 != b.idx.size() || (byJump && in.op != opJPC))
                    sameStack = false;
            }
            break;
        }
        case opJMP:
            // Into the copied block, or the block's last jump.
            if (static_cast<std::uint32_t>(in.w) == start) {
                loops = true;
                hoistFrames = hoistFrames && hpDelta == 0;
                if (pos + 1 != b.idx.size())
                    sameStack = false;
            }
            break;
        // Calls and the general intrinsic path read the machine; they end
        // blocks anyway. A procedure compiled into the block changes the
        // display only until its RET, and its frame lies above the heap
        // pointer.
        case opCAL:
            if (in.body < 0 || pos + 1 >= b.idx.size() || b.idx[pos + 1] != in.body)
                return -1;
            calledLvl = in.lvl;
            break;
        case opHPI:
            if (!in.copy)
                return -1;
            frames = true;
            hoistFrames = hoistFrames && in.w > 0;
            hpDelta += in.w;
            lastFrame = in.w;
            break;
        case opRET:
            if (!in.copy)
                return -1;
            frames = true;
            hpDelta -= lastFrame;
            break;
        case opARG:
            frames = true;
            hoistFrames = hoistFrames && (in.w + 1) / 4 >= 1 && (in.w + 1) / 4 <= 8;
            break;
        case opJSR: case opRTS:
            return -1;
        case opCML: {
            const TIntrinsicPath* p = intrinsicPath(in);
            if (!p || p->Form == TIntrinsicForm::General)
                return -1;
            hoistFrames = false;
            break;
        }
        default: break;
        }
        bool wr = false;
        const int bytes = varBytes(in, wr);
        if (!bytes || (in.copy && in.lvl == calledLvl))
            continue;
        const int L = in.lvl;
        spans[L].emplace_back(in.w, in.w + bytes);
        if (!b.hoist(L))
            continue;
        CachedVar* v = nullptr;
        for (CachedVar& c : vars)
            if (c.lvl == L && c.off == in.w)
                v = &c;
        if (!v) {
            CachedVar c;
            c.lvl = L;
            c.off = in.w;
            c.real = bytes == 8;
            vars.push_back(c);
            v = &vars.back();
        } else if (v->real != (bytes == 8)) {
            v->uses = -1000000; // read both as a word and as a real
        }
        v->dirty = v->dirty || wr;
        v->writes += wr ? 1 : 0;
        ++v->uses;
    }
    const JI& last = ins[static_cast<std::size_t>(b.idx.back())];
    if (!ends(last) && last.pc + static_cast<std::uint32_t>(last.len) == start)
        loops = true;
    if (!loops)
        return -1;
    b.backChecks = !sameStack;
    // Words read through a base and an index the loop does not change (a
    // row of a two-dimensional array): read once before the first pass,
    // when nothing in the loop but its variables' stores writes memory.
    std::vector<RowLoad> rows;
    std::vector<Written> written;
    if (!slots && computedWrites == 0 && !frames && calledLvl < 0) {
        bool plain = true;
        for (const int k : b.idx) {
            const JI& in = ins[static_cast<std::size_t>(k)];
            plain = plain && rowSafe(in.op);
            bool wr = false;
            const int bytes = varBytes(in, wr);
            if (!bytes || !wr)
                continue;
            if (!b.hoist(in.lvl))
                plain = false;
            bool seen = false;
            for (const Written& w : written)
                seen = seen || (w.lvl == in.lvl && w.off == in.w && w.bytes == bytes);
            if (!seen)
                written.push_back(Written{in.lvl, in.w, bytes});
        }
        const auto invariant = [&](const JI& in, bool real) -> CachedVar* {
            bool wr = false;
            const bool op = real ? in.op == opFLOD : in.op == opLOD || in.op == opGLOB;
            if (!op || varBytes(in, wr) != (real ? 8 : 4) || !b.hoist(in.lvl))
                return nullptr;
            for (CachedVar& c : vars)
                if (c.lvl == in.lvl && c.off == in.w)
                    return c.writes == 0 && c.real == real ? &c : nullptr;
            return nullptr;
        };
        for (std::size_t pos = 0; plain && written.size() <= 8 && pos + 2 < b.idx.size() && rows.size() < 2; ++pos) {
            const JI& x0 = ins[static_cast<std::size_t>(b.idx[pos])];
            const JI& x1 = ins[static_cast<std::size_t>(b.idx[pos + 1])];
            const JI& x2 = ins[static_cast<std::size_t>(b.idx[pos + 2])];
            if ((x2.op != opDBX && x2.op != opTRI) || !adjacent(x0, x1) || !adjacent(x1, x2))
                continue;
            const bool real = x2.op == opTRI;
            const bool constant = x1.op == opIMS || x1.op == opIMM;
            CachedVar* va = invariant(x0, real);
            CachedVar* vi = constant ? nullptr : invariant(x1, false);
            if (!va || (!vi && !constant))
                continue;
            RowLoad r;
            r.pos = static_cast<int>(pos);
            r.slot = static_cast<int>(rows.size());
            r.real = real;
            r.aLvl = x0.lvl;
            r.aOff = x0.w;
            r.iLvl = constant ? -1 : x1.lvl;
            r.iOff = x1.w;
            rows.push_back(r);
            // (read there no more: a register may go to another variable)
            --va->uses;
            if (vi)
                --vi->uses;
            pos += 2;
        }
        if (rows.empty())
            written.clear();
    }
    StoreRange store;
    if (!slots && computedWrites == 1 && !frames && calledLvl < 0)
        store = planStoreRange(b, vars);
    // A variable that another access of its level overlaps stays in memory.
    std::vector<CachedVar> keep;
    for (const CachedVar& v : vars) {
        if (v.uses <= 0)
            continue;
        const std::int64_t e = v.off + (v.real ? 8 : 4);
        bool clash = false;
        for (const auto& [lo, hi] : spans[v.lvl])
            if (lo < e && hi > v.off && !(lo == v.off && hi == e))
                clash = true;
        if (!clash)
            keep.push_back(v);
    }
    std::stable_sort(keep.begin(), keep.end(), [](const CachedVar& p, const CachedVar& q) { return p.uses > q.uses; });
    // A register for the row of the points' Y (see PointRow).
    int yLvl = -1;
    std::int32_t yOff = 0;
    const CachedVar* yKept = nullptr;
    if (!slots && pointY(b, yLvl, yOff))
        for (const CachedVar& v : keep)
            if (v.lvl == yLvl && v.off == yOff && !v.real && v.writes == 0)
                yKept = &v;
    std::vector<CachedVar> chosen;
    int g = 0, xn = 0;
    // (a register for the row: one variable fewer)
    const int gVars = yKept ? GpVarRegs - 1 : GpVarRegs;
    // Without frames the heap pointer is not used: its register keeps the
    // most used word.
    bool heapFree = !frames && calledLvl < 0;
    for (CachedVar v : keep) {
        if (!v.real && heapFree) {
            v.reg = GpHeap;
            heapFree = false;
            chosen.push_back(v);
            continue;
        }
        if (v.real ? xn >= XVarRegs : g >= gVars)
            continue;
        v.reg = v.real ? XN - 1 - xn++ : GpN - 1 - g++;
        chosen.push_back(v);
    }
    // The variables close together form one stretch each; with more than
    // two stretches the least used go back to memory (every access through
    // a computed address is checked against each stretch).
    constexpr std::int64_t Gap = 32;
    std::vector<VarRange> ranges;
    for (;;) {
        std::sort(chosen.begin(), chosen.end(),
                  [](const CachedVar& p, const CachedVar& q) { return p.lvl != q.lvl ? p.lvl < q.lvl : p.off < q.off; });
        ranges.clear();
        std::vector<int> uses;
        for (const CachedVar& v : chosen) {
            const std::int64_t e = v.off + (v.real ? 8 : 4);
            if (!ranges.empty() && ranges.back().lvl == v.lvl && v.off - ranges.back().hi <= Gap) {
                ranges.back().hi = std::max(ranges.back().hi, e);
                ranges.back().dirty = ranges.back().dirty || v.dirty;
                uses.back() += v.uses;
            } else {
                ranges.push_back(VarRange{v.lvl, v.off, e, v.dirty});
                uses.push_back(v.uses);
            }
        }
        // Without writes through computed addresses, nothing is checked
        // against the stretches once the variables are written through.
        if (ranges.size() <= MaxStretches || computedWrites == 0)
            break;
        // Drop the stretch used least.
        std::size_t least = 0;
        for (std::size_t r = 1; r < ranges.size(); ++r)
            if (uses[r] < uses[least])
                least = r;
        const VarRange drop = ranges[least];
        chosen.erase(std::remove_if(chosen.begin(), chosen.end(),
                                    [&](const CachedVar& v) {
                                        return v.lvl == drop.lvl && v.off >= drop.lo && v.off < drop.hi;
                                    }),
                     chosen.end());
    }
    if (chosen.empty())
        return -1;
    // Squares carried from one pass to the next (see Square), of the
    // variables kept in the end.
    std::vector<Square> squares;
    if (!slots) {
        const auto at = [&](std::size_t pos) -> const JI& { return ins[static_cast<std::size_t>(b.idx[pos])]; };
        for (const CachedVar& v : chosen) {
            if (!v.real || v.writes == 0 || xn >= XVarRegs + 2)
                continue;
            int firstWrite = -1, lastWrite = -1;
            for (std::size_t pos = 0; pos < b.idx.size(); ++pos) {
                bool wr = false;
                if (varBytes(at(pos), wr) && wr && at(pos).lvl == v.lvl && at(pos).w == v.off) {
                    if (firstWrite < 0)
                        firstWrite = static_cast<int>(pos);
                    lastWrite = static_cast<int>(pos);
                }
            }
            Square q;
            q.var = v.reg;
            for (std::size_t pos = 0; pos + 2 < b.idx.size(); ++pos) {
                const JI& f0 = at(pos);
                const JI& f1 = at(pos + 1);
                const JI& m = at(pos + 2);
                if (f0.op != opFLOD || f1.op != opFLOD || m.op != opFMUL || f0.lvl != v.lvl || f0.w != v.off ||
                    f1.lvl != v.lvl || f1.w != v.off || !adjacent(f0, f1) || !adjacent(f1, m))
                    continue;
                if (static_cast<int>(pos) + 2 < firstWrite && q.first < 0)
                    q.first = b.idx[pos + 2];
                else if (static_cast<int>(pos) > lastWrite && q.last < 0)
                    q.last = b.idx[pos + 2];
            }
            if (q.first < 0 || q.last < 0)
                continue;
            q.reg = XN - 1 - xn++;
            squares.push_back(q);
        }
    }
    // Writing through costs two instructions per write, checking a read
    // four per stretch written.
    int dirtyRanges = 0, writes = 0;
    for (const VarRange& r : ranges)
        dirtyRanges += r.dirty ? 1 : 0;
    for (const CachedVar& v : chosen)
        writes += v.writes;
    if (computedReads * dirtyRanges * 4 > writes * 2 || ranges.size() > MaxStretches) {
        for (CachedVar& v : chosen)
            v.through = v.dirty;
        for (VarRange& r : ranges)
            r.dirty = false;
    }
    PointRow row;
    for (const CachedVar& v : chosen)
        if (yKept && v.lvl == yKept->lvl && v.off == yKept->off && g < GpVarRegs) {
            row.yVar = v.reg;
            row.reg = GpN - 1 - g++;
        }
    cachePointRows.push_back(row);
    // Registers left over hold the image address of the levels written
    // through, most written first.
    std::vector<std::pair<int, int>> bases;
    {
        int through[StaticNest]{};
        for (const CachedVar& v : chosen)
            if (v.through && !(v.lvl == 0 && b.d0Known))
                through[v.lvl] += v.writes;
        for (;;) {
            int best = -1;
            for (int L = 0; L < StaticNest; ++L)
                if (through[L] > 0 && (best < 0 || through[L] > through[best]))
                    best = L;
            if (best < 0 || g >= GpVarRegs)
                break;
            bases.emplace_back(best, GpN - 1 - g++);
            through[best] = 0;
        }
    }
    cacheBases.push_back(std::move(bases));
    cacheSets.push_back(std::move(chosen));
    cacheRanges.push_back(std::move(ranges));
    cacheFrames.push_back(frames);
    cacheHoistFrames.push_back(frames && hoistFrames && hpDelta == 0);
    cacheRows.push_back(std::move(rows));
    cacheWritten.push_back(std::move(written));
    cacheStores.push_back(store);
    int mode = -1;
    for (const int k : b.idx) {
        const JI& in = ins[static_cast<std::size_t>(k)];
        if (in.op != opSTRMOD)
            continue;
        const int m = in.w != 0 ? 1 : 0;
        mode = mode == -1 || mode == m ? m : -2;
    }
    cacheStrMode.push_back(mode >= 0 ? mode : -1);
    cacheSquares.push_back(std::move(squares));
    return static_cast<int>(cacheSets.size()) - 1;
}

// The variable (a word) that every point of the block takes as its Y,
// pushed right where the stack gets it (the item below the top two at the
// CML); false when there is no point, or another item is a Y.
bool RegionCompiler::pointY(const Block& b, int& lvl, std::int32_t& off) const
{
    lvl = -1;
    for (std::size_t pos = 0; pos < b.idx.size(); ++pos) {
        const JI& cml = ins[static_cast<std::size_t>(b.idx[pos])];
        const TIntrinsicPath* ip = cml.op == opCML ? intrinsicPath(cml) : nullptr;
        if (!ip || ip->Form != TIntrinsicForm::Point)
            continue;
        int t = 1; // Y's place from the top
        const JI* from = nullptr;
        for (std::size_t q = pos; q-- > 0;) {
            const JI& in = ins[static_cast<std::size_t>(b.idx[q])];
            int pops = 0, pushes = 0;
            itemEffect(in, pops, pushes);
            if (ends(in))
                break;
            if (t < pushes) {
                from = &in;
                break;
            }
            t += pops - pushes;
        }
        bool wr = false;
        if (!from || (from->op != opLOD && from->op != opGLOB) || varBytes(*from, wr) != 4 ||
            (lvl >= 0 && (from->lvl != lvl || from->w != off)))
            return false;
        lvl = from->lvl;
        off = from->w;
    }
    return lvl >= 0;
}

RegionCompiler::StoreRange RegionCompiler::planStoreRange(const Block& b, const std::vector<CachedVar>& vars) const
{
    StoreRange none;
    const std::size_t n = b.idx.size();
    const auto at = [&](std::size_t pos) -> const JI& { return ins[static_cast<std::size_t>(b.idx[pos])]; };
    const auto follows = [&](std::size_t pos) { return adjacent(at(pos - 1), at(pos)); };
    const auto isWord = [&](const JI& in) {
        bool wr = false;
        return (in.op == opLOD || in.op == opGLOB) && varBytes(in, wr) == 4 && b.hoist(in.lvl);
    };
    const auto writes = [&](const JI& in) {
        for (const CachedVar& c : vars)
            if (c.lvl == in.lvl && c.off == in.w)
                return c.real ? -1 : c.writes;
        return 0;
    };
    const auto same = [](const JI& p, const JI& q) { return p.lvl == q.lvl && p.w == q.w; };
    StoreRange r;
    // The store.
    for (std::size_t pos = 4; pos < n && r.pos < 0; ++pos) {
        const JI& st = at(pos);
        if (st.op != opSTX && st.op != opSTD)
            continue;
        const JI& base = at(pos - 4);
        const JI& v = at(pos - 3);
        const JI& add = at(pos - 2);
        const JI& val = at(pos - 1);
        const bool word = st.op == opSTD;
        if (add.op != (word ? opDBA : opADD) || !isWord(base) || !isWord(v) || writes(base) != 0 ||
            writes(v) != 1 || same(base, v) ||
            !(val.op == opIMS || val.op == opIMM || ((val.op == opLOD || val.op == opGLOB) && !same(val, v))))
            return none;
        for (std::size_t q = pos - 3; q <= pos; ++q)
            if (!follows(q))
                return none;
        r.pos = static_cast<int>(pos);
        r.word = word;
        r.baseLvl = base.lvl;
        r.baseOff = base.w;
        r.vLvl = v.lvl;
        r.vOff = v.w;
    }
    if (r.pos < 0)
        return none;
    // The counter's one write, after the store: INP V, or LOD V, a step, ADD, STO V.
    const auto isV = [&](const JI& in) {
        return (in.op == opLOD || in.op == opGLOB) && in.lvl == r.vLvl && in.w == r.vOff;
    };
    bool stepped = false;
    for (std::size_t pos = 0; pos < n; ++pos) {
        const JI& in = at(pos);
        bool wr = false;
        if (!varBytes(in, wr) || !wr || in.lvl != r.vLvl || in.w != r.vOff)
            continue;
        if (static_cast<int>(pos) < r.pos)
            return none;
        if (in.op == opINP) {
            stepped = true;
            continue;
        }
        if (in.op != opSTO || pos < 3 || at(pos - 1).op != opADD || !isV(at(pos - 3)) || !follows(pos - 2) ||
            !follows(pos - 1) || !follows(pos))
            return none;
        const JI& sp = at(pos - 2);
        if (sp.op == opIMS || sp.op == opIMM) {
            if (sp.w < 1)
                return none;
            r.step = sp.w;
        } else if (isWord(sp) && writes(sp) == 0 && !(sp.lvl == r.vLvl && sp.w == r.vOff)) {
            r.stepLvl = sp.lvl;
            r.stepOff = sp.w;
        } else {
            return none;
        }
        stepped = true;
    }
    if (!stepped)
        return none;
    // The bound the loop's top tests.
    const JI& top = at(0);
    const JI& end = at(n - 1);
    const bool forLast = end.op == opFOR && end.pc + static_cast<std::uint32_t>(end.len) == top.pc;
    if (top.op == opFOR || forLast) {
        // (the FOR's counter is V: INP V pushes it for every pass after the first)
        bool inp = false;
        for (std::size_t pos = 0; pos < n; ++pos)
            inp = inp || (at(pos).op == opINP && at(pos).lvl == r.vLvl && at(pos).w == r.vOff);
        if (!inp || r.stepLvl >= 0 || r.step != 1)
            return none;
        r.byFor = true;
        r.testedLast = forLast;
        return r;
    }
    if (n > 4 && isV(top) &&
        (at(1).op == opIMS || at(1).op == opIMM) && at(2).op == opLT && at(3).op == opJPC &&
        static_cast<std::uint32_t>(at(3).w) != top.pc && follows(1) && follows(2) && follows(3)) {
        r.bound = at(1).w;
        return r;
    }
    // The test at the loop's end, the way on being the top: the first pass
    // stores untested (checked before it).
    if (n > 8 && isV(at(n - 4)) &&
        (at(n - 3).op == opIMS || at(n - 3).op == opIMM) && at(n - 2).op == opLT && at(n - 1).op == opJPC &&
        at(n - 1).pc + static_cast<std::uint32_t>(at(n - 1).len) == top.pc && follows(n - 3) && follows(n - 2) &&
        follows(n - 1)) {
        r.bound = at(n - 3).w;
        r.testedLast = true;
        return r;
    }
    return none;
}

// A loop keeping variables in registers: the levels they belong to lie
// apart from every other level the block reaches at fixed offsets (the
// display may give two levels overlapping frames, which nothing else
// would notice between a register and memory).
void RegionCompiler::checkLevelsApart(const Block& b)
{
    bool kept[StaticNest]{};
    for (const CachedVar& v : cacheSets[static_cast<std::size_t>(b.cacheSet)])
        kept[v.lvl] = true;
    for (int A = 0; A < StaticNest; ++A)
        for (int B = 0; B < StaticNest; ++B) {
            if (!kept[A] || B == A || !b.use[B] || (kept[B] && B < A))
                continue;
            if (b.bad[B]) {
                a.jmp(b.entryFail);
                continue;
            }
            // D[A] + maxEnd[A] <= D[B] or D[B] + maxEnd[B] <= D[A]
            Label ok = a.newLabel();
            a.mov(x::eax, disp(A * 4));
            a.lea(x::r11, x::ptr(x::rax, static_cast<std::int32_t>(b.maxEnd[A])));
            a.mov(x::eax, disp(B * 4));
            a.cmp(x::r11, x::rax);
            a.jbe(ok);
            a.add(x::rax, Imm(b.maxEnd[B]));
            a.mov(x::r11d, disp(A * 4));
            a.cmp(x::rax, x::r11);
            a.ja(b.entryFail);
            a.bind(ok);
        }
}

void RegionCompiler::emitBlock(const Block& b, const Block* next)
{
    a.bind(b.label);
    // Control may come from anywhere: the line is checked.
    std::int32_t line = slots ? slotOf(b.first) : 0;
    if (slots)
        enterLine(line, true);
    // A procedure's first block: its stack and display entry are checked
    // first (the CALs that come in at callEntry checked them already).
    const bool fact = b.frameFact >= 0 && !b.factJoin;
    if (b.factJoin) {
        a.lea(x::r11d, x::ptr(x::r14, -b.factSize));
        a.cmp(disp(b.frameFact * 4), x::r11d);
        a.jne(b.preFail);
        a.bind(b.callEntry);
    }
    if (!fact) {
        a.sub(x::rbp, Imm(b.n));
        a.jle(b.entryFail);
    }
    if (b.up > 0) {
        a.lea(x::r11, x::ptr(x::rbx, b.up * 8));
        a.cmp(x::r11, CTXQ(slim));
        a.ja(fact ? b.preFail : b.entryFail);
    }
    if (b.down > 0) {
        a.lea(x::r11, x::ptr(x::rbx, -b.down * 8));
        a.cmp(x::r11, CTXQ(sb));
        a.jb(fact ? b.preFail : b.entryFail);
    }
    if (fact) {
        a.cmp(disp(b.frameFact * 4), x::r14d);
        a.jne(b.preFail);
        a.bind(b.callEntry);
        a.sub(x::rbp, Imm(b.n));
        a.jle(b.entryFail);
    }
    for (int L = 0; L < StaticNest; ++L) {
        if (!b.hoist(L))
            continue;
        // Every variable of the level inside the image (no address wraps:
        // D[L] as unsigned plus the offsets stays below the image size), and
        // the written ones above the code.
        if (L == 0 && b.d0Known) {
            // (the written ones lie above the code when D[0] is d0)
            a.cmp(disp(0), Imm(d0));
            a.jne(b.entryFail);
            a.cmp(CTXQ(msize), Imm(d0 + b.maxEnd[0]));
            a.jb(b.entryFail);
            continue;
        }
        a.mov(x::r11d, disp(L * 4));
        if (b.write[L] && static_cast<std::int64_t>(codeEnd) - b.minWrite[L] > 0) {
            a.cmp(x::r11d, Imm(static_cast<std::int64_t>(codeEnd) - b.minWrite[L]));
            a.jb(b.entryFail);
        }
        a.add(x::r11, Imm(b.maxEnd[L]));
        a.cmp(x::r11, CTXQ(msize));
        a.ja(b.entryFail);
    }
    if (b.cacheSet >= 0)
        checkLevelsApart(b);
    cur = &b;
    d0Const = b.d0Known;
    floatAt = 0;
    frameLvl = -1;
    if (b.factJoin) {
        frameLvl = b.frameFact; // checked above, or known where the jump came from
        frameSize = b.factSize;
    }
    inlineLvl = -1;
    topChecked = false;
    argRegs = 0; // (the pool starts empty below)
    dropArgs();
    vs.clear();
    memTop = 0;
    gUsed = gPend = xUsed = xPend = 0;
    for (int& r : xRef)
        r = 0;
    forgetQuots();
    // A block that loops to its own start keeps its variables in registers
    // across its passes: loaded here, written back wherever control leaves
    // the loop (a jump out, a failed check, the time slice running out at
    // its top). Nothing in such a block changes the display, so the checks
    // above hold for every pass.
    caching = b.cacheSet;
    gPinned = xPinned = 0;
    gReserve = GpReserve;
    Label body;
    if (caching >= 0) {
        for (const CachedVar& v : cacheSets[static_cast<std::size_t>(caching)])
            (v.real ? xPinned : gPinned) |= 1u << v.reg;
        for (const auto& [l, r] : cacheBases[static_cast<std::size_t>(caching)])
            gPinned |= 1u << r;
        if (const PointRow& row = cachePointRows[static_cast<std::size_t>(caching)]; row.reg >= 0)
            gPinned |= 1u << row.reg;
        for (const Square& q : cacheSquares[static_cast<std::size_t>(caching)])
            xPinned |= 1u << q.reg;
        gUsed = gPinned;
        xUsed = xPinned;
        gReserve = freeCount(gPinned, GpN);
        loopPc = ins[static_cast<std::size_t>(b.first)].pc;
        backEdge = a.newLabel();
        body = a.newLabel();
        loadCached(caching);
        framesHoisted = cacheHoistFrames[static_cast<std::size_t>(caching)];
        if (framesHoisted)
            checkFrames(b);
        loadRows(b);
        checkStoreRange(b);
        if (const int mode = cacheStrMode[static_cast<std::size_t>(caching)]; mode >= 0) {
            a.mov(x::r11, CTXQ(msbStrings));
            a.cmp(x::byte_ptr(x::r11), Imm(mode));
            a.jne(b.backFail);
        }
        for (const Square& q : cacheSquares[static_cast<std::size_t>(caching)]) {
            // Zero, or a magnitude within [2^-500, 2^500): its square is an
            // ordinary number and raises no flag.
            checkExponent(q.var, 1023 - 500, 1023 + 499, b.backFail);
            a.movapd(xr(q.reg), xr(q.var));
            a.mulsd(xr(q.reg), xr(q.reg));
        }

        a.jmp(body);
        a.bind(backEdge);
        if (slots)
            enterLine(line, true);
        a.sub(x::rbp, Imm(b.n));
        a.jle(b.backFail);
        if (b.up > 0 && b.backChecks) {
            a.lea(x::r11, x::ptr(x::rbx, b.up * 8));
            a.cmp(x::r11, CTXQ(slim));
            a.ja(b.backFail);
        }
        if (b.down > 0 && b.backChecks) {
            a.lea(x::r11, x::ptr(x::rbx, -b.down * 8));
            a.cmp(x::r11, CTXQ(sb));
            a.jb(b.backFail);
        }
        a.bind(body);
    }
    fallPc = next ? ins[static_cast<std::size_t>(next->first)].pc : 0xFFFFFFFFu;
    const std::size_t count = b.idx.size();
    for (std::size_t pos = 0; pos < count; ++pos) {
        const int k = b.idx[pos];
        const JI& in = ins[static_cast<std::size_t>(k)];
        // Within the block every change of line is known here.
        if (slots && slotOf(k) != line) {
            closeRun(); // counting is a side effect
            line = slotOf(k);
            enterLine(line, false);
        }
        if (in.op == opJMP && pos + 1 < count)
            continue; // into the copied block
        if (hpLag != 0 && !in.copy)
            allocFailed = true; // not reached: a copy ends with its RET
        if (const RowLoad* r = rowAt(pos)) {
            // LOD, LOD, DBX (FLOD, LOD, TRI): the word (real) read before
            // the first pass.
            closeRun();
            beginInsn(in, b.n - static_cast<int>(pos));
            floatAt = 0;
            const std::int32_t at = static_cast<std::int32_t>(offsetof(Ctx, rowLoad) + 8 * r->slot);
            if (r->real) {
                const int t = allocX();
                a.movsd(xr(t), x::qword_ptr(x::r15, at));
                pushX(t);
            } else {
                const int t = allocG();
                a.mov(g32(t), x::dword_ptr(x::r15, at));
                pushG(t);
            }
            endInsn();
            pos += 2;
            continue;
        }
        // The instruction that runs next (past a jump into the copied block).
        std::size_t nextPos = pos + 1;
        if (nextPos + 1 < count && ins[static_cast<std::size_t>(b.idx[nextPos])].op == opJMP)
            ++nextPos;
        int following = nextPos < count ? b.idx[nextPos] : -1;
        if (following >= 0 && slots && slotOf(following) != line)
            following = -1; // not fused into one: the line changes between
        // A compare, an AND or OR with the word below, and a JPC: one test.
        std::size_t nextPos2 = nextPos + 1;
        if (nextPos2 + 1 < count && ins[static_cast<std::size_t>(b.idx[nextPos2])].op == opJMP)
            ++nextPos2;
        logicJpc = nullptr;
        if (following >= 0 && nextPos2 < count && isCompare(in.op) &&
            (ins[static_cast<std::size_t>(following)].op == opAND ||
             ins[static_cast<std::size_t>(following)].op == opOR)) {
            const int j = b.idx[nextPos2];
            if (ins[static_cast<std::size_t>(j)].op == opJPC && !(slots && slotOf(j) != line))
                logicJpc = &ins[static_cast<std::size_t>(j)];
        }
        // (A JPC is never fused with a JPC after it: its own ways are what
        // jpcFall / jpcInline below describe.)
        const bool fused =
            in.op != opJPC && ((following >= 0 && ins[static_cast<std::size_t>(following)].op == opJPC) || logicJpc);
        const std::size_t jpcAt = logicJpc ? nextPos2 : fused ? nextPos : pos;
        callInline = in.op == opCAL && pos + 1 < count && b.idx[pos + 1] == in.body;
        retInline = in.op == opRET && in.copy && pos + 1 < count &&
                    ins[static_cast<std::size_t>(b.idx[pos + 1])].pc == inlineAfter;
        keepStored = false;
        if (in.op == opSTO && in.copy && inlineLvl >= 0 && in.lvl != inlineLvl && pos + 2 < count) {
            const JI& r = ins[static_cast<std::size_t>(b.idx[pos + 1])];
            const JI& l = ins[static_cast<std::size_t>(b.idx[pos + 2])];
            const JI* after = pos + 3 < count ? &ins[static_cast<std::size_t>(b.idx[pos + 3])] : nullptr;
            keepStored = r.op == opRET && r.copy && l.pc == inlineAfter && (l.op == opLOD || l.op == opGLOB) &&
                         l.lvl == in.lvl && l.w == in.w && !(slots && slotOf(b.idx[pos + 2]) != line) &&
                         !(after && after->op == opSTO && after->lvl == in.lvl && after->w == in.w);
            keepAt = b.idx[pos + 2];
        }
        jpcInline = (fused || in.op == opJPC) && jpcAt + 1 < count;
        {
            // Which way is copied after it: the jump's, or the way on.
            const JI& j = ins[static_cast<std::size_t>(b.idx[jpcAt])];
            jpcFall = jpcInline && ins[static_cast<std::size_t>(b.idx[jpcAt + 1])].pc ==
                                       j.pc + static_cast<std::uint32_t>(j.len);
            jpcInline = jpcInline && !jpcFall;
        }
        jpcRem = b.n - static_cast<int>(jpcAt) - 1;
        // (The read a kept result stands for emits nothing: a run starting
        // there would run it again, after the result, when its exit goes
        // back to the run's start.)
        const bool inRun = runnable(in, fused) && k != keepLoad;
        if (!inRun)
            closeRun();
        beginInsn(in, b.n - static_cast<int>(pos));
        if (!argFwd.empty() && !argFwdOn && !(in.op == opCAL && callInline))
            dropArgs(); // only an ARG right before such a CAL
        if (argFwdOn) {
            bool w = false;
            const int bytes = varBytes(in, w);
            if (in.op == opSTX || in.op == opSIBS || in.op == opSTD || in.op == opSIIS || in.op == opSTT ||
                in.op == opSIRS)
                forgetArgs(); // may write anywhere
            else if (w && in.lvl == inlineLvl)
                dropArgs(in.w, std::int64_t{in.w} + bytes);
            else if (w)
                forgetArgs(); // (another level's frame may reach into this one)
        }
        if (inRun && !runOpen && registerFree()) {
            runOpen = true;
            runPending = false;
            runVs = vs;
            runMemTop = memTop;
            runPc = in.pc;
            runRem = curRem;
            runExit = -1;
        }
        if (in.pc != floatAt)
            floatAt = 0; // (only the instruction right after the conversion)
        storeSafe = caching >= 0 && cacheStores[static_cast<std::size_t>(caching)].pos == static_cast<int>(pos);
        if (!emit(k, following))
            pos = logicJpc ? nextPos2 : nextPos;
        storeSafe = false;
        endInsn();
    }
    closeRun();
    const JI& last = ins[static_cast<std::size_t>(b.idx.back())];
    if (!ends(last)) {
        fromPc = last.pc;
        materialize();
        commitRbx();
        const std::uint32_t nextPc = last.pc + static_cast<std::uint32_t>(last.len);
        jumpToEnd(nextPc);
    }
    caching = -1;
    framesHoisted = false;
    gPinned = xPinned = 0;
    gReserve = GpReserve;
}

// A loop's rows (see RowLoad), read as DBX and TRI read them. The row, and
// the base and index it is read through, must not be any variable the loop
// writes (else the loop is left for the reference step at its top, before
// anything of it ran).
void RegionCompiler::loadRows(const Block& b)
{
    const std::vector<Written>& written = cacheWritten[static_cast<std::size_t>(caching)];
    // The variable's address into edx.
    const auto address = [&](int lvl, std::int32_t off) {
        if (lvl == 0 && d0Const) {
            a.mov(x::edx, Imm(static_cast<std::int32_t>(d0 + off)));
        } else {
            a.mov(x::edx, disp(lvl * 4));
            a.add(x::edx, Imm(off));
        }
    };
    // [reg, reg + n) apart from every variable the loop writes: the address
    // less the variable's, plus n - 1, is not below bytes + n - 1.
    const auto apart = [&](const x::Gp& reg, int n) {
        for (const Written& w : written) {
            if (w.lvl == 0 && d0Const) {
                a.lea(x::ecx, x::ptr(reg.r64(), static_cast<std::int32_t>(n - 1 - w.off - d0)));
            } else {
                a.lea(x::ecx, x::ptr(reg.r64(), n - 1 - w.off));
                a.sub(x::ecx, disp(w.lvl * 4));
            }
            a.cmp(x::ecx, Imm(w.bytes + n - 1));
            a.jb(b.backFail);
        }
    };
    for (const RowLoad& r : cacheRows[static_cast<std::size_t>(caching)]) {
        // The base (a real's low word, as TRI takes it) and the index.
        address(r.aLvl, r.aOff);
        apart(x::edx, 4);
        a.mov(x::eax, x::dword_ptr(x::r12, x::rdx));
        if (r.iLvl >= 0) {
            address(r.iLvl, r.iOff);
            apart(x::edx, 4);
            a.mov(x::edx, x::dword_ptr(x::r12, x::rdx));
        } else {
            a.mov(x::edx, Imm(r.iOff));
        }
        const int n = r.real ? 8 : 4;
        a.lea(x::eax, x::ptr(x::rax, x::rdx, r.real ? 3 : 2));
        a.cmp(x::eax, r.real ? CTXD(rlim8) : CTXD(rlim4));
        a.ja(b.backFail);
        apart(x::eax, n);
        const std::int32_t at = static_cast<std::int32_t>(offsetof(Ctx, rowLoad) + 8 * r.slot);
        if (r.real) {
            a.mov(x::rcx, x::qword_ptr(x::r12, x::rax));
            a.mov(x::qword_ptr(x::r15, at), x::rcx);
        } else {
            a.mov(x::ecx, x::dword_ptr(x::r12, x::rax));
            a.mov(x::dword_ptr(x::r15, at), x::ecx);
        }
    }
}

// The whole stretch a loop's store may write (see StoreRange), before its
// first pass: inside the writable image and apart from every variable the
// loop keeps in a register, the step positive and the counter unable to
// wrap around; else the loop is left for the reference step at its top,
// before anything of it ran. A loop that stores nothing passes.
void RegionCompiler::checkStoreRange(const Block& b)
{
    const StoreRange& r = cacheStores[static_cast<std::size_t>(caching)];
    if (r.pos < 0)
        return;
    // A word variable's value, sign-extended into dst.
    const auto value = [&](const x::Gp& dst, int lvl, std::int32_t off) {
        if (lvl == 0 && d0Const) {
            a.movsxd(dst, x::dword_ptr(x::r12, static_cast<std::int32_t>(d0 + off)));
        } else {
            a.mov(x::r11d, disp(lvl * 4));
            a.movsxd(dst, x::dword_ptr(x::r12, x::r11, 0, off));
        }
    };
    Label skip = a.newLabel();
    value(x::rax, r.vLvl, r.vOff); // the counter's first value
    if (r.byFor && r.testedLast) {
        // The limit on top (the FOR that led here popped the counter).
        a.movsxd(x::rcx, x::dword_ptr(x::rbx, -8));
        a.cmp(x::ecx, Imm(0x7FFFFFFF));
        a.je(b.backFail); // (V <= the limit would always hold)
        a.add(x::rcx, 1);
    } else if (r.byFor) {
        // The counter the FOR tests first is V; the limit below it.
        a.cmp(x::eax, x::dword_ptr(x::rbx, -8));
        a.jne(b.backFail);
        a.movsxd(x::rcx, x::dword_ptr(x::rbx, -16));
        a.cmp(x::ecx, Imm(0x7FFFFFFF));
        a.je(b.backFail); // (V <= the limit would always hold)
        a.add(x::rcx, 1);
    } else {
        a.mov(x::rcx, Imm(static_cast<std::int64_t>(r.bound)));
    }
    // rax: the first value, rcx: the bound (exclusive). No pass stores
    // when the first value is not below it.
    a.cmp(x::rax, x::rcx);
    a.jge(r.testedLast ? b.backFail : skip);
    // The largest value before the bound plus the step stays a word.
    if (r.stepLvl >= 0) {
        value(x::rdx, r.stepLvl, r.stepOff);
        a.cmp(x::rdx, 1);
        a.jl(b.backFail);
    } else {
        a.mov(x::rdx, Imm(static_cast<std::int64_t>(r.step)));
    }
    a.lea(x::rdx, x::ptr(x::rcx, x::rdx, 0, -1));
    a.mov(x::r11d, Imm(0x7FFFFFFF));
    a.cmp(x::rdx, x::r11);
    a.jg(b.backFail);
    // The stretch [lo, hi): base + V (times 4 for words) for V in [first, bound).
    value(x::rdx, r.baseLvl, r.baseOff);
    const int scale = r.word ? 2 : 0;
    const int size = r.word ? 4 : 1;
    a.lea(x::rax, x::ptr(x::rdx, x::rax, static_cast<std::uint32_t>(scale)));
    a.lea(x::rcx, x::ptr(x::rdx, x::rcx, static_cast<std::uint32_t>(scale), size - (r.word ? 4 : 1)));
    // (rcx: the end of the last element, bound - 1's, exclusive)
    a.cmp(x::rax, Imm(static_cast<std::int32_t>(codeEnd)));
    a.jl(b.backFail);
    a.lea(x::rdx, x::ptr(x::rcx, -static_cast<std::int32_t>(codeEnd) - 1));
    a.mov(x::r11d, CTXD(wlim1));
    a.cmp(x::rdx, x::r11);
    a.jg(b.backFail);
    // Apart from each stretch of the loop's variables: hi <= start or end <= lo.
    const std::vector<VarRange>& rs = cacheRanges[static_cast<std::size_t>(caching)];
    for (std::size_t k = 0; k < rs.size(); ++k) {
        if (k >= MaxStretches) {
            a.jmp(b.backFail);
            break;
        }
        const VarRange& v = rs[k];
        Label apart = a.newLabel();
        if (v.lvl == 0 && d0Const) {
            a.cmp(x::rcx, Imm(static_cast<std::int32_t>(d0 + v.lo)));
            a.jle(apart);
            a.cmp(x::rax, Imm(static_cast<std::int32_t>(d0 + v.hi)));
        } else {
            a.mov(x::r11d, x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, varLo) + 4 * k)));
            a.cmp(x::rcx, x::r11);
            a.jle(apart);
            a.add(x::r11, Imm(static_cast<std::int32_t>(v.hi - v.lo)));
            a.cmp(x::rax, x::r11);
        }
        a.jl(b.backFail);
        a.bind(apart);
    }
    a.bind(skip);
}

// The checks of every ARG and HPI of a loop block, made before its first
// pass with the heap pointer as each will find it (see cacheHoistFrames).
void RegionCompiler::checkFrames(const Block& b)
{
    std::int32_t d = 0, size = 0;
    for (const int k : b.idx) {
        const JI& in = ins[static_cast<std::size_t>(k)];
        if (in.op != opARG && in.op != opHPI) {
            if (in.op == opRET)
                d -= size;
            continue;
        }
        // The frame above the loop's variables.
        a.lea(x::r11d, x::ptr(x::r14, d));
        a.cmp(x::r11d, CTXD(varTop));
        a.jb(b.entryFail);
        if (in.op == opARG) {
            const int kk = (in.w + 1) / 4;
            a.lea(x::r11d, x::ptr(x::r14, d - static_cast<std::int32_t>(codeEnd)));
            a.cmp(x::r11d, x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, argEnd) + 4 * (kk - 1))));
            a.jae(b.entryFail);
        } else {
            a.lea(x::r11d, x::ptr(x::r14, d)); // as the HPI finds the heap pointer (32 bits)
            a.lea(x::r11, x::ptr(x::r11, in.w));
            a.cmp(x::r11, CTXQ(heapLimit));
            a.jge(b.entryFail);
            d += in.w;
            size = in.w;
        }
    }
}

void RegionCompiler::emitBinary(int op, const CachedVar* into)
{
    const VItem y = pop();
    const VItem xv = pop();
    if (xv.k == VK::Imm && y.k == VK::Imm && op != opDIV) {
        pushImm(sem::WordBinary(op, xv.v, y.v));
        return;
    }
    // V := V op y into a kept variable: in its own register (its value from
    // before saved for an open run, items still reading it copied first).
    if (into && xv.k == VK::Var && xv.reg == into->reg && (!runOpen || !runPending || runMayWrite(into)) &&
        (op == opADD || op == opSUB || op == opOR || op == opAND || op == opEOR || op == opMUL)) {
        // A run with nothing to check yet ends here, as the store would end
        // it (nothing to save).
        if (runOpen && !runPending)
            closeRun();
        freezeVar(into->reg);
        saveForRun(*into);
        const x::Gp r = g32(into->reg);
        switch (op) {
        case opADD: op2(x::Inst::kIdAdd, r, opnd(y)); break;
        case opSUB: op2(x::Inst::kIdSub, r, opnd(y)); break;
        case opOR: op2(x::Inst::kIdOr, r, opnd(y)); break;
        case opAND: op2(x::Inst::kIdAnd, r, opnd(y)); break;
        case opEOR: op2(x::Inst::kIdXor, r, opnd(y)); break;
        default:
            if (y.k == VK::Imm)
                a.imul(r, r, Imm(y.v));
            else if (y.k == VK::Mem)
                a.imul(r, slotD(y.v));
            else
                a.imul(r, g32(readG(y)));
            break;
        }
        pushVar(into->reg);
        return;
    }
    // A kept variable's register (only to be read) plus a register or a
    // constant, or less a constant: one lea into a register of our own.
    if (xv.k == VK::Var && (op == opADD || (op == opSUB && y.k == VK::Imm)) &&
        (y.k == VK::Imm || y.k == VK::Var || y.k == VK::Gpr)) {
        const int t = y.k == VK::Gpr ? y.reg : allocG();
        if (y.k == VK::Imm) {
            const std::uint32_t d = op == opADD ? static_cast<std::uint32_t>(y.v) : 0u - static_cast<std::uint32_t>(y.v);
            a.lea(g32(t), x::ptr(g64(xv.reg), static_cast<std::int32_t>(d)));
        } else {
            a.lea(g32(t), x::ptr(g64(xv.reg), g64(y.reg)));
        }
        pushG(t);
        return;
    }
    const int rx = ownG(xv);
    switch (op) {
    case opADD: op2(x::Inst::kIdAdd, g32(rx), opnd(y)); break;
    case opSUB: op2(x::Inst::kIdSub, g32(rx), opnd(y)); break;
    case opOR: op2(x::Inst::kIdOr, g32(rx), opnd(y)); break;
    case opAND: op2(x::Inst::kIdAnd, g32(rx), opnd(y)); break;
    case opEOR: op2(x::Inst::kIdXor, g32(rx), opnd(y)); break;
    case opMUL:
        if (y.k == VK::Imm)
            a.imul(g32(rx), g32(rx), Imm(y.v));
        else if (y.k == VK::Mem)
            a.imul(g32(rx), slotD(y.v));
        else
            a.imul(g32(rx), g32(readG(y)));
        break;
    case opDBA:
    case opTRA: {
        const int sh = op == opDBA ? 2 : 3;
        if (y.k == VK::Imm) {
            a.add(g32(rx), Imm(static_cast<std::int32_t>(static_cast<std::uint32_t>(y.v) << sh)));
        } else {
            const int ry = readG(y);
            a.lea(g32(rx), x::ptr(g64(rx), g64(ry), static_cast<std::uint32_t>(sh)));
        }
        break;
    }
    case opASR:
    case opLSL:
    case opLSR:
        if (y.k == VK::Imm) {
            const int n = y.v & 31;
            if (op == opASR)
                a.sar(g32(rx), Imm(n));
            else if (op == opLSL)
                a.shl(g32(rx), Imm(n));
            else
                a.shr(g32(rx), Imm(n));
        } else {
            const int ry = toG(y);
            const bool inCx = ry == 1;
            if (rx == 1) {
                // the value is in rcx itself: shift a copy
                a.mov(x::r11d, g32(rx));
                if (!inCx) {
                    a.mov(x::ecx, g32(ry));
                }
                if (op == opASR)
                    a.sar(x::r11d, x::cl);
                else if (op == opLSL)
                    a.shl(x::r11d, x::cl);
                else
                    a.shr(x::r11d, x::cl);
                a.mov(x::ecx, x::r11d);
            } else {
                if (!inCx) {
                    a.mov(CTXQ(save[0]), x::rcx);
                    a.mov(x::ecx, g32(ry));
                }
                if (op == opASR)
                    a.sar(g32(rx), x::cl);
                else if (op == opLSL)
                    a.shl(g32(rx), x::cl);
                else
                    a.shr(g32(rx), x::cl);
                if (!inCx)
                    a.mov(x::rcx, CTXQ(save[0]));
            }
        }
        break;
    default: break;
    }
    pushG(rx);
}

void RegionCompiler::emitCondJump(int cmpOp, bool real, std::uint32_t target, std::uint32_t after, int logic)
{
    // The jump's way copied after it (jpcInline): leaves for `after` when
    // the compare holds. The test at the end of a loop that keeps its
    // variables (back): staying goes straight to the top, leaving falls into
    // the way out. Otherwise: to the target when the compare fails.
    // The way on copied after it (jpcFall): leaves for `target` when the
    // compare fails.
    const bool back = !jpcInline && !jpcFall && caching >= 0 && after == loopPc && target != loopPc;
    // In the copy of a called procedure the way not copied leaves the copy
    // (the model stays where it is on the way copied).
    const bool inCopy = inlineLvl >= 0 && (jpcInline || jpcFall);
    Label l = inCopy      ? Label()
              : jpcInline ? leaveEarly(after, jpcRem)
              : jpcFall   ? leaveEarly(target, jpcRem)
              : back      ? backEdge
                          : targetLabel(target);
    const bool holds = jpcInline || back;
    // The operands are in registers (or a constant) before the model is
    // written out; nothing after the compare may change the flags.
    int rx = -1, ry = -1;
    asmjit::Operand oy;
    if (real) {
        ry = popReal();
        rx = popReal();
    } else {
        const VItem y = pop();
        const VItem xv = pop();
        rx = readG(xv);
        if (y.k == VK::Imm)
            oy = Imm(y.v);
        else
            oy = g32(readG(y));
    }
    // With `logic` (AND, OR) the JPC tests the compare's result (all ones
    // or 0) combined with the word below it: AND holds when both do, OR
    // when either does.
    const int rw = logic ? readG(pop()) : -1;
    if (inCopy) {
        l = leaveCopy(jpcInline ? after : target, jpcRem);
    } else {
        materialize();
        commitRbx();
    }
    if (real)
        a.ucomisd(xr(rx), xr(ry));
    else if (cmpOp == opAND)
        op2(x::Inst::kIdTest, g32(rx), oy);
    else if (oy.isImm())
        a.cmp(g32(rx), oy.as<Imm>());
    else
        a.cmp(g32(rx), oy.as<x::Gp>());
    // To `to` when the compare holds (or fails); a real compare that fails
    // is its opposite holding (unordered included).
    auto jumpOn = [&](bool whenHolds, const Label& to) {
        if (!real) {
            a.j(whenHolds ? intCond(cmpOp) : x::negateCond(intCond(cmpOp)), to);
            return;
        }
        int op = cmpOp;
        if (!whenHolds)
            op = op == opFEQ ? opFNE : op == opFNE ? opFEQ : op == opFGE ? opFLT : op == opFLT ? opFGE
                                                             : op == opFGT ? opFLE : opFGT;
        switch (op) {
        case opFEQ: {
            Label no = a.newLabel();
            a.jp(no);
            a.je(to);
            a.bind(no);
            break;
        }
        case opFNE:
            a.jne(to);
            a.jp(to);
            break;
        case opFGE: a.jae(to); break;
        case opFGT: a.ja(to); break;
        case opFLE: a.jbe(to); break;
        default: a.jb(to); break;
        }
    };
    if (!logic) {
        jumpOn(holds, l);
    } else if ((logic == opAND) == holds) {
        // AND to `l` when both hold, OR to `l` when both fail: past it
        // when the compare decides otherwise.
        Label skip = a.newLabel();
        jumpOn(logic != opAND, skip);
        a.test(g32(rw), g32(rw));
        a.j(holds ? CondCode::kNZ : CondCode::kZ, l);
        a.bind(skip);
    } else {
        // AND to `l` when either fails, OR to `l` when either holds.
        jumpOn(holds, l);
        a.test(g32(rw), g32(rw));
        a.j(holds ? CondCode::kNZ : CondCode::kZ, l);
    }
    if (!jpcInline && !jpcFall)
        jumpToEnd(back ? target : after);
}

namespace {

// Mod: an integral dividend and divisor within 64 bits give their integer
// remainder, which is fmod's exact result (a zero with the dividend's
// sign); everything else goes to fmod.
double modReal(double a, double b)
{
    if (std::fabs(a) < 9.2e18 && std::fabs(b) < 9.2e18 && b != 0.0) {
        const auto ia = static_cast<std::int64_t>(a);
        const auto ib = static_cast<std::int64_t>(b);
        if (static_cast<double>(ia) == a && static_cast<double>(ib) == b) {
            const std::int64_t r = ia % ib;
            return r != 0 ? static_cast<double>(r) : std::copysign(0.0, a);
        }
    }
    return std::fmod(a, b);
}

// The C library's function of a one-argument real intrinsic.
double (*realFunction(int n))(double)
{
    switch (n) {
    case 54: return static_cast<double (*)(double)>(std::log);
    case 56: return static_cast<double (*)(double)>(std::sin);
    case 59: return static_cast<double (*)(double)>(std::log10);
    case 60: return static_cast<double (*)(double)>(std::cos);
    case 61: return static_cast<double (*)(double)>(std::tan);
    case 62: return static_cast<double (*)(double)>(std::asin);
    case 63: return static_cast<double (*)(double)>(std::acos);
    default: return nullptr;
    }
}

} // namespace

void RegionCompiler::callReal(void* fn, int arg0, int arg1)
{
    materialize();
    if (arg1 >= 0) {
        a.movapd(x::xmm14, xr(arg0));
        a.movapd(x::xmm15, xr(arg1));
        a.movapd(x::xmm0, x::xmm14);
        a.movapd(x::xmm1, x::xmm15);
    } else if (arg0 != 0) {
        a.movapd(x::xmm0, xr(arg0));
    }
    // A loop's variables are in registers the call may change.
    if (caching >= 0)
        writeBack(caching);
    a.mov(x::r11, Imm(reinterpret_cast<std::intptr_t>(fn)));
    a.call(x::r11);
    if (caching >= 0)
        loadCached(caching); // leaves xmm0 alone
    // Every register was free across the call; the result is the only item.
    const int t = allocX();
    if (t != 0)
        a.movapd(xr(t), x::xmm0);
    pushX(t);
}

bool RegionCompiler::emitIntrinsic(const JI& in)
{
    const TIntrinsicPath* p = intrinsicPath(in);
    if (!p)
        return false;
    switch (p->Form) {
    case TIntrinsicForm::IntAbs: {
        const VItem v = pop();
        if (v.k == VK::Imm) {
            pushImm(sem::Abs(v.v));
            break;
        }
        const int r = ownG(v);
        absInPlace(r);
        pushG(r);
        break;
    }
    case TIntrinsicForm::Rem:
        emitRemainder();
        break;
    case TIntrinsicForm::Float:
        emitFloat(in.pc + static_cast<std::uint32_t>(in.len));
        break;
    case TIntrinsicForm::Fix: {
        // Inside the word's range (not NaN) the rounded value; else error 9
        // through the reference step.
        const int r = popReal();
        a.mov(x::r11, Imm(static_cast<std::int64_t>(0xC1E0000000000000ull))); // -2147483648.0
        a.movq(x::xmm14, x::r11);
        a.ucomisd(xr(r), x::xmm14);
        a.jb(fail()); // below, or unordered
        a.mov(x::r11, Imm(static_cast<std::int64_t>(0x41DFFFFFFFC00000ull))); // 2147483647.0
        a.movq(x::xmm14, x::r11);
        a.ucomisd(xr(r), x::xmm14);
        a.ja(fail());
        const int t = allocG();
        a.cvtsd2si(g32(t), xr(r));
        pushG(t);
        break;
    }
    case TIntrinsicForm::RealAbs: {
        const int r = popRealOwn();
        a.andpd(xr(r), x::ptr(cAbs));
        pushX(r);
        break;
    }
    case TIntrinsicForm::Sqrt: {
        const int r = popRealOwn();
        a.xorpd(x::xmm14, x::xmm14);
        a.ucomisd(xr(r), x::xmm14);
        a.jb(fail()); // below 0, or NaN
        a.sqrtsd(xr(r), xr(r));
        pushX(r);
        break;
    }
    case TIntrinsicForm::Ln:
    case TIntrinsicForm::Log: {
        const int r = popReal();
        a.xorpd(x::xmm14, x::xmm14);
        a.ucomisd(xr(r), x::xmm14);
        a.jbe(fail()); // at or below 0, or NaN
        callReal(reinterpret_cast<void*>(realFunction(in.w)), r, -1);
        break;
    }
    case TIntrinsicForm::Math1:
        callReal(reinterpret_cast<void*>(realFunction(in.w)), popReal(), -1);
        break;
    case TIntrinsicForm::ATan2: {
        const int rx = popReal();
        const int ry = popReal();
        Label ok = a.newLabel();
        a.xorpd(x::xmm14, x::xmm14);
        a.ucomisd(xr(rx), x::xmm14);
        a.jne(ok);
        a.jp(ok);
        a.ucomisd(xr(ry), x::xmm14);
        a.jne(ok);
        a.jp(ok);
        a.jmp(fail()); // ATan2(0, 0)
        a.bind(ok);
        callReal(reinterpret_cast<void*>(static_cast<double (*)(double, double)>(std::atan2)), ry, rx);
        break;
    }
    case TIntrinsicForm::Mod: {
        const int rb = popReal();
        const int ra = popReal();
        callReal(reinterpret_cast<void*>(modReal), ra, rb);
        break;
    }
    case TIntrinsicForm::Point: {
        // The arguments into registers for the store: those the model keeps
        // stay where they are, the items under them go to memory.
        while (vs.size() > 3)
            spillBottom();
        const int kept = static_cast<int>(vs.size());
        const int inMem = 3 - kept;
        int r[3];
        for (int i = 0; i < inMem; ++i) {
            r[i] = allocG();
            a.mov(g32(r[i]), slotD(memTop - inMem + i));
        }
        for (int i = 0; i < kept; ++i)
            r[inMem + i] = readG(vs[static_cast<std::size_t>(i)]); // only read
        // Y a kept variable whose row the loop holds
        int rowReg = -1;
        if (caching >= 0 && kept >= 2 && vs[static_cast<std::size_t>(kept - 2)].k == VK::Var) {
            const PointRow& row = cachePointRows[static_cast<std::size_t>(caching)];
            if (row.reg >= 0 && vs[static_cast<std::size_t>(kept - 2)].reg == row.yVar)
                rowReg = row.reg;
        }
        const Label cont = a.newLabel();
        emitPointStore(cont, r[0], r[1], r[2], memTop - inMem, rowReg);
        materialize();
        commitRbx();
        // Otherwise the arguments go to the console's routine in registers
        // (a loop's variables written back around the call); when it
        // declines they are still on the stack, and the CML runs on the
        // reference step.
        if (caching >= 0)
            writeBack(caching);
        a.mov(x::rdi, CTXQ(machine));
        a.mov(x::esi, x::dword_ptr(x::rbx, -24));
        a.mov(x::edx, x::dword_ptr(x::rbx, -16));
        a.mov(x::ecx, x::dword_ptr(x::rbx, -8));
        a.lea(x::r8, CTX(pt));
        a.call(CTXQ(point));
        afterDirectCall(in, 3);
        a.bind(cont);
        break;
    }
    case TIntrinsicForm::Output: {
        // The arguments go to the library's output routine in registers (a
        // loop's variables written back around the call); when it declines
        // they are still on the stack, and the CML runs on the reference
        // step.
        const int pops = p->Pops;
        materialize();
        commitRbx();
        if (caching >= 0)
            writeBack(caching);
        a.mov(x::rdi, CTXQ(machine));
        a.mov(x::esi, Imm(in.w));
        // The device below, then the argument's words (none for CrLf, a
        // real's low and high word for RlOut).
        a.mov(x::edx, x::dword_ptr(x::rbx, -8 * pops));
        if (pops >= 2)
            a.mov(x::ecx, x::dword_ptr(x::rbx, -8 * (pops - 1)));
        if (pops == 3)
            a.mov(x::r8d, x::dword_ptr(x::rbx, -8));
        a.call(CTXQ(output));
        afterDirectCall(in, pops);
        // The console left its window mode: the screen goes to plain points
        // afresh, as after the general path.
        a.mov(x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Ready))), Imm(0));
        a.mov(x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Seen))), Imm(0));
        a.mov(x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Width))), Imm(0));
        break;
    }
    case TIntrinsicForm::General: return false;
    }
    return true;
}

void RegionCompiler::emitPointStore(const Label& after, int rx, int ry, int rc, int newTop, int rowReg)
{
    Label no = a.newLabel(), deep = a.newLabel(), done = a.newLabel();
    const auto pt = [](std::size_t field) {
        return x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + field));
    };
    const auto ptQ = [](std::size_t field) {
        return x::qword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, pt) + field));
    };
    // The target's size is 0 while it is not ready, so a point inside it
    // finds it ready; outside (negatives too, unsigned) it is asked for
    // out of line.
    Label outside = a.newLabel();
    // A plain colour moves the pen; nothing fails after that.
    const auto movePen = [&] {
        a.test(pt(offsetof(TPointTarget, StyleBits)), g32(rc));
        a.jnz(no);
        a.mov(x::r11, ptQ(offsetof(TPointTarget, Pen)));
        a.mov(x::dword_ptr(x::r11), g32(rx));
        a.mov(x::dword_ptr(x::r11, 4), g32(ry));
    };
    a.cmp(g32(rx), pt(offsetof(TPointTarget, Width)));
    a.jae(outside);
    a.cmp(g32(ry), pt(offsetof(TPointTarget, Height)));
    a.jae(outside);
    movePen();
    const int t = allocG(), u = allocG();
    Label pixel = a.newLabel();
    a.mov(g32(t), g32(rc));
    a.mov(g32(u), pt(offsetof(TPointTarget, IndexMask)));
    a.test(g32(u), g32(u));
    a.jz(deep);
    // The palette entry's pixel.
    a.and_(g32(t), g32(u));
    a.mov(g32(t), x::dword_ptr(x::r15, g64(t), 2, static_cast<std::int32_t>(offsetof(Ctx, pt) + offsetof(TPointTarget, Quads))));
    a.bind(pixel);
    // Registers holding words have their upper halves clear (see store()).
    if (rowReg >= 0) {
        a.mov(x::dword_ptr(g64(rowReg), g64(rx), 2), g32(t));
    } else {
        a.mov(g32(u), g32(ry));
        a.imul(g64(u), ptQ(offsetof(TPointTarget, Stride)));
        a.add(g64(u), ptQ(offsetof(TPointTarget, Pixels)));
        a.mov(x::dword_ptr(g64(u), g64(rx), 2), g32(t));
    }
    a.bind(done);
    if (newTop != 0)
        a.lea(x::rbx, x::ptr(x::rbx, newTop * 8));
    a.jmp(after);
    // Direct colour: the colour's own 0xRRGGBB.
    a.bind(deep);
    a.and_(g32(t), 0xFFFFFF);
    a.or_(g32(t), Imm(static_cast<std::int32_t>(0xFF000000u)));
    a.jmp(pixel);
    // Outside the screen of a ready target: the pen moved, nothing drawn.
    a.bind(outside);
    a.cmp(pt(offsetof(TPointTarget, Ready)), 0);
    a.je(no);
    movePen();
    a.jmp(done);
    a.bind(no);
}

// `next` is the instruction that runs after this one in the block (-1: none).
bool RegionCompiler::emit(int k, int next)
{
    const JI& in = ins[static_cast<std::size_t>(k)];
    const JI* nx = next >= 0 ? &ins[static_cast<std::size_t>(next)] : nullptr;
    const std::uint32_t after = in.pc + static_cast<std::uint32_t>(in.len);
    switch (in.op) {
    case opGLOB:
    case opLOD: {
        if (k == keepLoad) {
            keepLoad = -1;
            break; // in the model already (see keepStored)
        }
        // X := X (a function's result stored as its own result after a
        // call): nothing, when the block's entry checked the level.
        if (nx && nx->op == opSTO && nx->lvl == in.lvl && nx->w == in.w && hoisted(in.lvl) &&
            !cachedVar(in.lvl, in.w))
            return false;
        if (const CachedVar* cv = cachedVar(in.lvl, in.w)) {
            pushVar(cv->reg);
            break;
        }
        // An argument of the procedure compiled in, where the ARG found it.
        if (argFwdOn && in.lvl == inlineLvl && inFrame(in, 4) && in.w % 4 == 0 &&
            static_cast<std::size_t>(in.w / 4) < argFwd.size() && argFwd[static_cast<std::size_t>(in.w / 4)].k != VK::Mem) {
            const VItem& f = argFwd[static_cast<std::size_t>(in.w / 4)];
            if (f.k == VK::Var || f.k == VK::Gpr)
                pushVar(f.reg);
            else
                pushImm(f.v);
            break;
        }
        const int t = allocG();
        a.mov(g32(t), varAccess(t, in, 4, false));
        pushG(t);
        break;
    }
    case opADR: {
        const int t = allocG();
        varAddr(t, in);
        pushG(t);
        break;
    }
    case opMARK: {
        const int t = allocG();
        varAddr(t, in);
        pushG(t);
        pushImm(0);
        break;
    }
    case opSTO: {
        const VItem v = pop();
        if (const CachedVar* cv = cachedVar(in.lvl, in.w)) {
            freezeVar(cv->reg);
            saveForRun(*cv);
            switch (v.k) {
            case VK::Gpr:
            case VK::Var:
                if (v.reg != cv->reg)
                    a.mov(g32(cv->reg), g32(v.reg));
                break;
            case VK::Imm: a.mov(g32(cv->reg), Imm(v.v)); break;
            case VK::Mem: a.mov(g32(cv->reg), slotD(v.v)); break;
            case VK::XLo: a.movd(g32(cv->reg), xr(v.reg)); break;
            case VK::XHi:
                a.movq(x::r11, xr(v.reg));
                a.shr(x::r11, 32);
                a.mov(g32(cv->reg), x::r11d);
                break;
            case VK::Disp: a.mov(g32(cv->reg), disp(v.v * 4)); break;
            case VK::Ret: a.mov(g32(cv->reg), Imm(v.v)); break;
            }
            writeThrough(*cv);
            break;
        }
        const int t = allocG();
        storeDword(v, varAccess(t, in, 4, true));
        const bool argReg = v.k == VK::Var && (argRegs >> v.reg & 1);
        if (keepStored && (v.k == VK::Gpr || v.k == VK::Imm || argReg) && vs.size() >= 3 &&
            vs[vs.size() - 3].k == VK::Imm && vs[vs.size() - 2].k == VK::Disp && vs.back().k == VK::Ret) {
            // (the RET takes the frame off the model and makes no exit:
            // nothing sees the value there before the read it stands for)
            VItem kept = v;
            if (v.k == VK::Gpr)
                gPend &= ~(1u << v.reg);
            if (argReg) {
                // An argument's register: the value's own from here on (the
                // store, to another level, made the arguments' reads go to
                // memory already).
                argRegs &= ~(1u << v.reg);
                kept.k = VK::Gpr;
            }
            vs.insert(vs.end() - 3, kept);
            keepLoad = keepAt;
        }
        break;
    }
    case opINP:
    case opDEC: {
        if (const CachedVar* cv = cachedVar(in.lvl, in.w)) {
            freezeVar(cv->reg);
            saveForRun(*cv);
            if (in.op == opINP)
                a.add(g32(cv->reg), 1);
            else
                a.sub(g32(cv->reg), 1);
            writeThrough(*cv);
            pushVar(cv->reg);
            break;
        }
        const int t = allocG();
        const x::Mem m = varAccess(t, in, 4, true);
        const int v = allocG();
        a.mov(g32(v), m);
        if (in.op == opINP)
            a.add(g32(v), 1);
        else
            a.sub(g32(v), 1);
        a.mov(m, g32(v));
        pushG(v);
        break;
    }
    case opIMM:
    case opIMS: pushImm(in.w); break;
    case opFIMM:
        pushImm(in.w);
        pushImm(in.w2);
        break;
    case opLDX:
    case opDBX:
    case opTRX: {
        const VItem i = pop();
        const VItem base = pop();
        const int t = allocG();
        const int sh = in.op == opLDX ? 0 : in.op == opDBX ? 2 : 3;
        if (i.k == VK::Imm) {
            op2(x::Inst::kIdMov, g32(t), opnd(base));
            a.add(g32(t), Imm(static_cast<std::int32_t>(static_cast<std::uint32_t>(i.v) << sh)));
        } else if ((base.k == VK::Gpr || base.k == VK::Var) && (i.k == VK::Gpr || i.k == VK::Var)) {
            a.lea(g32(t), x::ptr(g64(base.reg), g64(i.reg), static_cast<std::uint32_t>(sh)));
        } else {
            op2(x::Inst::kIdMov, g32(t), opnd(i));
            if (sh)
                a.shl(g32(t), sh);
            op2(x::Inst::kIdAdd, g32(t), opnd(base));
        }
        checkRead(t, in.op == opLDX ? 1 : 4);
        checkCached(t, in.op == opLDX ? 1 : 4, false);
        if (in.op == opLDX)
            a.movzx(g32(t), x::byte_ptr(x::r12, g64(t)));
        else
            a.mov(g32(t), x::dword_ptr(x::r12, g64(t)));
        pushG(t);
        break;
    }
    case opPINS: {
        const VItem c = pop();
        const VItem bb = pop();
        const VItem base = pop();
        const int t = allocG();
        op2(x::Inst::kIdMov, g32(t), opnd(bb));
        if (c.k == VK::Imm)
            a.imul(g32(t), g32(t), Imm(c.v));
        else if (c.k == VK::Mem)
            a.imul(g32(t), slotD(c.v));
        else
            a.imul(g32(t), g32(readG(c)));
        op2(x::Inst::kIdAdd, g32(t), opnd(base));
        checkRead(t, 4);
        checkCached(t, 4, false);
        a.mov(g32(t), x::dword_ptr(x::r12, g64(t)));
        pushG(t);
        break;
    }
    case opLDI: {
        const VItem ad = pop();
        const int t = allocG();
        op2(x::Inst::kIdMov, g32(t), opnd(ad));
        checkRead(t, 4);
        checkCached(t, 4, false);
        a.mov(g32(t), x::dword_ptr(x::r12, g64(t)));
        pushG(t);
        break;
    }
    case opSTX:
    case opSIBS:
    case opSTD:
    case opSIIS: {
        const VItem v = pop();
        const VItem ad = pop();
        const int t = readG(ad); // only read from here on
        const bool byte = in.op == opSTX || in.op == opSIBS;
        if (!storeSafe) {
            checkWrite(t, byte ? 1 : 4);
            checkCached(t, byte ? 1 : 4, true);
        }
        if (byte)
            storeByte(v, x::byte_ptr(x::r12, g64(t)));
        else
            storeDword(v, x::dword_ptr(x::r12, g64(t)));
        break;
    }
    case opAND:
        if (nx && nx->op == opJPC) {
            // The JPC tests the bits the two have in common.
            fromPc = nx->pc;
            emitCondJump(opAND, false, static_cast<std::uint32_t>(nx->w), nx->pc + static_cast<std::uint32_t>(nx->len));
            return false;
        }
        [[fallthrough]];
    case opADD: case opSUB: case opMUL: case opOR: case opEOR: case opDBA: case opTRA:
    case opASR: case opLSL: case opLSR:
        emitBinary(in.op, nx && nx->op == opSTO ? cachedVar(nx->lvl, nx->w) : nullptr);
        break;
    case opDIV: {
        const VItem y = pop();
        const VItem xv = pop();
        if (y.k == VK::Imm && y.v > 0 && (y.v & (y.v - 1)) == 0) {
            // By a power of two: shifts rounding toward zero, and the
            // remainder x - q * y, as the division gives them.
            int sh = 0;
            while ((1 << sh) != y.v)
                ++sh;
            const int rx = ownG(xv);
            const int t = allocG();
            a.mov(g32(t), g32(rx));
            if (sh > 0) {
                // A negative dividend gets 2^sh - 1 added first.
                if (sh == 1) {
                    a.shr(g32(t), 31);
                } else {
                    a.sar(g32(t), 31);
                    a.shr(g32(t), 32 - sh);
                }
                a.add(g32(t), g32(rx));
                a.sar(g32(t), sh);
            }
            if (sh == 1) {
                a.lea(x::r11d, x::ptr(g64(t), g64(t)));
            } else if (sh <= 3 && sh > 0) {
                a.lea(x::r11d, x::ptr(0, g64(t), static_cast<std::uint32_t>(sh)));
            } else {
                a.mov(x::r11d, g32(t));
                a.shl(x::r11d, sh);
            }
            a.sub(g32(rx), x::r11d);
            a.mov(CTXD(remainder), g32(rx));
            pushG(t);
            break;
        }
        const int ry = readG(y);
        const int rx = readG(xv);
        a.lea(x::r11d, x::ptr(g64(ry), 1));
        a.cmp(x::r11d, 1);
        a.jbe(fail());
        a.mov(CTXQ(save[0]), x::rax);
        a.mov(CTXQ(save[1]), x::rdx);
        a.mov(x::r11d, g32(ry));
        a.mov(x::eax, g32(rx));
        a.cdq(x::edx, x::eax);
        a.idiv(x::edx, x::eax, x::r11d);
        a.mov(CTXD(remainder), x::edx);
        a.mov(x::r11d, x::eax);
        a.mov(x::rax, CTXQ(save[0]));
        a.mov(x::rdx, CTXQ(save[1]));
        const int t = allocG();
        a.mov(g32(t), x::r11d);
        pushG(t);
        break;
    }
    case opNEG:
    case opNOT:
    case opSQR:
    case opABS: {
        const VItem v = pop();
        if (v.k == VK::Imm) {
            pushImm(sem::WordUnary(in.op, v.v));
            break;
        }
        const int r = ownG(v);
        if (in.op == opNEG)
            a.neg(g32(r));
        else if (in.op == opNOT)
            a.not_(g32(r));
        else if (in.op == opSQR)
            a.imul(g32(r), g32(r));
        else
            absInPlace(r);
        pushG(r);
        break;
    }
    case opREM:
        emitRemainder();
        break;
    case opEQ: case opNE: case opGE: case opGT: case opLE: case opLT: {
        if (logicJpc) {
            fromPc = logicJpc->pc;
            emitCondJump(in.op, false, static_cast<std::uint32_t>(logicJpc->w),
                         logicJpc->pc + static_cast<std::uint32_t>(logicJpc->len), nx->op);
            return false;
        }
        if (nx && nx->op == opJPC) {
            fromPc = nx->pc;
            emitCondJump(in.op, false, static_cast<std::uint32_t>(nx->w), nx->pc + static_cast<std::uint32_t>(nx->len));
            return false;
        }
        if (nx && (nx->op == opOR || nx->op == opAND)) {
            // The result (all ones or 0) ORed into the word below sets it
            // to all ones when the compare holds; ANDed, clears it when
            // it fails: one conditional move.
            const VItem y = pop();
            const VItem xv = pop();
            const int rx = readG(xv);
            const asmjit::Operand oy = y.k == VK::Imm ? asmjit::Operand(Imm(y.v)) : asmjit::Operand(g32(readG(y)));
            const int rw = ownG(pop());
            op2(x::Inst::kIdCmp, g32(rx), oy);
            if (nx->op == opOR)
                a.cmov(intCond(in.op), g32(rw), x::dword_ptr(realConst(~std::uint64_t{0})));
            else
                a.cmov(x::negateCond(intCond(in.op)), g32(rw), x::dword_ptr(realConst(0)));
            pushG(rw);
            return false;
        }
        const VItem y = pop();
        const VItem xv = pop();
        const int rx = readG(xv);
        const int t = allocG();
        a.xor_(g32(t), g32(t));
        op2(x::Inst::kIdCmp, g32(rx), opnd(y));
        a.set(intCond(in.op), g8(t));
        a.neg(g32(t));
        pushG(t);
        break;
    }
    case opFEQ: case opFNE: case opFGE: case opFGT: case opFLE: case opFLT: {
        if (logicJpc) {
            fromPc = logicJpc->pc;
            emitCondJump(in.op, true, static_cast<std::uint32_t>(logicJpc->w),
                         logicJpc->pc + static_cast<std::uint32_t>(logicJpc->len), nx->op);
            return false;
        }
        if (nx && nx->op == opJPC) {
            fromPc = nx->pc;
            emitCondJump(in.op, true, static_cast<std::uint32_t>(nx->w), nx->pc + static_cast<std::uint32_t>(nx->len));
            return false;
        }
        const int ry = popReal();
        const int rx = popReal();
        const int t = allocG();
        a.xor_(g32(t), g32(t));
        a.ucomisd(xr(rx), xr(ry));
        switch (in.op) {
        case opFEQ:
            a.sete(g8(t));
            a.setnp(x::r11b);
            a.and_(g8(t), x::r11b);
            break;
        case opFNE:
            a.setne(g8(t));
            a.setp(x::r11b);
            a.or_(g8(t), x::r11b);
            break;
        case opFGE: a.setae(g8(t)); break;
        case opFGT: a.seta(g8(t)); break;
        case opFLE: a.setbe(g8(t)); break;
        default: a.setb(g8(t)); break;
        }
        a.neg(g32(t));
        pushG(t);
        break;
    }
    case opFLOD: {
        if (const CachedVar* cv = cachedVar(in.lvl, in.w)) {
            pushAliasX(cv->reg);
            break;
        }
        const int t = allocG();
        const x::Mem m = varAccess(t, in, 8, false);
        const int r = allocX();
        a.movsd(xr(r), m);
        pushX(r);
        break;
    }
    case opFSTO: {
        const int r = popReal();
        if (const CachedVar* cv = cachedVar(in.lvl, in.w)) {
            freezeReal(cv->reg);
            saveForRun(*cv);
            xQuot[static_cast<std::size_t>(cv->reg)] = xQuot[static_cast<std::size_t>(r)];
            xSmall[static_cast<std::size_t>(cv->reg)] = xSmall[static_cast<std::size_t>(r)];
            if (r != cv->reg)
                a.movapd(xr(cv->reg), xr(r));
            writeThrough(*cv);
            break;
        }
        const int t = allocG();
        a.movsd(varAccess(t, in, 8, true), xr(r));
        break;
    }
    case opFADD: case opFSUB: case opFMUL: case opFDIV: {
        // A constant of moderate size divided by a word just converted: the
        // quotient is an ordinary number unless the word is 0.
        bool byWord = false;
        int quotExp = NoQuot;
        if (in.op == opFDIV && floatAt == in.pc && vs.size() >= 4) {
            const VItem& lo = vs[vs.size() - 4];
            const VItem& hi = vs[vs.size() - 3];
            const VItem& ylo = vs[vs.size() - 2];
            if (lo.k == VK::Imm && hi.k == VK::Imm && ylo.k == VK::XLo && ylo.reg == floatX) {
                const std::uint64_t u = (std::uint64_t{static_cast<std::uint32_t>(hi.v)} << 32) |
                                        static_cast<std::uint32_t>(lo.v);
                double c;
                std::memcpy(&c, &u, 8);
                byWord = std::fabs(c) >= 0x1p-900 && std::fabs(c) <= 0x1p900;
                quotExp = std::ilogb(c);
            }
        }
        // A product with 2.0 is the other factor added to itself: the same
        // result and flags for every operand (doubling is exact short of
        // an overflow, which both raise alike), a shorter chain when the
        // next operation waits on it.
        const auto isTwo = [&](std::size_t at) {
            const VItem& lo = vs[at];
            const VItem& hi = vs[at + 1];
            return lo.k == VK::Imm && hi.k == VK::Imm && lo.v == 0 && hi.v == 0x40000000;
        };
        if (in.op == opFMUL && vs.size() >= 4 && (isTwo(vs.size() - 2) || isTwo(vs.size() - 4))) {
            int r;
            if (isTwo(vs.size() - 2)) {
                pop();
                pop();
                r = popReal();
            } else {
                r = popReal();
                pop();
                pop();
            }
            const bool inPlace = runOpen && !(xPinned >> r & 1) && xRef[r] == 0;
            const int t = inPlace ? r : allocX();
            if (t != r)
                a.movapd(xr(t), xr(r));
            a.addsd(xr(t), xr(r));
            xQuot[static_cast<std::size_t>(t)] = NoQuot;
            if (runOpen)
                runPending = true;
            else
                checkReal(t, r, r, 0);
            pushX(t);
            break;
        }
        if (const Square* q = in.op == opFMUL ? squareAt(k, true) : nullptr) {
            // The square the last pass left (checked where it was made).
            popReal();
            popReal();
            pushAliasX(q->reg);
            break;
        }
        const int ry = popReal();
        const int rx = popReal();
        // A sum or difference with a finite number below 2^951 cannot
        // overflow (the exact result stays below the largest number plus
        // half its last place) nor underflow (a tiny sum is exact), whatever
        // the other operand: there is nothing to check.
        const bool sumOfSmall = (in.op == opFADD || in.op == opFSUB) &&
                                (xSmall[static_cast<std::size_t>(rx)] || xSmall[static_cast<std::size_t>(ry)]);
        int quotFactor = -1;
        if (in.op == opFMUL && rx != ry) {
            if (xQuot[static_cast<std::size_t>(rx)] != NoQuot && xQuot[static_cast<std::size_t>(ry)] == NoQuot)
                quotFactor = rx;
            else if (xQuot[static_cast<std::size_t>(ry)] != NoQuot && xQuot[static_cast<std::size_t>(rx)] == NoQuot)
                quotFactor = ry;
        }
        // Inside a run the left operand's own register takes the result
        // (outside one the check may need the operands again, unless it
        // only tests the converted word).
        // The loop's variable plus a small product, stored back to it right
        // after: added in the variable's own register (nothing is checked,
        // so no exit needs the operand again).
        if (sumOfSmall && !runOpen && nx && nx->op == opFSTO && rx != ry) {
            const CachedVar* v = cachedVar(nx->lvl, nx->w);
            bool aliased = false;
            for (const VItem& it : vs)
                aliased = aliased || ((it.k == VK::XLo || it.k == VK::XHi) && it.reg == rx);
            if (v && v->real && v->reg == rx && !aliased) {
                if (in.op == opFADD)
                    a.addsd(xr(rx), xr(ry));
                else
                    a.subsd(xr(rx), xr(ry));
                xQuot[static_cast<std::size_t>(rx)] = NoQuot;
                xSmall[static_cast<std::size_t>(rx)] = false;
                pushAliasX(rx);
                break;
            }
        }
        const bool inPlace = (runOpen || byWord) && !(xPinned >> rx & 1) && xRef[rx] == 0;
        const int t = inPlace ? rx : allocX();
        if (t != rx)
            a.movapd(xr(t), xr(rx));
        switch (in.op) {
        case opFADD: a.addsd(xr(t), xr(ry)); break;
        case opFSUB: a.subsd(xr(t), xr(ry)); break;
        case opFMUL: a.mulsd(xr(t), xr(ry)); break;
        default: a.divsd(xr(t), xr(ry)); break;
        }
        if (runOpen) {
            runPending = true;
        } else if (byWord) {
            // The word is 0 exactly when its conversion is (tested in its
            // register while nothing can have taken that since).
            if (floatG >= 0 && floatAllocs == gAllocs) {
                a.test(g32(floatG), g32(floatG));
            } else {
                a.xorps(x::xmm15, x::xmm15);
                a.ucomisd(xr(ry), x::xmm15);
            }
            a.je(fail());
        } else if (quotFactor >= 0) {
            // The product of such a quotient and a number whose exponent lies
            // in a window is an ordinary number: only the other factor is
            // checked (zero, or inside the window), which does not wait for
            // the division.
            const int other = quotFactor == rx ? ry : rx;
            const int ec = xQuot[static_cast<std::size_t>(quotFactor)];
            // (biased exponents; the window never takes in subnormals,
            // infinities or NaNs)
            checkExponent(other, std::max(1, 1023 - 990 - ec), std::min(2046, 1023 + 949 - ec), fail());
        } else if (sumOfSmall) {
        } else {
            checkReal(t, rx, ry, in.op - opFADD);
        }
        xQuot[static_cast<std::size_t>(t)] = byWord ? quotExp : NoQuot;
        xSmall[static_cast<std::size_t>(t)] = quotFactor >= 0;
        if (const Square* q = in.op == opFMUL ? squareAt(k, false) : nullptr)
            a.movapd(xr(q->reg), xr(t)); // for the next pass
        pushX(t);
        break;
    }
    case opFSQR:
    case opFSQRT: {
        // Unchecked: what they flag is cleared when native code is left.
        const int r = popRealOwn();
        if (in.op == opFSQR)
            a.mulsd(xr(r), xr(r));
        else
            a.sqrtsd(xr(r), xr(r));
        pushX(r);
        break;
    }
    case opFIX: {
        // Rounded by the processor's mode (to even), as a 64-bit conversion
        // whose low word is kept; out of range it gives the indefinite value.
        const int r = popReal();
        const int t = allocG();
        a.cvtsd2si(g64(t), xr(r));
        a.mov(g32(t), g32(t));
        pushG(t);
        break;
    }
    case opFNEG:
    case opFABS: {
        const int r = popRealOwn();
        if (in.op == opFNEG)
            a.xorpd(xr(r), x::ptr(cSign));
        else
            a.andpd(xr(r), x::ptr(cAbs));
        pushX(r);
        break;
    }
    case opFLOAT:
        emitFloat(in.pc + static_cast<std::uint32_t>(in.len));
        break;
    case opTRI: {
        const VItem i = pop();
        pop();
        const VItem base = pop();
        const int t = allocG();
        if (i.k == VK::Imm) {
            op2(x::Inst::kIdMov, g32(t), opnd(base));
            a.add(g32(t), Imm(static_cast<std::int32_t>(static_cast<std::uint32_t>(i.v) << 3)));
        } else if (i.k == VK::Gpr || i.k == VK::Var) {
            a.lea(g32(t), x::ptr(g64(readG(base)), g64(i.reg), 3));
        } else {
            op2(x::Inst::kIdMov, g32(t), opnd(i));
            a.shl(g32(t), 3);
            op2(x::Inst::kIdAdd, g32(t), opnd(base));
        }
        checkRead(t, 8);
        checkCached(t, 8, false);
        const int r = allocX();
        a.movsd(xr(r), x::qword_ptr(x::r12, g64(t)));
        pushX(r);
        break;
    }
    case opSTT:
    case opSIRS: {
        const int r = popReal();
        const VItem ad = pop();
        const int t = allocG();
        op2(x::Inst::kIdMov, g32(t), opnd(ad));
        checkWrite(t, 8);
        checkCached(t, 8, true);
        a.movsd(x::qword_ptr(x::r12, g64(t)), xr(r));
        break;
    }
    case opDRP: pop(); break;
    case opSTRMOD: {
        if (caching >= 0 && cacheStrMode[static_cast<std::size_t>(caching)] == (in.w != 0 ? 1 : 0))
            break; // the mode already (checked before the loop's first pass)
        // Written only when it changes (in a loop it rarely does).
        Label same = a.newLabel();
        a.mov(x::r11, CTXQ(msbStrings));
        a.cmp(x::byte_ptr(x::r11), Imm(in.w != 0 ? 1 : 0));
        a.je(same);
        a.mov(x::byte_ptr(x::r11), Imm(in.w != 0 ? 1 : 0));
        a.bind(same);
        break;
    }
    case opHPI:
        if (framesHoisted) {
            if (in.copy) {
                hpLag = in.w;
                frameLvl = inlineLvl;
                frameSize = in.w;
            } else {
                a.add(x::r14d, Imm(in.w));
            }
            break;
        }
        if (caching >= 0 && !topChecked) {
            a.cmp(x::r14d, CTXD(varTop)); // the frame above the loop's variables
            a.jb(fail());
        }
        topChecked = false;
        a.lea(x::r11, x::ptr(x::r14, in.w));
        a.cmp(x::r11, CTXQ(heapLimit));
        a.jge(fail());
        if (!in.copy)
            a.mov(x::r14d, x::r11d);
        if (in.copy) {
            hpLag = in.w; // (the register stays)
            frameLvl = inlineLvl;
            frameSize = in.w;
        } else if (k == cur->first && cur->frameFact >= 0 && !cur->factJoin) {
            frameLvl = cur->frameFact; // its display entry is where the frame starts
            frameSize = in.w;
        } else {
            frameLvl = -1;
        }
        break;
    case opARG: {
        const int kk = (in.w + 1) / 4;
        std::vector<VItem> items(static_cast<std::size_t>(kk));
        for (int j = kk - 1; j >= 0; --j)
            items[static_cast<std::size_t>(j)] = pop();
        int tmp = -1;
        for (const VItem& it : items)
            if (it.k == VK::Mem || it.k == VK::XHi || it.k == VK::Disp) {
                tmp = allocG();
                break;
            }
        if (caching >= 0 && !framesHoisted) {
            a.cmp(x::r14d, CTXD(varTop)); // the arguments' frame above the loop's variables
            a.jb(fail());
            topChecked = true;
        }
        // The words at the heap pointer: above the code, inside the image.
        const bool byTable = kk >= 1 && kk <= 8;
        if (framesHoisted) {
            // checked before the loop's first pass
        } else if (byTable) {
            a.lea(x::r11d, x::ptr(x::r14, -static_cast<std::int32_t>(codeEnd)));
            a.cmp(x::r11d, x::dword_ptr(x::r15, static_cast<std::int32_t>(offsetof(Ctx, argEnd) + 4 * (kk - 1))));
            a.jae(fail());
        } else {
            a.mov(x::r11d, x::r14d);
            a.cmp(x::r11d, Imm(codeEnd));
            a.jb(fail());
            a.add(x::r11, Imm(4 * kk));
            a.cmp(x::r11, CTXQ(msize));
            a.jg(fail());
        }
        argFwd.assign(items.begin(), items.end());
        for (VItem& f : argFwd) {
            // A word computed into a register of its own keeps it for the
            // procedure's reads (two at most, outside loops keeping
            // variables: the registers left are the copy's items').
            if (f.k == VK::Gpr && caching < 0 && std::popcount(argRegs) < MaxArgRegs) {
                argRegs |= 1u << f.reg;
                gPend &= ~(1u << f.reg);
                continue;
            }
            if (f.k != VK::Var && f.k != VK::Imm)
                f.k = VK::Mem;
        }
        for (int j = 0; j < kk; ++j) {
            const VItem& it = items[static_cast<std::size_t>(j)];
            const x::Mem m = byTable ? x::dword_ptr(x::r12, x::r14, 0, 4 * j)
                                     : x::dword_ptr(x::r12, x::r11, 0, 4 * j - 4 * kk);
            switch (it.k) {
            case VK::Gpr:
            case VK::Var: a.mov(m, g32(it.reg)); break;
            case VK::Imm: a.mov(m, Imm(it.v)); break;
            case VK::Mem:
                a.mov(g32(tmp), slotD(it.v));
                a.mov(m, g32(tmp));
                break;
            case VK::XLo: a.movd(m, xr(it.reg)); break;
            case VK::XHi:
                a.movq(g64(tmp), xr(it.reg));
                a.shr(g64(tmp), 32);
                a.mov(m, g32(tmp));
                break;
            case VK::Disp:
                a.mov(g32(tmp), disp(it.v * 4));
                a.mov(m, g32(tmp));
                break;
            case VK::Ret: a.mov(m, Imm(it.v)); break;
            }
        }
        break;
    }
    // ---- control
    case opJMP:
        materialize();
        commitRbx();
        jumpTo(static_cast<std::uint32_t>(in.w));
        break;
    case opJPC: {
        const VItem c = pop();
        if (jpcFall || jpcInline) {
            // One way is copied after it (jpcFall: the way on, left when the
            // word is 0; jpcInline: the jump's, left when it is not); the
            // other leaves the block, or in the copy of a called procedure
            // leaves the copy for its own code.
            const std::uint32_t out = jpcFall ? static_cast<std::uint32_t>(in.w) : after;
            auto leave = [&] {
                if (inlineLvl >= 0)
                    return leaveCopy(out, jpcRem);
                materialize();
                commitRbx();
                return leaveEarly(out, jpcRem);
            };
            if (c.k == VK::Imm) {
                if ((c.v == 0) == jpcFall)
                    a.jmp(leave());
                break;
            }
            const int rc = readG(c);
            const Label l = leave();
            a.test(g32(rc), g32(rc));
            if (jpcFall)
                a.jz(l);
            else
                a.jnz(l);
            break;
        }
        if (c.k == VK::Imm) {
            materialize();
            commitRbx();
            jumpToEnd(c.v == 0 ? static_cast<std::uint32_t>(in.w) : after);
            break;
        }
        const int rc = readG(c);
        materialize();
        commitRbx();
        a.test(g32(rc), g32(rc));
        if (caching >= 0 && after == loopPc && static_cast<std::uint32_t>(in.w) != loopPc) {
            a.jnz(backEdge); // the loop goes on
            jumpToEnd(static_cast<std::uint32_t>(in.w));
            break;
        }
        a.jz(targetLabel(static_cast<std::uint32_t>(in.w)));
        jumpToEnd(after);
        break;
    }
    case opFOR:
    case opFORDOWN:
    case opCPJ: {
        const VItem c = pop();
        const int rc = readG(c);
        // The limit stays where it is: a constant, a register, or the top
        // of the stack in memory (compared there).
        const bool limInMem = vs.empty();
        const VItem lim = limInMem ? VItem{} : peekCopy();
        materialize();
        commitRbx();
        const auto cmpLimit = [&] {
            if (limInMem)
                a.cmp(g32(rc), x::dword_ptr(x::rbx, -8));
            else if (lim.k == VK::Imm)
                a.cmp(g32(rc), Imm(lim.v));
            else
                a.cmp(g32(rc), g32(lim.reg));
        };
        if (in.op == opCPJ) {
            cmpLimit();
            a.jne(targetLabel(static_cast<std::uint32_t>(in.w)));
            jumpToEnd(after);
            break;
        }
        // FOR leaves when lim < c, FORDOWN when c < lim; both pop lim then.
        // Staying in a loop that keeps its variables goes straight back
        // to its top.
        const bool back = caching >= 0 && after == loopPc;
        Label stay = back ? backEdge : a.newLabel();
        cmpLimit();
        a.j(in.op == opFOR ? CondCode::kLE : CondCode::kGE, stay);
        a.lea(x::rbx, x::ptr(x::rbx, -8));
        if (back) {
            jumpToEnd(static_cast<std::uint32_t>(in.w));
            break;
        }
        jumpTo(static_cast<std::uint32_t>(in.w));
        {
            a.bind(stay);
            jumpToEnd(after);
        }
        break;
    }
    case opCAL: {
        if (callInline) {
            // The procedure's code follows; its RET comes back here. Its
            // frame is three items of the model, in memory only when they
            // go there; its display entry is written only when native code
            // leaves inside it (the exits write it). The caller's frame is
            // known again after its RET (which gives the heap pointer back;
            // the display is left alone meanwhile).
            callerLvl = frameLvl;
            callerSize = frameSize;
            frameLvl = -1;
            pushImm(in.lvl);
            VItem f;
            f.k = VK::Disp;
            f.v = in.lvl;
            vs.push_back(f);
            f.k = VK::Ret;
            f.v = static_cast<std::int32_t>(after);
            vs.push_back(f);
            inlineLvl = in.lvl;
            inlineAfter = after;
            argFwdOn = !argFwd.empty();
            break;
        }
        materialize();
        commitRbx();
        a.mov(slot(0), Imm(in.lvl));
        if (frameLvl == in.lvl && inlineLvl < 0)
            a.lea(x::eax, x::ptr(x::r14, -frameSize)); // the display entry, known
        else
            a.mov(x::eax, disp(in.lvl * 4));
        a.mov(slot(1), x::rax);
        a.mov(x::rax, Imm(static_cast<std::int64_t>((std::uint64_t{1} << 32) | after)));
        a.mov(slot(2), x::rax);
        a.lea(x::rbx, x::ptr(x::rbx, 24));
        a.mov(disp(in.lvl * 4), x::r14d);
        // The caller's frame is not what its target finds: the display
        // entry is the heap pointer now (a target that knows a frame is
        // entered through its check).
        frameLvl = -1;
        if (auto d = directCalls.find(in.pc); d != directCalls.end())
            a.jmp(d->second);
        else
            jumpTo(static_cast<std::uint32_t>(in.w));
        break;
    }
    case opRET: {
        if (in.copy) {
            // The return of a procedure compiled into its caller: the CAL's
            // frame off the stack (the code between keeps the stack
            // balanced above it); the heap pointer's register never moved.
            pop();
            pop();
            pop();
            topChecked = false;
            dropArgs();
            if (hpLag != (frameLvl == inlineLvl ? frameSize : 0))
                allocFailed = true; // not reached: the copy starts with its HPI
            hpLag = 0;
            frameLvl = callerLvl;
            frameSize = callerSize;
            inlineLvl = -1;
            if (!retInline) {
                materialize();
                commitRbx();
                jumpToEnd(inlineAfter);
            }
            break;
        }
        const VItem ret = pop();
        const VItem sv = pop();
        const VItem lv = pop();
        const int rr = toG(ret);
        const int rs = toG(sv);
        const int rl = toG(lv);
        // With the frame known, the display entry of its level is the heap
        // pointer less the frame's size: when the CAL's level item is that
        // level, the heap pointer goes back by the size (no wait on the
        // display entry the last return wrote).
        const bool known = frameLvl >= 0 && inlineLvl < 0;
        a.cmp(g32(rl), Imm(known ? frameLvl : StaticNest));
        if (known)
            a.jne(fail());
        else
            a.jae(fail());
        a.cmp(g32(rr), Imm(codeEnd));
        a.jae(fail());
        materialize();
        commitRbx();
        const x::Mem entry = x::dword_ptr(x::r15, g64(rl), 2, static_cast<std::int32_t>(offsetof(Ctx, D)));
        if (known) {
            a.lea(x::r14d, x::ptr(x::r14, -frameSize));
            a.mov(disp(frameLvl * 4), g32(rs));
        } else {
            a.mov(x::r14d, entry);
            a.mov(entry, g32(rs));
        }
        jumpIndirect(rr);
        break;
    }
    case opCML: {
        frameLvl = -1; // (an intrinsic may move the heap pointer)
        if (emitIntrinsic(in))
            break;
        // The intrinsic works on the machine itself: everything goes back
        // into the Ctx, and comes out of it again afterwards (the stack and
        // the image may have moved).
        materialize();
        commitRbx();
        a.mov(CTXQ(s), x::rbx);
        a.mov(CTXQ(left), x::rbp);
        a.mov(CTXD(heapPtr), x::r14d);
        a.mov(x::rdi, x::r15);
        a.mov(x::esi, Imm(in.w));
        a.mov(x::edx, Imm(in.pc));
        a.call(CTXQ(callIntrinsic));
        a.test(x::eax, x::eax);
        Label on = a.newLabel();
        a.jz(on);
        a.jmp(CTXQ(exitCall));
        a.bind(on);
        a.mov(x::rbx, CTXQ(s));
        a.mov(x::rbp, CTXQ(left));
        a.mov(x::r12, CTXQ(mem));
        a.mov(x::r14d, CTXD(heapPtr));
        jumpToEnd(after);
        break;
    }
    case opJSR:
        materialize();
        commitRbx();
        a.mov(x::rax, Imm(static_cast<std::int64_t>((std::uint64_t{1} << 32) | after)));
        a.mov(slot(0), x::rax);
        a.lea(x::rbx, x::ptr(x::rbx, 8));
        jumpTo(static_cast<std::uint32_t>(in.w));
        break;
    case opRTS: {
        const VItem ret = pop();
        const int rr = toG(ret);
        a.cmp(g32(rr), Imm(codeEnd));
        a.jae(fail());
        materialize();
        commitRbx();
        jumpIndirect(rr);
        break;
    }
    default: break;
    }
    return true;
}

} // namespace

// The native code of one translation: its regions, the entry per code index
// and the owner of every code byte.
struct State {
    std::uint32_t end = 0;
    const std::int32_t* slots = nullptr; // line slots while lines are counted
    std::uint64_t direct[4]{}; // intrinsics run by their paths (Ctx::direct)
    ZeroArray<void*> ntab;            // native entry per code index (nullptr: none)
    ZeroArray<std::uint32_t> owner;   // region number + 1 per code byte, 0: none
    std::vector<Region> regions;
    int drops = 0;
    bool off = false; // too many code writes: no more compiling in this run
    const std::uint8_t* probes = nullptr; // probe bits per code index (SetProbes)
    bool storesOut = false;
    ~State() { releaseAll(); }
    void releaseAll()
    {
        for (Region& r : regions)
            if (r.fn)
                stubs().rt->release(r.fn);
        regions.clear();
    }
};

void StateDeleter::operator()(State* st) const { delete st; }
StatePtr NewState() { return StatePtr(new State); }

bool Available() { return stubs().ok; }

void Reset(State& st, std::uint32_t end)
{
    st.releaseAll();
    st.end = end;
    st.slots = nullptr;
    st.drops = 0;
    st.off = false;
    st.probes = nullptr;
    st.storesOut = false;
    if (end == 0) {
        st.ntab.reset(0);
        st.owner.reset(0);
        return;
    }
    if (!stubs().ok) {
        st.off = true;
        return;
    }
    st.ntab.reset(static_cast<std::size_t>(end) + 1);
    st.owner.reset(static_cast<std::size_t>(end) + 1);
    if (!st.ntab.data() || !st.owner.data())
        st.off = true;
}

void CountLines(State& st, const std::int32_t* slots) { st.slots = slots; }

bool Covered(State& st, std::uint32_t pc) { return st.off || pc >= st.end || st.owner[pc] != 0; }

void* Entry(State& st, std::uint32_t pc)
{
    return pc < st.ntab.size() ? st.ntab[pc] : nullptr;
}

namespace {

// Native code leaves before a probed index and, while write traps are set,
// before an instruction that may store into the image.
void leaveForProbes(const State& st, JI& r)
{
    if ((st.probes && st.probes[r.pc]) || (st.storesOut && MayStoreImage(static_cast<std::uint8_t>(r.op))))
        r.sup = false;
}

// Instructions a procedure compiled into its caller may contain (besides
// its first HPI and its RET): no jumps, calls or intrinsics, and nothing
// that reads the heap pointer's register but through the frame (see
// RegionCompiler::hpLag).
bool inlinable(int op)
{
    switch (op) {
    case opIMM: case opIMS: case opFIMM: case opDRP:
    case opFADD: case opFSUB: case opFMUL: case opFDIV: case opFNEG: case opFABS: case opFLOAT: case opFIX:
    case opFSQR: case opFSQRT:
    case opADD: case opSUB: case opMUL: case opDIV: case opREM: case opOR: case opAND: case opEOR: case opDBA:
    case opTRA: case opASR: case opLSL: case opLSR: case opNEG: case opNOT: case opSQR: case opABS:
    case opEQ: case opNE: case opGE: case opGT: case opLE: case opLT:
    case opFEQ: case opFNE: case opFGE: case opFGT: case opFLE: case opFLT:
    case opGLOB: case opLOD: case opFLOD: case opSTO: case opFSTO: case opADR:
    case opLDX: case opDBX: case opTRX: case opTRI: case opPINS: case opLDI:
    case opSTX: case opSIBS: case opSTD: case opSIIS: case opSTT: case opSIRS:
        return true;
    default: return false;
    }
}

// The code of a short procedure at t that can be compiled into its
// callers: HPI, code that keeps the stack balanced above the frame, RET.
// The way to the RET may pass JMPs (followed: the target's code comes
// next) and JPCs: one way of each JPC is copied on, the other leaves the
// copy for the procedure's own code, as if it had been called (the way on
// is tried first, then the jump's).
bool inlineBody(const State& st, const std::uint8_t* m, std::uint32_t t, std::vector<JI>& body)
{
    constexpr std::size_t MaxInline = 24;
    constexpr int MaxBranches = 2;
    // Copies the way from i on (the stack `depth` items above the frame),
    // appending to body; false (body as it was) when it reaches no RET.
    auto from = [&](auto&& self, std::uint32_t i, int depth, int branches) -> bool {
        const std::size_t mark = body.size();
        while (body.size() < MaxInline) {
            JI r;
            if (i >= st.end || !decode(m, i, st.end, r))
                break;
            leaveForProbes(st, r);
            if (!r.sup || (st.slots && st.slots[i] >= (1 << 27)))
                break;
            const bool first = body.empty();
            if (first ? r.op != opHPI
                      : r.op != opRET && r.op != opJMP && r.op != opJPC && !inlinable(r.op))
                break;
            bool seen = false; // (no way round: each instruction copied once)
            for (const JI& b : body)
                seen = seen || b.pc == r.pc;
            if (seen)
                break;
            // Frame sizes and offsets small enough to be displacements from
            // the heap pointer.
            bool wr = false;
            if ((first || r.op == opADR || varBytes(r, wr)) && (r.w > (1 << 24) || r.w < -(1 << 24)))
                break;
            r.copy = true;
            body.push_back(r);
            if (r.op == opRET) {
                if (depth == 0)
                    return true;
                break;
            }
            int pops, pushes;
            effect(r, pops, pushes);
            depth -= pops;
            if (depth < 0)
                break;
            depth += pushes;
            const std::uint32_t on = i + static_cast<std::uint32_t>(r.len);
            if (r.op == opJMP) {
                i = static_cast<std::uint32_t>(r.w);
                continue;
            }
            if (r.op == opJPC) {
                if (branches >= MaxBranches)
                    break;
                const std::size_t at = body.size();
                if (self(self, on, depth, branches + 1))
                    return true;
                body.resize(at);
                if (self(self, static_cast<std::uint32_t>(r.w), depth, branches + 1))
                    return true;
                break;
            }
            i = on;
        }
        body.resize(mark);
        return false;
    };
    return from(from, t, 0, 0);
}

void compileRegion(State& st, const std::uint8_t* m, std::uint32_t pc, std::int32_t d0, std::vector<std::uint32_t>& starts)
{
    asmjit::JitRuntime* rt = stubs().rt;
    std::vector<JI> ins;
    std::unordered_set<std::uint32_t> targets;
    std::uint32_t i = pc;
    while (ins.size() < MaxRegionInsns) {
        if (i >= st.end || st.owner[i] != 0)
            break;
        JI r;
        if (!decode(m, i, st.end, r))
            break;
        leaveForProbes(st, r);
        // A slot beyond what an address displacement holds is counted by
        // the threaded engine.
        if (st.slots && st.slots[i] >= (1 << 27))
            r.sup = false;
        if (r.sup && (r.op == opJMP || r.op == opJPC || r.op == opFOR || r.op == opFORDOWN || r.op == opCPJ))
            targets.insert(static_cast<std::uint32_t>(r.w));
        ins.push_back(r);
        i += static_cast<std::uint32_t>(r.len);
        // After an unconditional transfer, go on only into code a jump
        // already seen leads to.
        if ((r.op == opJMP || r.op == opRET || r.op == opRTS) && !targets.count(i))
            break;
    }
    if (ins.empty())
        return;
    // Short procedures the region calls are compiled into their callers.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inlined;
    {
        std::unordered_map<std::uint32_t, int> bodies;
        const std::size_t own = ins.size();
        for (std::size_t k = 0; k < own; ++k) {
            if (ins[k].op != opCAL || !ins[k].sup)
                continue;
            const std::uint32_t t = static_cast<std::uint32_t>(ins[k].w);
            auto f = bodies.find(t);
            if (f == bodies.end()) {
                std::vector<JI> body;
                int at = -1;
                if (inlineBody(st, m, t, body)) {
                    at = static_cast<int>(ins.size());
                    std::uint32_t lo = t, hi = t;
                    for (const JI& r : body) {
                        lo = std::min(lo, r.pc);
                        hi = std::max(hi, r.pc + static_cast<std::uint32_t>(r.len));
                    }
                    inlined.emplace_back(lo, hi);
                    ins.insert(ins.end(), body.begin(), body.end());
                }
                f = bodies.emplace(t, at).first;
            }
            ins[k].body = f->second;
        }
    }
    bool anySup = false;
    for (const JI& r : ins)
        anySup = anySup || r.sup;
    const std::uint32_t id = static_cast<std::uint32_t>(st.regions.size()) + 1;
    Region reg;
    reg.lo = pc;
    reg.hi = i;
    reg.inlined = std::move(inlined);
    if (anySup) {
        asmjit::CodeHolder code;
        code.init(rt->environment());
        Errors errors;
        code.setErrorHandler(&errors);
        // ATOV_JIT_LOG=FILE appends the generated code of every region to
        // FILE as assembly text (for working on this generator).
        static std::FILE* logFile = [] {
            const char* f = std::getenv("ATOV_JIT_LOG");
            return f && *f ? std::fopen(f, "a") : nullptr;
        }();
        asmjit::FileLogger logger(logFile);
        if (logFile) {
            std::fprintf(logFile, "; region at %u\n", pc);
            code.setLogger(&logger);
        }
        x::Assembler a(&code);
        std::vector<std::pair<std::uint32_t, Label>> entries;
        RegionCompiler rc(a, ins, st.end, st.slots, st.direct, d0);
        rc.run(entries);
        // Nothing below may fail once the code is installed.
        reg.starts.reserve(entries.size());
        starts.reserve(starts.size() + entries.size());
        st.regions.reserve(st.regions.size() + 1);
        void* fn = nullptr;
        if (errors.failed || rc.allocFailed || rt->add(&fn, &code) != asmjit::kErrorOk) {
            st.off = true;
            return;
        }
        reg.fn = fn;
        for (const auto& [at, label] : entries) {
            st.ntab[at] = static_cast<std::uint8_t*>(fn) + code.labelOffsetFromBase(label);
            reg.starts.push_back(at);
            starts.push_back(at);
        }
    }
    st.regions.reserve(st.regions.size() + 1);
    for (std::uint32_t k = pc; k < i; ++k)
        st.owner[k] = id;
    st.regions.push_back(std::move(reg));
}

} // namespace

void Compile(State& st, const std::uint8_t* m, std::uint32_t pc, std::int32_t d0, std::vector<std::uint32_t>& starts)
{
    if (Covered(st, pc))
        return;
    const std::size_t had = starts.size();
    try {
        compileRegion(st, m, pc, d0, starts);
    } catch (const std::exception&) {
        // Out of memory while compiling: the run goes on without more.
        starts.resize(had);
        st.off = true;
    }
}

namespace {

void dropRegion(State& st, std::uint32_t id, std::vector<std::uint32_t>& dropped)
{
    Region& r = st.regions[id - 1];
    for (std::uint32_t s : r.starts) {
        st.ntab[s] = nullptr;
        dropped.push_back(s);
    }
    for (std::uint32_t j = r.lo; j < r.hi; ++j)
        st.owner[j] = 0;
    if (r.fn)
        stubs().rt->release(r.fn);
    r = Region{};
}

} // namespace

void Invalidate(State& st, std::uint32_t lo, std::uint32_t hi, std::vector<std::uint32_t>& dropped)
{
    if (hi > st.end)
        hi = st.end;
    for (std::uint32_t k = lo; k < hi; ++k) {
        const std::uint32_t id = st.owner[k];
        if (id == 0)
            continue;
        dropRegion(st, id, dropped);
        if (++st.drops > MaxDrops)
            st.off = true;
    }
    // Regions that compiled a procedure of the range into their own code.
    for (std::size_t r = 0; r < st.regions.size(); ++r)
        for (const auto& [from, to] : st.regions[r].inlined)
            if (from < hi && to > lo) {
                dropRegion(st, static_cast<std::uint32_t>(r) + 1, dropped);
                if (++st.drops > MaxDrops)
                    st.off = true;
                break;
            }
}

void SetProbes(State& st, const std::uint8_t* probes, bool storesOut)
{
    st.probes = probes;
    st.storesOut = storesOut;
}

// A probe that changes is no code write: it does not count towards MaxDrops.
void DropAt(State& st, std::uint32_t pc, std::vector<std::uint32_t>& dropped)
{
    if (pc < st.end && st.owner.size() > pc && st.owner[pc] != 0)
        dropRegion(st, st.owner[pc], dropped);
    for (std::size_t r = 0; r < st.regions.size(); ++r)
        for (const auto& [from, to] : st.regions[r].inlined)
            if (from <= pc && pc < to) {
                dropRegion(st, static_cast<std::uint32_t>(r) + 1, dropped);
                break;
            }
}

void Prepare(State& st, Ctx& c)
{
    c.ntab = st.ntab.data();
    c.exit0 = stubs().exit0;
    c.exitRef = stubs().exitRef;
    c.exitCall = stubs().exitCall;
    c.msbStrings = &c.machine->UseMSBStrings;
    for (int i = 0; i < 4; ++i)
        st.direct[i] = c.direct[i];
}

int Run(Ctx& c, void* entry) { return reinterpret_cast<EnterFn>(stubs().enter)(&c, entry); }

} // namespace atov::jit
