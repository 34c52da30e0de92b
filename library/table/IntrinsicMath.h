#pragma once
// Arithmetic of the core intrinsics that does not touch the machine:
// the random generator, real-to-integer conversions, Pow and MulDiv.
#include <cstdint>

namespace atov {

// The seed Ran(0) sets.
constexpr std::uint32_t RanZeroSeed = 2537;

// The clock seed: ((hour * 60 + minute) * 60 + second) * 1000 + millisecond
// of the current universal time.
std::uint32_t RanClockSeed();

// One step of Ran(value) on `seed`: 0 resets the seed to 2537 and gives 0;
// a negative value first reseeds with `clockSeed`; then
// seed = seed * 134775813 + 1 and the result is the high word of seed * |value|.
std::int32_t RanNext(std::uint32_t& seed, std::int32_t value, std::uint32_t clockSeed);

// Low 32 bits of an integral-valued double; -2147483648 when it lies beyond
// the 64-bit range or is not a number.
std::int32_t WrapToInt32(double integral);

// Fix: round to nearest (ties to even), low 32 bits; `overflow` is set when
// the real lies outside -2147483648 .. 2147483647.
std::int32_t FixReal(double value, bool& overflow);

// Floor and Ceil as 32-bit integers (wrapping), returned as reals.
double FloorWrapped(double value);
double CeilWrapped(double value);

// Pow: exp 0 gives 1; base 0 with exp > 0 gives 0; an integral exponent is
// raised by square-and-multiply; otherwise e^(exp * ln base) (NaN for a
// negative base).
double PowReal(double base, double exponent);

// X * Y / Z with a 64-bit intermediate, rounded to nearest (halves away from
// zero); -1 when Z is 0 or the result does not fit 32 bits.
std::int32_t MulDivInt(std::int32_t x, std::int32_t y, std::int32_t z);

} // namespace atov
