#pragma once
// Locale-free number text for program I/O: the readers behind IntIn, HexIn
// and RlIn and the writers behind IntOut, HexOut and RlOut. The decimal
// separator is always ".". Nothing here touches a device: readers take the
// next byte from a callback, writers return the text.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace atov {

// Supplies the next input byte (0..255). Ctrl-Z (26) marks the end of input.
using NextByteFn = std::function<std::uint8_t()>;

constexpr std::uint8_t CtrlZ = 26;

// Integer input: skip to the first +, - or digit, collect signs and digits,
// fold the leading signs; an invalid text gives 0. Ctrl-Z ends the skipping
// with 0. The character that ends the number is consumed. Underscores are
// ignored everywhere.
std::int32_t ReadInteger(const NextByteFn& next);

// Hexadecimal input: skip to the first hex digit, collect at most 8 digits
// (after the 8th nothing more is read). No sign. Ctrl-Z while skipping gives 0.
std::int32_t ReadHex(const NextByteFn& next);

// Real input (sign text, mantissa of digits and points, optional exponent).
// Ctrl-Z before the number gives 0. A text that is not a valid real throws
// FatalRunError with a conversion message.
double ReadReal(const NextByteFn& next);

// Decimal text of a 32-bit value ("-12", "0").
std::string FormatInteger(std::int32_t value);
// The same text in buf (no allocation); the view points into buf.
inline std::string_view FormatInteger(std::int32_t value, char (&buf)[12])
{
    // Two digits at a time from the end.
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    std::uint32_t u = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char* const end = buf + sizeof buf;
    char* p = end;
    while (u >= 100) {
        const std::uint32_t r = u % 100;
        u /= 100;
        p -= 2;
        p[0] = pairs[2 * r];
        p[1] = pairs[2 * r + 1];
    }
    if (u >= 10) {
        p -= 2;
        p[0] = pairs[2 * u];
        p[1] = pairs[2 * u + 1];
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (value < 0)
        *--p = '-';
    return std::string_view(p, static_cast<std::size_t>(end - p));
}

// Uppercase hexadecimal with at least `digits` digits (zero padded); a
// negative value shows its 8-digit 32-bit pattern.
std::string FormatHex(std::int32_t value, int digits);

// Real output in the format (left, right) of the Format intrinsic:
//  left > 0  fixed notation with `right` decimals, the part before the point
//            padded with blanks to `left` characters (values of 1e18 or more
//            in scientific notation); no point when right is 0.
//  left = 0  scientific: d.ddddE+ddd with right decimals, the part before the
//            point padded to 2 characters.
//  left < 0  engineering: mantissa in [1, 1000) with right decimals, exponent
//            a multiple of 3, the part before the point padded to 4.
// NaN and infinities are written NAN, INF and -INF.
std::string FormatReal(double value, int left, int right);

// Real text of the debugger's display formats (no padding):
//  RealFormat 0 general: 15 significant digits without trailing zeros, the
//            exponent form ("1E20", "1.5E-5") below 1E-4 and from 1E15 on;
//  1 fixed with `digits` decimals; 2 scientific d.ddddE+ddd with `digits`
//  decimals; 3 engineering: mantissa in [1, 1000) with `digits` decimals and
//  an exponent that is a multiple of 3 ("12.346E+003"). Other values print
//  fixed. NaN and infinities are written NAN, INF and -INF.
std::string FormatRealAs(double value, int RealFormat, int digits);

// Widths and decimal counts are clamped to this many characters so that a
// wild format cannot exhaust memory.
constexpr int MaxFormatWidth = 1024;

} // namespace atov
