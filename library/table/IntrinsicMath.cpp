/*
 * Arithmetic for the core intrinsics, free of machine state: a linear congruential random step and
 * its clock seed, real-to-integer conversions that wrap to 32 bits, Pow and MulDiv. Every function
 * is pure except RanNext, which updates the caller's seed, and RanClockSeed, which reads the
 * clock.
 */
#include "library/table/IntrinsicMath.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace atov {

std::uint32_t RanClockSeed()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Milliseconds since the epoch modulo one day, below 86400000, so the value fits 32 bits.
    const auto msOfDay = static_cast<std::uint64_t>(ms % 86400000);
    // ((h*60 + m)*60 + s)*1000 + ms is the milliseconds since midnight UTC.
    return static_cast<std::uint32_t>(msOfDay);
}

std::int32_t RanNext(std::uint32_t& seed, std::int32_t value, std::uint32_t clockSeed)
{
    if (value == 0) {
        seed = RanZeroSeed;
        return 0;
    }
    if (value < 0)
        seed = clockSeed;
    // Unsigned arithmetic wraps modulo 2^32.
    seed = seed * 134775813u + 1u;
    // Negating in unsigned form gives -2147483648 the magnitude 2147483648 without overflow.
    const std::uint32_t range = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // Scales the seed into 0 .. range-1: seed 2^31 with value 10 gives (2^31 * 10) >> 32 = 5.
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(seed) * range) >> 32);
}

std::int32_t WrapToInt32(double integral)
{
    // Rejects NaN and values beyond the 64-bit range before the cast, where the conversion would
    // be undefined.
    if (!(std::fabs(integral) < 9223372036854775808.0))
        return std::numeric_limits<std::int32_t>::min();
    // Keeps the low 32 bits: 4294967297.0 gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(integral))));
}

std::int32_t FixReal(double value, bool& overflow)
{
    overflow = !(value >= -2147483648.0 && value <= 2147483647.0);
    // The flag is set from the raw value, but the result still wraps; nearbyint follows the
    // current rounding mode.
    return WrapToInt32(std::nearbyint(value));
}

double FloorWrapped(double value) { return WrapToInt32(std::floor(value)); }

double CeilWrapped(double value) { return WrapToInt32(std::ceil(value)); }

double PowReal(double base, double exponent)
{
    if (exponent == 0.0)
        return 1.0;
    if (base == 0.0 && exponent > 0.0)
        return 0.0;
    // Exponent 5 (binary 101) gives b times b^4; a negative exponent takes the reciprocal.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0) {
        std::uint64_t n = static_cast<std::uint64_t>(std::fabs(exponent));
        double result = 1.0;
        double b = base;
        while (n != 0) {
            if (n & 1u)
                result *= b;
            n >>= 1;
            if (n != 0)
                b *= b;
        }
        return exponent < 0 ? 1.0 / result : result;
    }
    if (base < 0.0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::exp(exponent * std::log(base));
}

std::int32_t MulDivInt(std::int32_t x, std::int32_t y, std::int32_t z)
{
    if (z == 0)
        return -1;
    const std::int64_t p = static_cast<std::int64_t>(x) * y;
    const bool negative = (p < 0) != (z < 0);
    const std::uint64_t ap = p < 0 ? 0ull - static_cast<std::uint64_t>(p) : static_cast<std::uint64_t>(p);
    const std::uint64_t az = z < 0 ? 0ull - static_cast<std::uint64_t>(static_cast<std::int64_t>(z)) : static_cast<std::uint64_t>(z);
    // Adding half the divisor rounds halves away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4, and
    // -7 * 1 / 2 gives -4.
    const std::uint64_t q = (ap + az / 2) / az;
    if (negative) {
        // A negative result may reach magnitude 2147483648, which is -2147483648.
        if (q > 2147483648ull)
            return -1;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(q));
    }
    if (q > 2147483647ull)
        return -1;
    return static_cast<std::int32_t>(q);
}

} // namespace atov
