#pragma once
// What the instructions compute, once for every engine: pure functions from
// operand values to a result (or an error the caller reports). The reference
// interpreter's routines and the threaded engine's handlers both call these;
// the native-code engine's emitted machine code is checked against them by
// the differential engine tests. Nothing here touches a machine.
#include "isa/Opcodes.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace atov::sem {

// ---------------------------------------------------------------- words
// Words wrap around (two's complement) on overflow.

constexpr std::int32_t Add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Mul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int32_t Neg(std::int32_t a) { return Sub(0, a); }
constexpr std::int32_t Abs(std::int32_t a) { return a < 0 ? Neg(a) : a; }
constexpr std::int32_t Sqr(std::int32_t a) { return Mul(a, a); }

// Shifts count modulo 32.
constexpr std::int32_t Asr(std::int32_t a, std::int32_t n) { return a >> (n & 31); }
constexpr std::int32_t Lsl(std::int32_t a, std::int32_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (n & 31));
}
constexpr std::int32_t Lsr(std::int32_t a, std::int32_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) >> (n & 31));
}

// The element addresses of word (DBA) and real (TRA) arrays.
constexpr std::int32_t WordElement(std::int32_t base, std::int32_t i) { return Add(base, Mul(i, 4)); }
constexpr std::int32_t RealElement(std::int32_t base, std::int32_t i) { return Add(base, Mul(i, 8)); }

// The word operations of two operands by opcode: ADD SUB MUL OR AND EOR,
// the element addresses DBA and TRA, the shifts ASR LSL LSR (0 for others).
constexpr std::int32_t WordBinary(int op, std::int32_t a, std::int32_t b)
{
    switch (op) {
    case opADD: return Add(a, b);
    case opSUB: return Sub(a, b);
    case opMUL: return Mul(a, b);
    case opOR: return a | b;
    case opAND: return a & b;
    case opEOR: return a ^ b;
    case opDBA: return WordElement(a, b);
    case opTRA: return RealElement(a, b);
    case opASR: return Asr(a, b);
    case opLSL: return Lsl(a, b);
    case opLSR: return Lsr(a, b);
    default: return 0;
    }
}

// The word operations of one operand by opcode: NEG NOT SQR ABS (0 for others).
constexpr std::int32_t WordUnary(int op, std::int32_t a)
{
    switch (op) {
    case opNEG: return Neg(a);
    case opNOT: return ~a;
    case opSQR: return Sqr(a);
    case opABS: return Abs(a);
    default: return 0;
    }
}

// The bytes of each half word exchanged (SWAP); the low byte sign-extended (EXT).
constexpr std::int32_t SwapBytes(std::int32_t a)
{
    const std::uint32_t u = static_cast<std::uint32_t>(a);
    return static_cast<std::int32_t>(((u & 0x00FF00FFu) << 8) | ((u >> 8) & 0x00FF00FFu));
}
constexpr std::int32_t ExtendByte(std::int32_t a) { return static_cast<std::int8_t>(a & 0xFF); }

// The integer square root, rounded to nearest (0 for a negative word).
inline std::int32_t IntSqrt(std::int32_t a)
{
    return a < 0 ? 0 : static_cast<std::int32_t>(std::nearbyint(std::sqrt(static_cast<double>(a))));
}

// A truth value as the language holds it.
constexpr std::int32_t Truth(bool b) { return b ? -1 : 0; }

// Integer comparison by opcode (opEQ .. opLT).
constexpr bool Compare(int op, std::int32_t a, std::int32_t b)
{
    switch (op) {
    case opEQ: return a == b;
    case opNE: return a != b;
    case opGE: return a >= b;
    case opGT: return a > b;
    case opLE: return a <= b;
    default: return a < b;
    }
}

// Integer division: the quotient truncates, the remainder takes the
// dividend's sign. By 0 it is an error, and the machine goes on with the
// largest word and remainder 0; the one overflowing quotient (the smallest
// word by -1) is the smallest word again.
struct TDivision {
    std::int32_t Quotient;
    std::int32_t Remainder;
};
constexpr bool Divide(std::int32_t a, std::int32_t b, TDivision& r)
{
    if (b == 0) {
        r = {INT32_MAX, 0};
        return false;
    }
    if (b == -1 && a == INT32_MIN) {
        r = {INT32_MIN, 0};
        return true;
    }
    r = {a / b, a % b};
    return true;
}

// ---------------------------------------------------------------- reals

// Real arithmetic by opcode (opFADD .. opFDIV), rounded on its own.
// Of two NaNs the processor returns the first operand's (quieted); a sum or
// product whose operands the C++ compiler may swap gets it explicitly.
constexpr double Arith(int op, double x, double y)
{
    switch (op) {
    case opFADD: return x != x ? x + x : x + y;
    case opFSUB: return x - y;
    case opFMUL: return x != x ? x + x : x * y;
    default: return x / y;
    }
}

// False when computing r = Arith(op, x, y) may have raised a status flag the
// machine reports (division by zero, overflow, underflow). Sums and
// differences never underflow (a tiny sum is exact).
inline bool ArithClean(int op, double x, double y, double r)
{
    const double a = std::fabs(r);
    if (!(a <= DBL_MAX))
        return false;
    if ((op == opFMUL || op == opFDIV) && a <= DBL_MIN)
        return r == 0 && (x == 0 || (op == opFMUL && y == 0));
    return true;
}

// Real comparison by opcode (opFEQ .. opFLT); an unordered pair is "less or
// equal" and "less".
constexpr bool CompareReal(int op, double x, double y)
{
    switch (op) {
    case opFEQ: return x == y;
    case opFNE: return x != y;
    case opFGE: return x >= y;
    case opFGT: return x > y;
    case opFLE: return !(x > y);
    default: return !(x >= y);
    }
}

// A real rounded to the nearest word (ties to even), as a 64-bit integer
// conversion truncated to its low word; NaN and values beyond 64 bits give
// the integer-indefinite value's low word (0).
inline std::int32_t Fix(double x)
{
    const double r = std::nearbyint(x);
    std::int64_t v = INT64_MIN;
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0)
        v = static_cast<std::int64_t>(r);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

constexpr double Float(std::int32_t a) { return static_cast<double>(a); }

} // namespace atov::sem
