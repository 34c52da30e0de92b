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
#include "runtime/RuntimeHooks.h"
#include "isa/OpSemantics.h"
#include "isa/Opcodes.h"

namespace atov {

std::array<std::int32_t, StaticNest> DisplayVector{};
std::int32_t LastPC = 0;
std::uint8_t OpCode = 0;
bool StopProgram = false;
bool PauseFlag = false;
std::uint32_t LoopCount = 0;
std::int32_t DimCnt = 0;
std::int32_t StructSize = 0;
std::uint32_t TimeSlice = 1000000;
TEngine EngineChoice = TEngine::Fast;

namespace {
ExecutionObserver* gObserver = nullptr;
} // namespace

void AttachObserver(ExecutionObserver* Observer) { gObserver = Observer; }
ExecutionObserver* AttachedObserver() { return gObserver; }
std::uint16_t LastFloatFlags() { return CapturedFloatFlags; }
bool FastEngineSelected() { return !gObserver && EngineChoice != TEngine::Reference; }

std::uint32_t SliceLeft = 1000000;

namespace {

// ------------------------------------------------------------ helpers

inline TI2LDataBlock& Prog() { return *I2LProgram; }

// 32-bit wrapping arithmetic, as the machine's words do.
inline std::int32_t wrapAdd(std::int32_t a, std::int32_t b) { return sem::Add(a, b); }
inline std::int32_t wrapSub(std::int32_t a, std::int32_t b) { return sem::Sub(a, b); }
inline std::int32_t wrapMul(std::int32_t a, std::int32_t b) { return sem::Mul(a, b); }

inline void JumpTo(std::int32_t addr)
{
    if (!Prog().RangeCheck(addr))
        throw FatalRunError("Jump Outside Program: " + std::to_string(addr));
    Prog().ProgCntr = addr;
}

// A level byte above 7 lies outside the display: an illegal instruction.
inline bool ValidLevel(int L)
{
    if (L < StaticNest)
        return true;
    HandleI2LError("Illegal Opcode", ieOpcode);
    return false;
}

// Fetches a level byte and a word; false when the level is illegal (untrapped).
inline bool FetchLevelWord(int& L, std::int32_t& w)
{
    L = Prog().GetProgramByte();
    w = Prog().GetProgramWord();
    return ValidLevel(L);
}

inline std::int64_t SegOffset(std::int32_t i, int scale) { return std::int64_t{i} * scale; }

// Structure address: pop off, i, size (StructSize), base.
std::int32_t StructAddress(bool indirect)
{
    std::int32_t off = PopStack();
    std::int32_t i = PopStack();
    std::int32_t size = PopStack();
    StructSize = size;
    std::int32_t base = PopStack();
    std::int32_t a = wrapAdd(base, off);
    if (indirect)
        a = Prog().GetDataWord(a);
    return wrapAdd(a, wrapMul(i, size));
}

inline void CheckFloat() { HandleFloatErrors(); }

// ------------------------------------------------------------ opcode routines

inline void GLOB()
{
    PushStack(Prog().GetDataWord(wrapAdd(DisplayVector[0], OpCode - opGLOB)));
}

inline void LODDO()
{
    int L;
    std::int32_t off;
    if (FetchLevelWord(L, off))
        PushStack(Prog().GetDataWord(wrapAdd(DisplayVector[L], off)));
}

inline void LDXDO()
{
    std::int32_t i = PopStack();
    std::int32_t a = PopStack();
    PushStack(Prog().GetDataByte(wrapAdd(a, i)));
}

inline void STODO()
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(L, off))
        return;
    std::int32_t v = PopStack();
    Prog().SetDataWord(wrapAdd(DisplayVector[L], off), v);
}

inline void STXDO()
{
    std::int32_t v = PopStack();
    std::int32_t a = PopStack();
    Prog().SetDataByte(a, static_cast<std::uint8_t>(v));
}

inline void CALDO()
{
    int L;
    std::int32_t addr;
    if (!FetchLevelWord(L, addr))
        return;
    PushStack(L);
    PushStack(DisplayVector[L]);
    PushSubCall(Prog().ProgCntr);
    DisplayVector[L] = Prog().HeapPtr;
    JumpTo(addr);
}

inline void RETDO()
{
    std::int32_t ret = PopStack();
    std::int32_t s = PopStack();
    std::int32_t L = PopStack();
    if (L < 0 || L >= StaticNest) {
        HandleI2LError("Illegal Opcode", ieOpcode);
    } else {
        Prog().HeapPtr = DisplayVector[L];
        DisplayVector[L] = s;
    }
    JumpTo(ret);
}

inline void JMPDO() { JumpTo(Prog().GetProgramWord()); }

inline void JPCDO()
{
    std::int32_t addr = Prog().GetProgramWord();
    if (PopStack() == 0)
        JumpTo(addr);
}

inline void HPIDO() { ReserveMemory(Prog().GetProgramWord()); }

inline void ARGDO()
{
    int b = Prog().GetProgramByte();
    int k = (b + 1) / 4;
    TI2LDataBlock& p = Prog();
    if (!p.ExpandMemory(std::int64_t{p.HeapPtr} + 4 * k)) {
        HandleI2LError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    for (int j = k - 1; j >= 0; --j) {
        std::int32_t v = PopStack();
        p.SetDataWord(std::int64_t{p.HeapPtr} + 4 * j, v);
    }
}

inline void IMMDO() { PushStack(Prog().GetProgramWord()); }

inline void CMLDO()
{
    int n = Prog().GetProgramByte();
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.callIntrinsic)
        h.callIntrinsic(n);
    else
        HandleI2LError("Invalid Intrinsic: " + std::to_string(n), ieIntrinsic);
    // Clearing the status is slow, and only these three flags are ever read.
    if (std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW)) {
        CaptureFloatStatus();
        std::feclearexcept(FE_ALL_EXCEPT);
    }
}

inline void ADDDO()
{
    std::int32_t b = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Add(a, b));
}

inline void SUBDO()
{
    std::int32_t b = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Sub(a, b));
}

inline void MULDO()
{
    std::int32_t b = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Mul(a, b));
}

inline void DIVDO()
{
    std::int32_t b = PopStack();
    std::int32_t a = PopStack();
    sem::TDivision d;
    if (!sem::Divide(a, b, d))
        HandleI2LError("Integer Div by Zero", ieIntDivision);
    Remainder = d.Remainder;
    PushStack(d.Quotient);
}

inline void NEGDO() { PushStack(sem::Neg(PopStack())); }

#define ATOV_COMPARE(NAME)                           \
    inline void NAME##DO()                           \
    {                                                \
        std::int32_t b = PopStack();                 \
        std::int32_t a = PopStack();                 \
        PushTOVBoolean(sem::Compare(op##NAME, a, b)); \
    }
ATOV_COMPARE(EQ)
ATOV_COMPARE(NE)
ATOV_COMPARE(GE)
ATOV_COMPARE(GT)
ATOV_COMPARE(LE)
ATOV_COMPARE(LT)
#undef ATOV_COMPARE

inline void FORDO()
{
    std::int32_t addr = Prog().GetProgramWord();
    std::int32_t c = PopStack();
    std::int32_t lim = GetStackOffset(0);
    if (lim < c) {
        PopStack();
        JumpTo(addr);
    }
}

inline void StepVariable(std::int32_t delta)
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(L, off))
        return;
    std::int32_t a = wrapAdd(DisplayVector[L], off);
    std::int32_t v = wrapAdd(Prog().GetDataWord(a), delta);
    Prog().SetDataWord(a, v);
    PushStack(v);
}

inline void INPDO() { StepVariable(1); }
inline void DECDO() { StepVariable(-1); }

inline void ORDO()
{
    std::int32_t b = PopStack();
    PushStack(PopStack() | b);
}

inline void ANDDO()
{
    std::int32_t b = PopStack();
    PushStack(PopStack() & b);
}

inline void NOTDO() { PushStack(~PopStack()); }

inline void EORDO()
{
    std::int32_t b = PopStack();
    PushStack(PopStack() ^ b);
}

inline void DBADO()
{
    std::int32_t i = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::WordElement(a, i));
}

inline void STDDO()
{
    std::int32_t v = PopStack();
    std::int32_t a = PopStack();
    Prog().SetDataWord(a, v);
}

inline void DBXDO()
{
    std::int32_t i = PopStack();
    std::int32_t a = PopStack();
    PushStack(Prog().GetDataWord(wrapAdd(a, wrapMul(i, 4))));
}

inline void ADRDO()
{
    int L;
    std::int32_t off;
    if (FetchLevelWord(L, off))
        PushStack(wrapAdd(DisplayVector[L], off));
}

inline void LDIDO() { PushStack(Prog().GetDataWord(PopStack())); }

inline void LDADO() { PushStack(Prog().GetDataWord(Prog().GetProgramWord())); }

inline void IMSDO() { PushStack(static_cast<std::int8_t>(Prog().GetProgramByte())); }

inline void CPJDO()
{
    std::int32_t addr = Prog().GetProgramWord();
    std::int32_t c = PopStack();
    if (c != GetStackOffset(0))
        JumpTo(addr);
}

inline void JSRDO()
{
    std::int32_t addr = Prog().GetProgramWord();
    PushSubCall(Prog().ProgCntr);
    JumpTo(addr);
}

inline void RTSDO() { JumpTo(PopStack()); }

inline void DRPDO()
{
    if (StackPtr > 0)
        --StackPtr;
}

[[noreturn]] void CEXTDO()
{
    Prog().GetProgramWord();
    throw FatalRunError("External Code Not Supported");
}

inline void FLODDO()
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(L, off))
        return;
    std::int32_t a = wrapAdd(DisplayVector[L], off);
    PushStack(Prog().GetDataWord(a));
    PushStack(Prog().GetDataWord(wrapAdd(a, 4)));
}

inline void FSTODO()
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(L, off))
        return;
    std::int32_t a = wrapAdd(DisplayVector[L], off);
    Prog().SetDataWord(wrapAdd(a, 4), PopStack());
    Prog().SetDataWord(a, PopStack());
}

inline void FIMMDO()
{
    std::int32_t lo = Prog().GetProgramWord();
    std::int32_t hi = Prog().GetProgramWord();
    PushStack(lo);
    PushStack(hi);
}

// The result goes through a volatile so the operation happens before the
// status is read.
#define ATOV_FARITH(NAME)                            \
    inline void NAME##DO()                           \
    {                                                \
        double y = PopDouble();                      \
        double x = PopDouble();                      \
        volatile double r = sem::Arith(op##NAME, x, y); \
        PushDouble(r);                               \
        CheckFloat();                                \
    }
ATOV_FARITH(FADD)
ATOV_FARITH(FSUB)
ATOV_FARITH(FMUL)
ATOV_FARITH(FDIV)
#undef ATOV_FARITH

inline void FNEGDO() { PushDouble(-PopDouble()); }

#define ATOV_FCOMPARE(NAME)                              \
    inline void NAME##DO()                               \
    {                                                    \
        double y = PopDouble();                          \
        double x = PopDouble();                          \
        PushTOVBoolean(sem::CompareReal(op##NAME, x, y)); \
    }
ATOV_FCOMPARE(FEQ)
ATOV_FCOMPARE(FNE)
ATOV_FCOMPARE(FGE)
ATOV_FCOMPARE(FGT)
ATOV_FCOMPARE(FLE)
ATOV_FCOMPARE(FLT)
#undef ATOV_FCOMPARE

inline void TRADO()
{
    std::int32_t i = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::RealElement(a, i));
}

inline void TRXDO()
{
    std::int32_t i = PopStack();
    std::int32_t a = PopStack();
    PushStack(Prog().GetDataWord(wrapAdd(a, wrapMul(i, 8))));
}

inline void TRIDO()
{
    std::int32_t i = PopStack();
    PopStack();
    std::int32_t a = PopStack();
    PushDouble(Prog().GetDataDouble(wrapAdd(a, wrapMul(i, 8))));
}

inline void STTDO()
{
    double x = PopDouble();
    std::int32_t a = PopStack();
    Prog().SetDataDouble(a, x);
}

inline void MARKDO()
{
    int L;
    std::int32_t off;
    if (!FetchLevelWord(L, off))
        return;
    PushStack(wrapAdd(DisplayVector[L], off));
    PushStack(0);
}

inline void ASRDO()
{
    std::int32_t n = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Asr(a, n));
}

inline void LSLDO()
{
    std::int32_t n = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Lsl(a, n));
}

inline void LSRDO()
{
    std::int32_t n = PopStack();
    std::int32_t a = PopStack();
    PushStack(sem::Lsr(a, n));
}

inline void LDSIDO()
{
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    std::int32_t v;
    std::memcpy(&v, MemManager.SegPtr(s, SegOffset(i, 4), 4), 4);
    PushStack(v);
}

inline void LDSBDO()
{
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    PushStack(*MemManager.SegPtr(s, i, 1));
}

inline void LDSRDO()
{
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    double d;
    std::memcpy(&d, MemManager.SegPtr(s, SegOffset(i, 8), 8), 8);
    PushDouble(d);
}

inline void STSIDO()
{
    std::int32_t v = PopStack();
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    std::memcpy(MemManager.SegPtr(s, SegOffset(i, 4), 4), &v, 4);
}

inline void STSBDO()
{
    std::int32_t v = PopStack();
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    *MemManager.SegPtr(s, i, 1) = static_cast<std::uint8_t>(v);
}

inline void STSRDO()
{
    double x = PopDouble();
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    std::memcpy(MemManager.SegPtr(s, SegOffset(i, 8), 8), &x, 8);
}

inline void LSHORTDO()
{
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    float f;
    std::memcpy(&f, MemManager.SegPtr(s, SegOffset(i, 4), 4), 4);
    PushDouble(static_cast<double>(f));
}

inline void SSHORTDO()
{
    double x = PopDouble();
    std::int32_t i = PopStack();
    std::int32_t s = PopStack();
    volatile float f = static_cast<float>(x);
    float g = f;
    std::memcpy(MemManager.SegPtr(s, SegOffset(i, 4), 4), &g, 4);
    // An unchecked narrowing must not leave a status flag for the next check.
    CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
}

void MKARRAYDO()
{
    std::int32_t base = PopStack();
    std::int32_t size = PopStack();
    std::int32_t k = PopStack();
    DimCnt = k;
    if (k > StackPtr) {
        StackUnderflow();
        StackPtr = 0;
        return;
    }
    if (k <= 0)
        return;
    std::vector<std::int32_t> dims(static_cast<std::size_t>(k));
    for (std::int32_t d = k - 1; d >= 0; --d)
        dims[static_cast<std::size_t>(d)] = PopStack();
    if (size <= 0) {
        HandleI2LError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    TI2LDataBlock& p = Prog();
    const std::int64_t stride = size == 1 ? 4 : size;
    struct Frame {
        std::int64_t P, n, j;
    };
    std::vector<Frame> frames;
    // Builds one (sub-)array at `level` whose pointer goes to `place`; false
    // when a reservation failed (untrapped): the build stops there.
    auto build = [&](std::int64_t place, std::size_t level) -> bool {
        std::int32_t P = p.HeapPtr;
        p.SetDataWord(place, P);
        std::int64_t n = dims[level];
        bool last = level + 1 == dims.size();
        std::int64_t bytes = (size == 1 && !last) ? n * 4 : n * size;
        if (!ReserveMemory(bytes))
            return false;
        if (!last && n > 0)
            frames.push_back(Frame{P, n, 0});
        return true;
    };
    if (!build(base, 0))
        return;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.j >= f.n) {
            frames.pop_back();
            continue;
        }
        std::int64_t place = f.P + stride * f.j++;
        if (!build(place, frames.size()))
            return;
    }
}

inline void FORDOWNDO()
{
    std::int32_t addr = Prog().GetProgramWord();
    std::int32_t c = PopStack();
    std::int32_t lim = GetStackOffset(0);
    if (c < lim) {
        PopStack();
        JumpTo(addr);
    }
}

inline void ABSDO()
{
    std::int32_t a = PopStack();
    PushStack(sem::Abs(a));
}

inline void REMDO()
{
    PopStack();
    PushStack(Remainder);
}

inline void SWAPDO()
{
    PushStack(sem::SwapBytes(PopStack()));
}

inline void EXTDO() { PushStack(sem::ExtendByte(PopStack())); }

inline void SQRTDO()
{
    PushStack(sem::IntSqrt(PopStack()));
}

inline void SQRDO()
{
    PushStack(sem::Sqr(PopStack()));
}

inline void FIXDO()
{
    PushStack(sem::Fix(PopDouble()));
}

inline void FLOATDO() { PushDouble(sem::Float(PopStack())); }
inline void FABSDO() { PushDouble(std::fabs(PopDouble())); }
inline void FSQRTDO() { PushDouble(std::sqrt(PopDouble())); }

inline void FSQRDO()
{
    double x = PopDouble();
    volatile double r = x * x;
    PushDouble(r);
    // Unchecked: clear what it flagged so the next checked operation sees only its own.
    CaptureFloatStatus();
    std::feclearexcept(FE_ALL_EXCEPT);
}

inline void STRMODDO() { UseMSBStrings = Prog().GetProgramByte() != 0; }

inline void LSXDO()
{
    std::int32_t n = PopStack();
    std::int32_t off = PopStack();
    std::int32_t i = PopStack();
    std::int32_t size = PopStack();
    std::int32_t base = PopStack();
    std::int32_t a = wrapAdd(wrapAdd(base, off), wrapMul(i, size));
    for (std::int32_t j = 0; j < n / 4; ++j)
        PushStack(Prog().GetDataWord(std::int64_t{a} + 4 * std::int64_t{j}));
}

inline void LIRSDO()
{
    bool ind = Prog().GetProgramByte() != 0;
    PushDouble(Prog().GetDataDouble(StructAddress(ind)));
}

inline void LIISDO()
{
    bool ind = Prog().GetProgramByte() != 0;
    PushStack(Prog().GetDataWord(StructAddress(ind)));
}

inline void LIBSDO() { PushStack(Prog().GetDataByte(StructAddress(true))); }

inline void SIRSDO()
{
    double x = PopDouble();
    Prog().SetDataDouble(PopStack(), x);
}

inline void SIISDO()
{
    std::int32_t v = PopStack();
    Prog().SetDataWord(PopStack(), v);
}

inline void SIBSDO()
{
    std::int32_t v = PopStack();
    Prog().SetDataByte(PopStack(), static_cast<std::uint8_t>(v));
}

// The k words on top of the stack (w1 deepest), or false after a stack
// underflow (untrapped: the stack is emptied).
inline bool TakeWords(std::int64_t k, std::int64_t below)
{
    if (k + below > StackPtr) {
        StackUnderflow();
        StackPtr = 0;
        return false;
    }
    return true;
}

inline void SSXDO()
{
    std::int32_t n = PopStack();
    std::int64_t k = n > 0 ? n / 4 : 0;
    if (!TakeWords(k, 1))
        return;
    std::int64_t first = StackPtr - k;
    std::int32_t a = I2LStack[static_cast<std::size_t>(first - 1)].Item;
    TI2LDataBlock& p = Prog();
    for (std::int64_t j = 0; j < k; ++j)
        p.SetDataWord(std::int64_t{a} + 4 * j, I2LStack[static_cast<std::size_t>(first + j)].Item);
    StackPtr = static_cast<std::int32_t>(first - 1);
}

inline void PISADO() { PushStack(StructAddress(false)); }

inline void PINSDO()
{
    std::int32_t c = PopStack();
    std::int32_t b = PopStack();
    std::int32_t a = PopStack();
    PushStack(Prog().GetDataWord(wrapAdd(a, wrapMul(b, c))));
}

inline void SSHPDO()
{
    std::int32_t n = PopStack();
    std::int64_t k = n > 0 ? n / 4 : 0;
    if (!TakeWords(k, 0))
        return;
    TI2LDataBlock& p = Prog();
    std::int64_t first = StackPtr - k;
    StackPtr = static_cast<std::int32_t>(first);
    p.SetDataWord(DisplayVector[0], p.HeapPtr);
    // Stores above HeapPtr without reserving: grow the image to cover them first.
    if (!p.ExpandMemory(std::int64_t{p.HeapPtr} + 4 * k)) {
        HandleI2LError("Reserve Exceeds Memory", ieMemory);
        return;
    }
    for (std::int64_t j = 0; j < k; ++j)
        p.SetDataWord(std::int64_t{p.HeapPtr} + 4 * j, I2LStack[static_cast<std::size_t>(first + j)].Item);
}

inline void PIIADO() { PushStack(StructAddress(true)); }

inline void OPERR() { HandleI2LError("Illegal Opcode", ieOpcode); }

// Runs `f`, remembering the first exception in `first` instead of throwing.
template <class F>
void Guarded(std::exception_ptr& first, F&& f)
{
    try {
        f();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
}

} // namespace

// ------------------------------------------------------------ the loop

void TimeSliceYield()
{
    FlushRedirection();
    EventPump& pump = currentPump();
    pump.processEvents();
    if (pump.stopRequested() || pump.applicationClosing()) {
        StopProgram = true;
        PauseFlag = false;
    }
    ClearFloatingPoint();
}


namespace {

[[gnu::always_inline]] inline int Step(TI2LDataBlock& p)
{
    LastPC = p.ProgCntr;
    OpCode = p.GetOpcode();
    ++p.ProgCntr;
    if (OpCode >= opGLOB) {
        GLOB();
    } else {
        switch (OpCode) {
// Every instruction of the table runs its NAMEDO routine; the end and the
// break byte leave the loop.
#define ATOV_STEP_flNext(name) case op##name: name##DO(); break;
#define ATOV_STEP_flJump ATOV_STEP_flNext
#define ATOV_STEP_flBranch ATOV_STEP_flNext
#define ATOV_STEP_flCall ATOV_STEP_flNext
#define ATOV_STEP_flReturn ATOV_STEP_flNext
#define ATOV_STEP_flIntrinsic ATOV_STEP_flNext
#define ATOV_STEP_flTrap ATOV_STEP_flNext
#define ATOV_STEP_flEnd(name) case op##name: return StepEnd;
#define ATOV_STEP_flBreak(name) case op##name: return StepBreak;
#define ATOV_STEP_ROW(num, name, kind, f1, f2, len, pops, pushes, access, flow, threaded, native) ATOV_STEP_##flow(name)
        ATOV_INSTRUCTIONS(ATOV_STEP_ROW)
#undef ATOV_STEP_ROW
        default: OPERR(); break;
        }
    }
    ++LoopCount;
    return StepOn;
}

} // namespace

int ReferenceStep(TI2LDataBlock& p) { return Step(p); }

namespace {

// One instruction for an observer or a single step, keeping the
// floating-point flags it raises for LastFloatFlags.
[[gnu::noinline]] int ObservedStep(TI2LDataBlock& p)
{
    struct CaptureOff {
        ~CaptureOff() { FloatFlagCapture = false; }
    } off;
    CapturedFloatFlags = 0;
    FloatFlagCapture = true;
    const int r = Step(p);
    CapturedFloatFlags |= TakeFloatStatus();
    return r;
}

} // namespace

bool InterpretLoop(bool OneStep)
{
    if (!I2LProgram)
        throw FatalRunError("No Program Loaded");
    ClearFloatingPoint();
    CapturedFloatFlags = 0;
    if (OneStep || gObserver)
        TakeFloatStatus(); // nothing left over counts for the first instruction
    StopProgram = OneStep;
    TI2LDataBlock& p = *I2LProgram;
    for (;;) {
        int r;
        if (gObserver || OneStep) [[unlikely]] {
            if (gObserver)
                gObserver->beforeInstruction(p.ProgCntr);
            r = ObservedStep(p);
        } else {
            r = Step(p);
        }
        if (r != StepOn)
            return r == StepBreak;
        if (--SliceLeft == 0) {
            SliceLeft = TimeSlice ? TimeSlice : 1;
            TimeSliceYield();
        }
        if (StopProgram)
            return false;
    }
}

// ------------------------------------------------------------ run control

namespace {

// The steps shared by a run start and a restart from inside the program.
void InitializeRunState(TConsoleWindow* Console)
{
    if (!I2LProgram)
        throw FatalRunError("No Program Loaded");
    TI2LDataBlock& p = *I2LProgram;
    UseMSBStrings = true;
    GlobalInitialize(Console);
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.initializeLibrary)
        h.initializeLibrary(Console);
    if (h.initializeDevices)
        h.initializeDevices();
    p.ProgCntr = 0;
    StackPtr = 0;
    p.HeapPtr = p.HeapLow;
    Traps = 0x7FFF;
    DisplayVector.fill(0);
    DisplayVector[0] = p.HeapPtr;
    PushStack(0);
    PushStack(DisplayVector[0]);
    PushStack(0);
    p.ProgCntr = 1;
    SliceLeft = TimeSlice ? TimeSlice : 1;
    CapturedFloatFlags = 0;
}

} // namespace

void InitializeInterpreter(TConsoleWindow* Console)
{
    InitializeRunState(Console);
    InitalizeRedirection();
}

void RestartInterpreter(TConsoleWindow* Console)
{
    InitializeRunState(Console);
    ResetRedirection();
}

void FinalizeInterpreter()
{
    std::exception_ptr first;
    Guarded(first, [] { FinalizeRedirection(); });
    Guarded(first, [] {
        const RuntimeLibraryHooks& h = runtimeLibraryHooks();
        if (h.finalizeLibrary)
            h.finalizeLibrary();
    });
    DiscardTranslation();
    if (I2LProgram) {
        I2LProgram->ReleaseMemory();
        I2LProgram->ProgData.Loaded = false; // a new run needs a new load
    }
    MemManager.Clear();
    if (first)
        std::rethrow_exception(first);
}

void SetProgramCode(TI2LDataBlock& Block)
{
    if (!Block.ProgData.Loaded)
        throw FatalRunError("No Program Loaded");
    I2LProgram = &Block;
    DiscardTranslation();
    Block.InitializeHeap(32767, 2147483647, 1024);
}

void StartProgram(TConsoleWindow* Console)
{
    try {
        InitializeInterpreter(Console);
        PauseFlag = false;
        EventPump& pump = currentPump();
        for (;;) {
            if (FastEngineSelected())
                FastInterpretLoop();
            else
                InterpretLoop(false);
            if (!PauseFlag)
                break;
            StopProgram = false;
            bool stop = false;
            while (PauseFlag) {
                pump.processEvents();
                if (StopProgram || pump.stopRequested() || pump.applicationClosing()) {
                    stop = true;
                    break;
                }
                if (PauseFlag)
                    pump.sleepMs(1);
            }
            if (stop)
                break;
        }
    } catch (const StopRequest&) {
        FinalizeInterpreter();
        return;
    } catch (...) {
        // The run's own error is what the caller sees.
        try {
            FinalizeInterpreter();
        } catch (...) {
        }
        throw;
    }
    FinalizeInterpreter();
}

void Interpreter(TI2LDataBlock& Code, TConsoleWindow* Console)
{
    SetProgramCode(Code);
    StartProgram(Console);
}

void RunProgram(std::string_view Source, TConsoleWindow* Console)
{
    if (!LoadI2LCode(Source, ProgramStore.ProgData))
        return;
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.resetConsoleView)
        h.resetConsoleView(Console);
    Interpreter(ProgramStore, Console);
}

void KillProgram()
{
    StopProgram = true;
    const RuntimeLibraryHooks& h = runtimeLibraryHooks();
    if (h.abortConsoleWaits)
        h.abortConsoleWaits();
}

} // namespace atov
