/*
 * Executes loaded I2L code on a Machine. Step fetches the opcode at ProgCntr and dispatches it
 * through a switch generated from the instruction table; every opcode at or above opGLOB loads a
 * global word. Each routine pops its operands from the machine's word stack and pushes its
 * results. InterpretLoop repeats Step, yields to the event pump whenever the slice counter runs
 * out, and stops on an end or break instruction or when StopProgram is set. Run control lays out
 * the heap, pushes the first frame and waits through pauses in StartProgram, which finalizes
 * redirection, the library hooks and memory on every exit path.
 */
#include "runtime/Interpreter.h"

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "platform/Errors.h"
#include "platform/EventPump.h"
#include "runtime/I2LLoader.h"
#include "runtime/RunSupport.h"
#include "runtime/EngineCore.h"
#include "runtime/FastEngine.h"
#include "runtime/LineCounts.h"
#include "runtime/RuntimeHooks.h"
#include "isa/OpSemantics.h"
#include "isa/Opcodes.h"

namespace atov {


namespace {

// ------------------------------------------------------------ helpers

inline TI2LDataBlock& Prog(Machine& M) { return *M.Program; }

// 32-bit wrapping arithmetic, as the machine's words do.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return sem::Add(a, b); }
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return sem::Mul(a, b); }

// A target that fails the block's range check ends the run with FatalRunError; otherwise the next
// fetch starts there.
inline void JumpTo(Machine& M, std::int32_t addr)
{
    if (!Prog(M).RangeCheck(addr))
        throw FatalRunError("Jump Outside Program: " + std::to_string(addr));
    Prog(M).ProgCntr = addr;
}

// A level byte above 7 lies outside the display: an illegal instruction.
inline bool ValidLevel(Machine& M, int L)
{
    // Levels below StaticNest index Display. A higher one is reported through RunError, which can
    // return when the error is not trapped.
    if (L < StaticNest)
        return true;
    M.RunError("Illegal Opcode", ieOpcode);
    return false;
}

// Fetches a level byte and a word; false when the level is illegal (untrapped).
inline bool FetchLevelWord(Machine& M, int& L, std::int32_t& w)
{
    // Both the level byte and the word are consumed even when the level is rejected, so ProgCntr
    // still lands on the next instruction.
    L = Prog(M).GetProgramByte();
    w = Prog(M).GetProgramWord();
    return ValidLevel(M, L);
}

// Widening to 64 bits keeps a large index times the element size from wrapping in 32 bits; i =
// 0x40000000 with scale 8 gives 2^33.
inline std::int64_t SegOffset(std::int32_t i, int scale) { return std::int64_t{i} * scale; }

// Structure address: pop off, i, size (StructSize), base.
std::int32_t StructAddress(Machine& M, bool indirect)
{
    // Pops in the reverse of push order. Example: base 1000, size 12, i 2, off 4 gives 1004 + 24 =
    // 1028; when indirect, it gives the word stored at 1004 plus 24.
    std::int32_t off = M.Pop();
    std::int32_t i = M.Pop();
    std::int32_t size = M.Pop();
    M.StructSize = size;
    std::int32_t base = M.Pop();
    std::int32_t a = wrapAdd(base, off);
    if (indirect)
        a = Prog(M).GetDataWord(a);
    return wrapAdd(a, wrapMul(i, size));
}

inline void CheckFloat(Machine& M) { M.HandleFloatErrors(); }

// ------------------------------------------------------------ opcode routines

inline void GLOB(Machine& M)
{
    // Opcodes from opGLOB upward carry the global's byte offset in the opcode itself: opcode
    // opGLOB + 8 reads the word at Display[0] + 8.
    M.Push(Prog(M).GetDataWord(wrapAdd(M.Display[0], M.OpCode - opGLOB)));
}

inline void LODDO(Machine& M)
{
    int L;
    std::int32_t off;
    // Nothing is pushed when the level is rejected and RunError returns.
    if (FetchLevelWord(M, L, off))
        M.Push(Prog(M).GetDataWord(wrapAdd(M.Display[L], off)));
}

inline void LDXDO(Machine& M)
{
    // Byte index with no scaling, unlike DBXDO's 4 and TRXDO's 8.
    std::int32_t i = M.Pop();
    std::int32_t a = M.Pop();
    M.Push(Prog(M).GetDataByte(wrapAdd(a, i)));
}

inline void STODO(Machine& M)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(M, L, off))
        return;
    std::int32_t v = M.Pop();
    Prog(M).SetDataWord(wrapAdd(M.Display[L], off), v);
}

inline void STXDO(Machine& M)
{
    std::int32_t v = M.Pop();
    std::int32_t a = M.Pop();
    // Only the low 8 bits of v are stored.
    Prog(M).SetDataByte(a, static_cast<std::uint8_t>(v));
}

inline void CALDO(Machine& M)
{
    int L;
    std::int32_t addr;
    if (!FetchLevelWord(M, L, addr))
        return;
    // The level and the old Display[L] sit below the return address; RETDO pops them in reverse to
    // restore the display.
    M.Push(L);
    M.Push(M.Display[L]);
    M.PushSubCall(Prog(M).ProgCntr);
    // The callee's frame starts at the current heap top, and RETDO resets HeapPtr to this value,
    // freeing whatever the callee reserved.
    M.Display[L] = Prog(M).HeapPtr;
    JumpTo(M, addr);
}

inline void RETDO(Machine& M)
{
    std::int32_t ret = M.Pop();
    std::int32_t s = M.Pop();
    std::int32_t L = M.Pop();
    // A popped level outside the display cannot index it, so the display and the heap are left as
    // they are. The return jump still happens if RunError returns.
    if (L < 0 || L >= StaticNest) {
        M.RunError("Illegal Opcode", ieOpcode);
    } else {
        Prog(M).HeapPtr = M.Display[L];
        M.Display[L] = s;
    }
    JumpTo(M, ret);
}

inline void JMPDO(Machine& M) { JumpTo(M, Prog(M).GetProgramWord()); }

inline void JPCDO(Machine& M)
{
    std::int32_t addr = Prog(M).GetProgramWord();
    // Jumps when the condition is zero (false). The address word is read either way, so falling
    // through continues after it.
    if (M.Pop() == 0)
        JumpTo(M, addr);
}

inline void HPIDO(Machine& M) { M.ReserveMemory(Prog(M).GetProgramWord()); }

inline void ARGDO(Machine& M)
{
    // The operand byte counts argument bytes, and (b+1)/4 turns it into words: b = 3 gives 1 word,
    // b = 7 gives 2, b = 0 gives none.
    int b = Prog(M).GetProgramByte();
    int k = (b + 1) / 4;
    TI2LDataBlock& p = Prog(M);
    // The image grows to cover the words just above HeapPtr, but HeapPtr does not move. CALDO sets
    // Display[L] to HeapPtr, so these words become the start of the next callee frame.
    if (!p.ExpandMemory(std::int64_t{p.HeapPtr} + 4 * k)) {
        M.RunError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    // Filled from the last slot down because the last argument is on top of the stack.
    for (int j = k - 1; j >= 0; --j) {
        std::int32_t v = M.Pop();
        p.SetDataWord(std::int64_t{p.HeapPtr} + 4 * j, v);
    }
}

inline void IMMDO(Machine& M) { M.Push(Prog(M).GetProgramWord()); }

inline void CMLDO(Machine& M)
{
    int n = Prog(M).GetProgramByte();
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    // With no intrinsic hook installed, every CML is an invalid intrinsic.
    if (h.callIntrinsic)
        h.callIntrinsic(M, n);
    else
        M.RunError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
    // Clearing the status is slow, and only these three flags are ever read.
    if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW)) {
        M.CaptureFloatStatus();
        std::feclearexcept(FE_ALL_EXCEPT);
    }
}

// The two-word operations: the right operand is on top, the result replaces both.
template <auto Op>
[[gnu::always_inline]] inline void WordOp(Machine& M)
{
    const std::int32_t b = M.Pop();
    const std::int32_t a = M.Pop();
    M.Push(Op(a, b));
}

inline void ADDDO(Machine& M) { WordOp<sem::Add>(M); }

inline void SUBDO(Machine& M) { WordOp<sem::Sub>(M); }

inline void MULDO(Machine& M) { WordOp<sem::Mul>(M); }

inline void DIVDO(Machine& M)
{
    std::int32_t b = M.Pop();
    std::int32_t a = M.Pop();
    sem::TDivision d;
    if (!sem::Divide(a, b, d))
        M.RunError("Integer Div by Zero", ieIntDivision);
    // Kept for REMDO, which discards its operand and pushes this value.
    M.Remainder = d.Remainder;
    M.Push(d.Quotient);
}

inline void NEGDO(Machine& M) { M.Push(sem::Neg(M.Pop())); }

#define ATOV_COMPARE(NAME)                             \
    inline void NAME##DO(Machine& M)                   \
    {                                                  \
        std::int32_t b = M.Pop();                      \
        std::int32_t a = M.Pop();                      \
        M.PushBool(sem::Compare(op##NAME, a, b));      \
    }
// Each pops b and then a, and pushes sem::Compare of a against b as a boolean, so LT tests whether
// the deeper word is smaller.
ATOV_COMPARE(EQ)
ATOV_COMPARE(NE)
ATOV_COMPARE(GE)
ATOV_COMPARE(GT)
ATOV_COMPARE(LE)
ATOV_COMPARE(LT)
#undef ATOV_COMPARE

inline void FORDO(Machine& M)
{
    // Upward for-loop test. The control value c is popped and the limit stays on top. When c
    // exceeds the limit, the limit is popped too and control exits to addr. Example: c 11 with
    // limit 10 exits; c 10 continues with the limit still on the stack.
    std::int32_t addr = Prog(M).GetProgramWord();
    std::int32_t c = M.Pop();
    std::int32_t lim = M.StackOffset(0);
    if (lim < c) {
        M.Pop();
        JumpTo(M, addr);
    }
}

inline void StepVariable(Machine& M, std::int32_t delta)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(M, L, off))
        return;
    // The variable is updated in place and its new value pushed, wrapping at 32 bits: 2147483647 +
    // 1 gives -2147483648.
    std::int32_t a = wrapAdd(M.Display[L], off);
    std::int32_t v = wrapAdd(Prog(M).GetDataWord(a), delta);
    Prog(M).SetDataWord(a, v);
    M.Push(v);
}

inline void INPDO(Machine& M) { StepVariable(M, 1); }
inline void DECDO(Machine& M) { StepVariable(M, -1); }

inline void ORDO(Machine& M) { WordOp<[](std::int32_t a, std::int32_t b) { return a | b; }>(M); }

inline void ANDDO(Machine& M) { WordOp<[](std::int32_t a, std::int32_t b) { return a & b; }>(M); }

inline void NOTDO(Machine& M) { M.Push(~M.Pop()); }

inline void EORDO(Machine& M) { WordOp<[](std::int32_t a, std::int32_t b) { return a ^ b; }>(M); }

inline void DBADO(Machine& M) { WordOp<sem::WordElement>(M); }

// Value on top, address beneath it.
inline void STDDO(Machine& M)
{
    std::int32_t v = M.Pop();
    std::int32_t a = M.Pop();
    Prog(M).SetDataWord(a, v);
}

inline void DBXDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t a = M.Pop();
    // Word element: base 200, i 3 reads the word at 212.
    M.Push(Prog(M).GetDataWord(wrapAdd(a, wrapMul(i, 4))));
}

inline void ADRDO(Machine& M)
{
    int L;
    std::int32_t off;
    if (FetchLevelWord(M, L, off))
        M.Push(wrapAdd(M.Display[L], off));
}

inline void LDIDO(Machine& M) { M.Push(Prog(M).GetDataWord(M.Pop())); }

// The absolute data address comes from the code stream.
inline void LDADO(Machine& M) { M.Push(Prog(M).GetDataWord(Prog(M).GetProgramWord())); }

// The short immediate is one byte, sign-extended: 0xFF pushes -1.
inline void IMSDO(Machine& M) { M.Push(static_cast<std::int8_t>(Prog(M).GetProgramByte())); }

// The popped value is compared against the word left on top, and the jump is taken when they
// differ; the top word stays for the next comparison.
inline void CPJDO(Machine& M)
{
    std::int32_t addr = Prog(M).GetProgramWord();
    std::int32_t c = M.Pop();
    if (c != M.StackOffset(0))
        JumpTo(M, addr);
}

// Unlike CALDO, no level or display entry is saved, so RTSDO only pops the return address.
inline void JSRDO(Machine& M)
{
    std::int32_t addr = Prog(M).GetProgramWord();
    M.PushSubCall(Prog(M).ProgCntr);
    JumpTo(M, addr);
}

inline void RTSDO(Machine& M) { JumpTo(M, M.Pop()); }

// An empty stack stays empty instead of underflowing.
inline void DRPDO(Machine& M)
{
    if (M.StackPtr > 0)
        --M.StackPtr;
}

[[noreturn]] void CEXTDO(Machine& M)
{
    Prog(M).GetProgramWord();
    throw FatalRunError("External Code Not Supported");
}

// A real spans two words at a and a+4, pushed in that order so the word at a+4 ends on top; FSTODO
// pops them in reverse.
inline void FLODDO(Machine& M)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(M, L, off))
        return;
    std::int32_t a = wrapAdd(M.Display[L], off);
    M.Push(Prog(M).GetDataWord(a));
    M.Push(Prog(M).GetDataWord(wrapAdd(a, 4)));
}

inline void FSTODO(Machine& M)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(M, L, off))
        return;
    std::int32_t a = wrapAdd(M.Display[L], off);
    Prog(M).SetDataWord(wrapAdd(a, 4), M.Pop());
    Prog(M).SetDataWord(a, M.Pop());
}

// Pushed low then high, giving the same two-word layout that FLODDO produces.
inline void FIMMDO(Machine& M)
{
    std::int32_t lo = Prog(M).GetProgramWord();
    std::int32_t hi = Prog(M).GetProgramWord();
    M.Push(lo);
    M.Push(hi);
}

// The result goes through a volatile so the operation happens before the
// status is read.
#define ATOV_FARITH(NAME)                                \
    inline void NAME##DO(Machine& M)                     \
    {                                                    \
        double y = M.PopDouble();                        \
        double x = M.PopDouble();                        \
        volatile double r = sem::Arith(op##NAME, x, y);  \
        M.PushDouble(r);                                 \
        CheckFloat(M);                                   \
    }
// Each pops y and then x, so FSUB computes x - y with x the deeper operand. CheckFloat then lets
// HandleFloatErrors act on the status the operation raised.
ATOV_FARITH(FADD)
ATOV_FARITH(FSUB)
ATOV_FARITH(FMUL)
ATOV_FARITH(FDIV)
#undef ATOV_FARITH

inline void FNEGDO(Machine& M) { M.PushDouble(-M.PopDouble()); }

#define ATOV_FCOMPARE(NAME)                              \
    inline void NAME##DO(Machine& M)                     \
    {                                                    \
        double y = M.PopDouble();                        \
        double x = M.PopDouble();                        \
        M.PushBool(sem::CompareReal(op##NAME, x, y));    \
    }
// Same operand order as the arithmetic: x is the deeper real.
ATOV_FCOMPARE(FEQ)
ATOV_FCOMPARE(FNE)
ATOV_FCOMPARE(FGE)
ATOV_FCOMPARE(FGT)
ATOV_FCOMPARE(FLE)
ATOV_FCOMPARE(FLT)
#undef ATOV_FCOMPARE

inline void TRADO(Machine& M) { WordOp<sem::RealElement>(M); }

// Elements are 8 bytes apart, but only the word at the element's start is pushed.
inline void TRXDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t a = M.Pop();
    M.Push(Prog(M).GetDataWord(wrapAdd(a, wrapMul(i, 8))));
}

inline void TRIDO(Machine& M)
{
    // Pops the index, then a word it discards, then the base; the real at base + 8*i is pushed.
    std::int32_t i = M.Pop();
    M.Pop();
    std::int32_t a = M.Pop();
    M.PushDouble(Prog(M).GetDataDouble(wrapAdd(a, wrapMul(i, 8))));
}

inline void STTDO(Machine& M)
{
    double x = M.PopDouble();
    std::int32_t a = M.Pop();
    Prog(M).SetDataDouble(a, x);
}

inline void MARKDO(Machine& M)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(M, L, off))
        return;
    M.Push(wrapAdd(M.Display[L], off));
    M.Push(0);
}

inline void ASRDO(Machine& M) { WordOp<sem::Asr>(M); }

inline void LSLDO(Machine& M) { WordOp<sem::Lsl>(M); }

inline void LSRDO(Machine& M) { WordOp<sem::Lsr>(M); }

// Segment access: s selects a segment of M.Mem and i is an element index scaled to bytes. memcpy
// reads through SegPtr's byte pointer with no alignment requirement.
inline void LDSIDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    std::int32_t v;
    std::memcpy(&v, M.Mem.SegPtr(s, SegOffset(i, 4), 4), 4);
    M.Push(v);
}

inline void LDSBDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    // A byte index is used unscaled.
    M.Push(*M.Mem.SegPtr(s, i, 1));
}

inline void LDSRDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    double d;
    std::memcpy(&d, M.Mem.SegPtr(s, SegOffset(i, 8), 8), 8);
    M.PushDouble(d);
}

inline void STSIDO(Machine& M)
{
    std::int32_t v = M.Pop();
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    std::memcpy(M.Mem.SegPtr(s, SegOffset(i, 4), 4), &v, 4);
}

inline void STSBDO(Machine& M)
{
    std::int32_t v = M.Pop();
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    *M.Mem.SegPtr(s, i, 1) = static_cast<std::uint8_t>(v);
}

inline void STSRDO(Machine& M)
{
    double x = M.PopDouble();
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    std::memcpy(M.Mem.SegPtr(s, SegOffset(i, 8), 8), &x, 8);
}

inline void LSHORTDO(Machine& M)
{
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    float f;
    std::memcpy(&f, M.Mem.SegPtr(s, SegOffset(i, 4), 4), 4);
    // A 4-byte float element is widened to a real when loaded.
    M.PushDouble(static_cast<double>(f));
}

inline void SSHORTDO(Machine& M)
{
    double x = M.PopDouble();
    std::int32_t i = M.Pop();
    std::int32_t s = M.Pop();
    // The volatile makes the narrowing happen here, before the status is captured and cleared.
    volatile float f = static_cast<float>(x);
    float g = f;
    std::memcpy(M.Mem.SegPtr(s, SegOffset(i, 4), 4), &g, 4);
    // An unchecked narrowing must not leave a status flag for the next check.
    M.CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
}

void MKARRAYDO(Machine& M)
{
    // Stack, from the top: base (where the outermost pointer goes), element size, dimension count
    // k, then the k sizes with the first dimension deepest.
    std::int32_t base = M.Pop();
    std::int32_t size = M.Pop();
    std::int32_t k = M.Pop();
    M.DimCnt = k;
    // There are too few words for k dimensions: this is an underflow, and if StackUnderflow
    // returns, the stack is emptied.
    if (k > M.StackPtr) {
        M.StackUnderflow();
        M.StackPtr = 0;
        return;
    }
    // A count of zero or less builds nothing; the three header words are already gone.
    if (k <= 0)
        return;
    std::vector<std::int32_t> dims(static_cast<std::size_t>(k));
    for (std::int32_t d = k - 1; d >= 0; --d)
        dims[static_cast<std::size_t>(d)] = M.Pop();
    if (size <= 0) {
        M.RunError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    TI2LDataBlock& p = Prog(M);
    // Inner levels hold pointers. With size 1 (bytes) the pointers are still 4 bytes apart;
    // otherwise slots are size apart, matching what build reserves.
    const std::int64_t stride = size == 1 ? 4 : size;
    struct Frame {
        std::int64_t P, n, j;
    };
    // An explicit stack replaces recursion, with one frame for each non-last level whose pointer
    // slots are still being filled.
    std::vector<Frame> frames;
    // Builds one (sub-)array at `level` whose pointer goes to `place`; false
    // when a reservation failed (untrapped): the build stops there.
    auto build = [&](std::int64_t place, std::size_t level) -> bool {
        // Each sub-array starts at the heap top, and that address is written into the parent slot
        // before the space is reserved.
        std::int32_t P = p.HeapPtr;
        p.SetDataWord(place, P);
        std::int64_t n = dims[level];
        bool last = level + 1 == dims.size();
        std::int64_t bytes = (size == 1 && !last) ? n * 4 : n * size;
        if (!M.ReserveMemory(bytes))
            return false;
        if (!last && n > 0)
            frames.push_back(Frame{P, n, 0});
        return true;
    };
    // Example: dims {2,3}, size 4, heap at H. The top array takes H..H+7 and its address goes to
    // base. The two rows take H+8 and H+20, with their addresses written to H and H+4: 32 bytes in
    // all.
    if (!build(base, 0))
        return;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.j >= f.n) {
            frames.pop_back();
            continue;
        }
        // f is used only before build runs, because build's push_back can reallocate frames and
        // invalidate it. frames.size() is the next level's depth.
        std::int64_t place = f.P + stride * f.j++;
        if (!build(place, frames.size()))
            return;
    }
}

// Mirror of FORDO: exits when the control value falls below the limit, for example c 0 with limit
// 1.
inline void FORDOWNDO(Machine& M)
{
    std::int32_t addr = Prog(M).GetProgramWord();
    std::int32_t c = M.Pop();
    std::int32_t lim = M.StackOffset(0);
    if (c < lim) {
        M.Pop();
        JumpTo(M, addr);
    }
}

inline void ABSDO(Machine& M)
{
    std::int32_t a = M.Pop();
    M.Push(sem::Abs(a));
}

// The top word is replaced by the remainder saved by the last DIV.
inline void REMDO(Machine& M)
{
    M.Pop();
    M.Push(M.Remainder);
}

inline void SWAPDO(Machine& M)
{
    M.Push(sem::SwapBytes(M.Pop()));
}

inline void EXTDO(Machine& M) { M.Push(sem::ExtendByte(M.Pop())); }

inline void SQRTDO(Machine& M)
{
    M.Push(sem::IntSqrt(M.Pop()));
}

inline void SQRDO(Machine& M)
{
    M.Push(sem::Sqr(M.Pop()));
}

inline void FIXDO(Machine& M)
{
    M.Push(sem::Fix(M.PopDouble()));
}

inline void FLOATDO(Machine& M) { M.PushDouble(sem::Float(M.Pop())); }
inline void FABSDO(Machine& M) { M.PushDouble(std::fabs(M.PopDouble())); }
inline void FSQRTDO(Machine& M) { M.PushDouble(std::sqrt(M.PopDouble())); }

inline void FSQRDO(Machine& M)
{
    double x = M.PopDouble();
    volatile double r = x * x;
    M.PushDouble(r);
    // Unchecked: clear what it flagged so the next checked operation sees only its own.
    M.CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
}

// InitializeRunState turns UseMSBStrings on at every start; this instruction can switch it off.
inline void STRMODDO(Machine& M) { M.UseMSBStrings = Prog(M).GetProgramByte() != 0; }

inline void LSXDO(Machine& M)
{
    std::int32_t n = M.Pop();
    std::int32_t off = M.Pop();
    std::int32_t i = M.Pop();
    std::int32_t size = M.Pop();
    std::int32_t base = M.Pop();
    // Example: base 500, off 8, i 2, size 16 gives 540. With n 8, the words at 540 and 544 are
    // pushed; n is truncated to whole words.
    std::int32_t a = wrapAdd(wrapAdd(base, off), wrapMul(i, size));
    for (std::int32_t j = 0; j < n / 4; ++j)
        M.Push(Prog(M).GetDataWord(std::int64_t{a} + 4 * std::int64_t{j}));
}

inline void LIRSDO(Machine& M)
{
    // A non-zero byte makes StructAddress read the pointer at base+off before indexing.
    bool ind = Prog(M).GetProgramByte() != 0;
    M.PushDouble(Prog(M).GetDataDouble(StructAddress(M, ind)));
}

inline void LIISDO(Machine& M)
{
    bool ind = Prog(M).GetProgramByte() != 0;
    M.Push(Prog(M).GetDataWord(StructAddress(M, ind)));
}

// Always indirect, unlike LIRS and LIIS, which take a flag byte.
inline void LIBSDO(Machine& M) { M.Push(Prog(M).GetDataByte(StructAddress(M, true))); }

inline void SIRSDO(Machine& M)
{
    // The address lies beneath the real being stored.
    double x = M.PopDouble();
    Prog(M).SetDataDouble(M.Pop(), x);
}

inline void SIISDO(Machine& M)
{
    std::int32_t v = M.Pop();
    Prog(M).SetDataWord(M.Pop(), v);
}

inline void SIBSDO(Machine& M)
{
    std::int32_t v = M.Pop();
    Prog(M).SetDataByte(M.Pop(), static_cast<std::uint8_t>(v));
}

// The k words on top of the stack (w1 deepest), or false after a stack
// underflow (untrapped: the stack is emptied).
inline bool TakeWords(Machine& M, std::int64_t k, std::int64_t below)
{
    // below counts extra words required under the k, such as SSXDO's address word.
    if (k + below > M.StackPtr) {
        M.StackUnderflow();
        M.StackPtr = 0;
        return false;
    }
    return true;
}

inline void SSXDO(Machine& M)
{
    std::int32_t n = M.Pop();
    std::int64_t k = n > 0 ? n / 4 : 0;
    if (!TakeWords(M, k, 1))
        return;
    // The deepest of the k words goes to the lowest address: for n 8, the words at first and
    // first+1 go to a and a+4.
    std::int64_t first = M.StackPtr - k;
    std::int32_t a = M.Stack[static_cast<std::size_t>(first - 1)].Item;
    TI2LDataBlock& p = Prog(M);
    for (std::int64_t j = 0; j < k; ++j)
        p.SetDataWord(std::int64_t{a} + 4 * j, M.Stack[static_cast<std::size_t>(first + j)].Item);
    // Drops the stored words and the address beneath them.
    M.StackPtr = static_cast<std::int32_t>(first - 1);
}

inline void PISADO(Machine& M) { M.Push(StructAddress(M, false)); }

inline void PINSDO(Machine& M)
{
    std::int32_t c = M.Pop();
    std::int32_t b = M.Pop();
    std::int32_t a = M.Pop();
    // Example: a 100, b 3, c 4 reads the word at 112.
    M.Push(Prog(M).GetDataWord(wrapAdd(a, wrapMul(b, c))));
}

inline void SSHPDO(Machine& M)
{
    std::int32_t n = M.Pop();
    std::int64_t k = n > 0 ? n / 4 : 0;
    if (!TakeWords(M, k, 0))
        return;
    TI2LDataBlock& p = Prog(M);
    std::int64_t first = M.StackPtr - k;
    // The words are dropped first but read from Stack afterwards, since lowering StackPtr does not
    // erase them.
    M.StackPtr = static_cast<std::int32_t>(first);
    // The first global word records where the copied words start.
    p.SetDataWord(M.Display[0], p.HeapPtr);
    // Stores above HeapPtr without reserving: grow the image to cover them first.
    if (!p.ExpandMemory(std::int64_t{p.HeapPtr} + 4 * k)) {
        M.RunError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    for (std::int64_t j = 0; j < k; ++j)
        p.SetDataWord(std::int64_t{p.HeapPtr} + 4 * j, M.Stack[static_cast<std::size_t>(first + j)].Item);
}

inline void PIIADO(Machine& M) { M.Push(StructAddress(M, true)); }

inline void OPERR(Machine& M) { M.RunError("Illegal Opcode", ieOpcode); }

// Runs `f`, remembering the first exception in `first` instead of throwing.
template <class F>
void Guarded(std::exception_ptr& first, F&& f)
{
    try {
        f();
    } catch (...) {
        // Only the first failure is kept, so every later cleanup step still runs and the earliest
        // cause is what gets reported.
        if (!first)
            first = std::current_exception();
    }
}

} // namespace

// ------------------------------------------------------------ the loop

void TimeSliceYield(Machine& M)
{
    // Runs between slices. It flushes redirected output and processes events; a stop request or a
    // closing application ends the run and cancels any pause.
    LineCountsSliced(M);
    FlushRedirection(M);
    EventPump& pump = currentPump();
    pump.processEvents();
    if (pump.stopRequested() || pump.applicationClosing()) {
        M.StopProgram = true;
        M.PauseFlag = false;
    }
    // Floating-point status is cleared before execution resumes.
    ClearFloatingPoint();
}


namespace {

[[gnu::always_inline]] inline int Step(Machine& M, TI2LDataBlock& p)
{
    // LastPC records where this instruction began, before its operand fetches move ProgCntr.
    M.LastPC = p.ProgCntr;
    M.OpCode = p.GetOpcode();
    // ProgCntr passes the opcode before the routine runs, so operand fetches and the return
    // addresses saved by CALDO and JSRDO follow from there.
    ++p.ProgCntr;
    if (M.OpCode >= opGLOB) {
        GLOB(M);
    } else {
        switch (M.OpCode) {
// Every instruction of the table runs its NAMEDO routine; the end and the
// break byte leave the loop.
#define ATOV_STEP_flNext(name) case op##name: name##DO(M); break;
#define ATOV_STEP_flJump ATOV_STEP_flNext
#define ATOV_STEP_flBranch ATOV_STEP_flNext
#define ATOV_STEP_flCall ATOV_STEP_flNext
#define ATOV_STEP_flReturn ATOV_STEP_flNext
#define ATOV_STEP_flIntrinsic ATOV_STEP_flNext
#define ATOV_STEP_flTrap ATOV_STEP_flNext
// End and break return before the increment, so they are not counted in LoopCount.
#define ATOV_STEP_flEnd(name) case op##name: return StepEnd;
#define ATOV_STEP_flBreak(name) case op##name: return StepBreak;
// Each table row expands according to its flow kind; every kind except end and break calls the
// routine named after the opcode.
#define ATOV_STEP_ROW(num, name, kind, f1, f2, len, pops, pushes, access, flow, threaded, native) \
    ATOV_STEP_##flow(name)
        ATOV_INSTRUCTIONS(ATOV_STEP_ROW)
#undef ATOV_STEP_ROW
        default: OPERR(M); break;
        }
    }
    ++M.LoopCount;
    return StepOn;
}

} // namespace

int ReferenceStep(Machine& M) { return Step(M, *M.Program); }

namespace {

// One instruction for an observer or a single step, keeping the
// floating-point flags it raises for LastFloatFlags.
[[gnu::noinline]] int ObservedStep(Machine& M, TI2LDataBlock& p)
{
    struct CaptureOff {
        Machine& M;
        // The guard turns capture off even if the instruction throws.
        ~CaptureOff() { M.FloatFlagCapture = false; }
    } off{M};
    M.CapturedFloatFlags = 0;
    M.FloatFlagCapture = true;
    const int r = Step(M, p);
    // Flags still set after the instruction are merged with those captured during it.
    M.CapturedFloatFlags |= TakeFloatStatus();
    return r;
}

} // namespace

int CapturingReferenceStep(Machine& M)
{
    TakeFloatStatus(); // nothing left over counts for the instruction
    return ObservedStep(M, *M.Program);
}

bool InterpretLoop(Machine& M, bool OneStep)
{
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    ClearFloatingPoint();
    M.CapturedFloatFlags = 0;
    if (OneStep || M.Observer)
        TakeFloatStatus(); // nothing left over counts for the first instruction
    // A single step sets StopProgram first, so the loop returns false after one ordinary
    // instruction. The result is true only for a break.
    M.StopProgram = OneStep;
    TI2LDataBlock& p = *M.Program;
    for (;;) {
        int r;
        if (M.Observer || OneStep) [[unlikely]] {
            if (M.Observer)
                M.Observer->beforeInstruction(p.ProgCntr);
            r = ObservedStep(M, p);
        } else {
            r = Step(M, p);
        }
        if (r != StepOn)
            return r == StepBreak;
        // SliceLeft counts instructions until the next yield; a TimeSlice of 0 yields after every
        // instruction.
        if (--M.SliceLeft == 0) {
            M.SliceLeft = M.TimeSlice ? M.TimeSlice : 1;
            TimeSliceYield(M);
        }
        if (M.StopProgram)
            return false;
    }
}

// ------------------------------------------------------------ run control

namespace {

// The steps shared by a run start and a restart from inside the program.
void InitializeRunState(Machine& M, TConsoleWindow* Console)
{
    if (!M.Program)
        throw FatalRunError("No Program Loaded");
    TI2LDataBlock& p = *M.Program;
    M.UseMSBStrings = true;
    GlobalInitialize(M, Console);
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.initializeLibrary)
        h.initializeLibrary(M, Console);
    if (h.initializeDevices)
        h.initializeDevices(M);
    p.ProgCntr = 0;
    M.StackPtr = 0;
    p.HeapPtr = p.HeapLow;
    M.Traps = 0x7FFF;
    M.Display.fill(0);
    M.Display[0] = p.HeapPtr;
    // These three words mirror what CALDO pushes (level, old display, return), so a return at the
    // outermost level goes to address 0 with level 0.
    M.Push(0);
    M.Push(M.Display[0]);
    M.Push(0);
    // Execution starts at 1, the base address the loader sets.
    p.ProgCntr = 1;
    M.SliceLeft = M.TimeSlice ? M.TimeSlice : 1;
    M.CapturedFloatFlags = 0;
}

} // namespace

void InitializeInterpreter(Machine& M, TConsoleWindow* Console)
{
    InitializeRunState(M, Console);
    InitalizeRedirection(M);
}

void RestartInterpreter(Machine& M, TConsoleWindow* Console)
{
    InitializeRunState(M, Console);
    ResetRedirection(M);
}

void FinalizeInterpreter(Machine& M)
{
    std::exception_ptr first;
    // Redirection and the library are each finalized even if the other throws, and the first error
    // is rethrown only after memory is released.
    Guarded(first, [&] { FinalizeRedirection(M); });
    Guarded(first, [&] {
        const RuntimeLibraryHooks& h = runtimeLibraryHooks();
        if (h.finalizeLibrary)
            h.finalizeLibrary(M);
    });
    DiscardTranslation(M);
    if (M.Program) {
        M.Program->ReleaseMemory();
        M.Program->ProgData.Loaded = false; // a new run needs a new load
    }
    M.Mem.Clear();
    if (first)
        std::rethrow_exception(first);
}

void SetProgramCode(Machine& M, TI2LDataBlock& Block)
{
    if (!Block.ProgData.Loaded)
        throw FatalRunError("No Program Loaded");
    M.Program = &Block;
    // A translation left from an earlier program is discarded before the heap is laid out.
    DiscardTranslation(M);
    Block.InitializeHeap(32767, 2147483647, 1024);
}

void StartProgram(Machine& M, TConsoleWindow* Console)
{
    try {
        InitializeInterpreter(M, Console);
        M.PauseFlag = false;
        EventPump& pump = currentPump();
        for (;;) {
            // A pause leaves either engine's loop; the engine choice is tested again on every
            // resume.
            if (M.FastEngineSelected())
                FastInterpretLoop(M);
            else
                InterpretLoop(M, false);
            if (!M.PauseFlag)
                break;
            // StopProgram is cleared so a stop requested during the pause can be detected.
            M.StopProgram = false;
            bool stop = false;
            while (M.PauseFlag) {
                pump.processEvents();
                if (M.StopProgram || pump.stopRequested() || pump.applicationClosing()) {
                    stop = true;
                    break;
                }
                // Polls events about once a millisecond until the pause ends or a stop arrives.
                if (M.PauseFlag)
                    pump.sleepMs(1);
            }
            if (stop)
                break;
        }
    } catch (const StopRequest&) {
        // A StopRequest is a normal end: the run is finalized and nothing is rethrown.
        FinalizeInterpreter(M);
        return;
    } catch (...) {
        // The run's own error is what the caller sees.
        try {
            FinalizeInterpreter(M);
        } catch (...) {
        }
        throw;
    }
    FinalizeInterpreter(M);
}

void Interpreter(Machine& M, TI2LDataBlock& Code, TConsoleWindow* Console)
{
    SetProgramCode(M, Code);
    StartProgram(M, Console);
}

namespace {
// Runs what was just loaded into the machine's store.
void runLoaded(Machine& M, TConsoleWindow* Console)
{
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.resetConsoleView)
        h.resetConsoleView(M, Console);
    Interpreter(M, M.Store, Console);
}
} // namespace

void RunProgram(Machine& M, std::string_view Source, TConsoleWindow* Console)
{
    // Nothing runs for an empty source; the code is loaded into the machine's own Store.
    if (LoadI2LCode(M, Source, M.Store.ProgData))
        runLoaded(M, Console);
}

void RunProgram(Machine& M, const ProgramImage& Image, TConsoleWindow* Console)
{
    if (LoadImage(M, Image, M.Store.ProgData))
        runLoaded(M, Console);
}

void Machine::Stop()
{
    StopProgram = true;
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    // abortConsoleWaits lets console waits end, so the flag is seen even while the program waits
    // there.
    if (h.abortConsoleWaits)
        h.abortConsoleWaits(*this);
}

void KillProgram(Machine& M) { M.Stop(); }

} // namespace atov
