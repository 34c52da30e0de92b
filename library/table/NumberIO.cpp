/*
 * Converts numbers to and from text for program I/O without any locale. The readers pull bytes
 * through the callback, skip underscores, gather a sign-and-digit text and parse it with
 * from_chars. The writers build text with to_chars and then reshape it: uppercase hex, three-digit
 * E+ddd exponents, blanks before the integer part, and no minus on an all-zero result. Widths and
 * decimal counts are clamped before they size any buffer, and the helpers keep no state.
 */
#include "library/table/NumberIO.h"

#include "platform/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace atov {

namespace {

// The next byte that is not an underscore.
std::uint8_t nextChar(const NextByteFn& next)
{
    // Every reader goes through here, so "1_000" reads as 1000 whether it is taken as an integer,
    // hex or real.
    for (;;) {
        const std::uint8_t c = next();
        if (c != '_')
            return c;
    }
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool isHexDigit(std::uint8_t c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Drops the leading + and - signs, keeping one minus when their count of
// minus signs is odd.
std::string foldSigns(const std::string& text)
{
    // Example: "+-5" has one minus and gives "-5"; "--7" has two and gives "7".
    std::size_t i = 0;
    int minus = 0;
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            ++minus;
        ++i;
    }
    return (minus % 2 ? "-" : "") + text.substr(i);
}

int clampWidth(int n) { return std::clamp(n, 0, MaxFormatWidth); }

std::string padLeft(std::string s, std::size_t width)
{
    if (s.size() < width)
        s.insert(0, width - s.size(), ' ');
    return s;
}

// Pads the part of `s` before the decimal point (all of it when there is
// none, or up to the exponent mark) to `width` characters.
std::string padIntegerPart(const std::string& s, int width)
{
    std::size_t cut = s.find('.');
    if (cut == std::string::npos)
        cut = s.find('E');
    if (cut == std::string::npos)
        cut = s.size();
    // The clamp keeps padding within MaxFormatWidth. Example: "3.14" at width 4 has cut 1 and gets
    // three blanks, "   3.14"; a number already that wide is returned unchanged.
    const std::size_t w = static_cast<std::size_t>(clampWidth(width));
    if (cut >= w)
        return s;
    return std::string(w - cut, ' ') + s;
}

std::string nonFinite(double v)
{
    if (std::isnan(v))
        return "NAN";
    return v < 0 ? "-INF" : "INF";
}

// Drops a minus sign when every digit is zero ("-0.00" becomes "0.00").
std::string dropNegativeZero(std::string s)
{
    if (!s.empty() && s[0] == '-') {
        const std::size_t e = s.find('E');
        // The mantissa lies between the sign and the exponent mark. For "-0.00E+000" it is "0.00",
        // which holds only zeros and points, so the sign goes.
        const std::string mant = s.substr(1, e == std::string::npos ? std::string::npos : e - 1);
        if (mant.find_first_not_of("0.") == std::string::npos)
            s.erase(0, 1);
    }
    return s;
}

std::string fixedText(double v, int decimals)
{
    // 400 bytes plus the decimals leave room for the at most 309 integer digits of any finite
    // double.
    std::string buf(400 + static_cast<std::size_t>(decimals), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    return dropNegativeZero(buf);
}

// d.dddE+ddd with `decimals` digits after the point.
std::string scientificText(double v, int decimals)
{
    std::string buf(64 + static_cast<std::size_t>(decimals), '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, decimals);
    buf.resize(static_cast<std::size_t>(r.ptr - buf.data()));
    // to_chars writes e+05; we want E+005.
    const std::size_t e = buf.find('e');
    std::string mant = buf.substr(0, e);
    const char sign = buf[e + 1];
    std::string exp = buf.substr(e + 2);
    while (exp.size() < 3)
        exp.insert(0, "0");
    return dropNegativeZero(mant + "E" + sign + exp);
}

} // namespace

std::int32_t ReadInteger(const NextByteFn& next)
{
    std::uint8_t c;
    // Bytes other than signs and digits are discarded until the number starts; a Ctrl-Z here gives
    // 0.
    do {
        c = nextChar(next);
        if (c == CtrlZ)
            return 0;
    } while (!(c == '+' || c == '-' || isDigit(c)));
    std::string text;
    while (c == '+' || c == '-' || isDigit(c)) {
        text += static_cast<char>(c);
        c = nextChar(next);
        // A Ctrl-Z after digits ends the number but keeps what was collected.
        if (c == CtrlZ)
            break;
    }
    const std::string folded = foldSigns(text);
    std::int32_t value = 0;
    const char* b = folded.data();
    const char* e = b + folded.size();
    auto r = std::from_chars(b, e, value, 10);
    // Only leading signs are folded, so "5-3" leaves unparsed text and gives 0, as does an
    // out-of-range value or a lone "-".
    if (r.ec != std::errc() || r.ptr != e)
        return 0;
    return value;
}

std::int32_t ReadHex(const NextByteFn& next)
{
    std::uint8_t c;
    do {
        c = nextChar(next);
        if (c == CtrlZ)
            return 0;
    } while (!isHexDigit(c));
    std::uint32_t value = 0;
    int digits = 0;
    for (;;) {
        // OR-ing 0x20 lowercases A to F, so "Ff" reads as 0xFF.
        const int d = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = (value << 4) | static_cast<std::uint32_t>(d);
        // After the eighth digit nothing more is read, so a ninth digit stays in the input for the
        // next read.
        if (++digits == 8)
            break;
        c = nextChar(next);
        if (!isHexDigit(c))
            break;
    }
    // Eight digits can set the top bit: "FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(value);
}

double ReadReal(const NextByteFn& next)
{
    std::string sign;
    std::uint8_t c;
    for (;;) {
        c = nextChar(next);
        if (c == CtrlZ)
            return 0.0;
        if (isDigit(c) || c == '.')
            break;
        // Signs build up, but any other byte clears them, so "- 5" reads as 5 and "-5" reads as
        // -5.
        if (c == '+' || c == '-')
            sign += static_cast<char>(c);
        else
            sign.clear();
    }
    std::string text = foldSigns(sign);
    while (isDigit(c) || c == '.') {
        text += static_cast<char>(c);
        c = nextChar(next);
    }
    if (c == 'E' || c == 'e') {
        std::string exp;
        for (;;) {
            c = nextChar(next);
            if (!(isDigit(c) || c == '+' || c == '-'))
                break;
            exp += static_cast<char>(c);
        }
        text += 'E' + foldSigns(exp);
    }
    double value = 0.0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto r = std::from_chars(b, e, value, std::chars_format::general);
    // The whole text must be consumed, so "1.2.3" throws.
    if (r.ec != std::errc() || r.ptr != e)
        throw FatalRunError("'" + text + "' is not a valid floating point value");
    return value;
}

std::string FormatInteger(std::int32_t value) { return std::to_string(value); }

std::string FormatHex(std::int32_t value, int digits)
{
    char buf[16];
    // The unsigned cast makes a negative value print its 32-bit pattern: -1 gives "FFFFFFFF".
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(value), 16);
    std::string s(buf, r.ptr);
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'f')
            ch = static_cast<char>(ch - 'a' + 'A');
    const std::size_t want = static_cast<std::size_t>(clampWidth(digits));
    if (s.size() < want)
        s.insert(0, want - s.size(), '0');
    return s;
}

std::string FormatReal(double value, int left, int right)
{
    const int decimals = clampWidth(right);
    // Non-finite values are padded to `left` when it is positive, to 2 when it is zero, and not at
    // all when it is negative.
    if (!std::isfinite(value)) {
        const std::string s = nonFinite(value);
        if (left > 0)
            return padLeft(s, static_cast<std::size_t>(clampWidth(left)));
        if (left == 0)
            return padLeft(s, 2);
        return s;
    }
    if (left > 0) {
        if (std::fabs(value) >= 1e18)
            return padIntegerPart(scientificText(value, decimals), left);
        return padIntegerPart(fixedText(value, decimals), left);
    }
    if (left == 0)
        return padIntegerPart(scientificText(value, decimals), 2);
    // Engineering notation.
    int exponent = 0;
    // The value is scaled by 1000 until its magnitude lies in [1, 1000): 12345.6 gives m 12.3456
    // with exponent 3, and 0.05 gives m 50 with exponent -3. Zero stays at exponent 0.
    double m = value;
    if (m != 0.0) {
        while (std::fabs(m) >= 1000.0) {
            m /= 1000.0;
            exponent += 3;
        }
        while (std::fabs(m) < 1.0) {
            m *= 1000.0;
            exponent -= 3;
        }
    }
    std::string exp = std::to_string(std::abs(exponent));
    while (exp.size() < 3)
        exp.insert(0, "0");
    const std::string s = fixedText(m, decimals) + "E" + (exponent < 0 ? "-" : "+") + exp;
    // Four characters hold a sign and three mantissa digits: "12.346E+003" gets two blanks.
    return padIntegerPart(s, 4);
}

namespace {

// Mantissa and exponent (a multiple of 3) with 1 <= |m| < 1000, taken after
// rounding to `decimals` so that 999.9996 becomes 1.000E+003, not 1000.000.
std::string engineeringText(double value, int decimals)
{
    int exponent = 0;
    double m = value;
    if (m != 0.0) {
        // Start from the decimal exponent of the value rounded to the digits shown.
        const std::string sci = scientificText(value, decimals + 2);
        const int e10 = std::atoi(sci.c_str() + sci.find('E') + 1);
        // The division rounds toward minus infinity to a multiple of 3: e10 = 5 gives 3, and e10 =
        // -4 gives -((4+2)/3)*3 = -6.
        exponent = (e10 >= 0 ? e10 / 3 : -((-e10 + 2) / 3)) * 3;
        m = value / std::pow(10.0, exponent);
        std::string t = fixedText(m, decimals);
        // Example: 999.9996 with 3 decimals has e10 = 2 and exponent 0, and shows as "1000.000".
        // That reaches 1000, so the exponent rises to 3 and the value shows as "1.000E+003".
        if (std::fabs(std::strtod(t.c_str(), nullptr)) >= 1000.0) {
            exponent += 3;
            m = value / std::pow(10.0, exponent);
        }
    }
    std::string exp = std::to_string(std::abs(exponent));
    while (exp.size() < 3)
        exp.insert(0, "0");
    return fixedText(m, decimals) + "E" + (exponent < 0 ? "-" : "+") + exp;
}

std::string generalText(double value)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    if (e == std::string::npos)
        return dropNegativeZero(s);
    // 1.5e-05 -> 1.5E-5, 1e+20 -> 1E20
    std::string mant = s.substr(0, e);
    const char sign = s[e + 1];
    std::size_t d = e + 2;
    // Leading exponent zeros are stripped, but the last digit is kept.
    while (d + 1 < s.size() && s[d] == '0')
        ++d;
    return mant + "E" + (sign == '-' ? "-" : "") + s.substr(d);
}

} // namespace

std::string FormatRealAs(double value, int RealFormat, int digits)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    // The digits are clamped on their own, to 64, not to MaxFormatWidth.
    const int decimals = std::clamp(digits, 0, 64);
    switch (RealFormat) {
    case 0: return generalText(value);
    case 2: return scientificText(value, decimals);
    case 3: return engineeringText(value, decimals);
    // RealFormat 1 and any unknown value both take this fixed branch.
    default: return fixedText(value, decimals);
    }
}

} // namespace atov
