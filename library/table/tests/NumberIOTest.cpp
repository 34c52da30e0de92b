/*
 * Tests the number reading and writing behind the I/O intrinsics, and the integer and real helpers
 * of IntrinsicMath. Readers pull bytes one at a time through a NextByteFn, so Feed serves a string
 * and then Ctrl-Z forever. Each read case checks the value and the bytes left unread. Output is
 * compared with exact padded texts, including under a decimal-comma locale. The math cases pin
 * down the random sequence, Fix rounding and wrapping, Pow edge cases and MulDiv rounding and
 * error values.
 */
#include "library/table/IntrinsicMath.h"
#include "library/table/NumberIO.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <string>

using namespace atov;

namespace {

// Feeds the bytes of a text, then Ctrl-Z forever; counts what was read.
struct Feed {
    explicit Feed(std::string t) : text(std::move(t)) {}
    std::string text;
    std::size_t pos = 0;
    // The lambda captures this, so the Feed must outlive every use of the function it returns.
    NextByteFn fn()
    {
        return [this]() -> std::uint8_t {
            if (pos < text.size())
                return static_cast<std::uint8_t>(text[pos++]);
            // pos keeps growing past the text, so reads beyond the end still advance while rest()
            // stays empty.
            ++pos;
            return CtrlZ;
        };
    }
    // The part of the text not yet read, which is empty once the text is used up however far the
    // reader went past it.
    std::string rest() const { return pos < text.size() ? text.substr(pos) : std::string(); }
};

} // namespace

TEST(NumberInput, IntegerCases)
{
    // Each case gives the input, the value, and what must be left unread. The byte that ends a
    // number is consumed, so "abc-12x!" uses the x and leaves "!".
    struct Case {
        const char* in;
        std::int32_t value;
        const char* rest;
    } cases[] = {
        {"abc-12x!", -12, "!"},
        {"--5 ", 5, ""},
        {"12-3 9", 0, "9"},
        {"+-+7;", -7, ""},
        {"1_000 ", 1000, ""},
        {"2147483647 ", 2147483647, ""},
        {"-2147483648 ", std::numeric_limits<std::int32_t>::min(), ""},
        {"2147483648 ", 0, ""},
        {"- 4", 0, "4"},
        {"", 0, ""},      // end of input while skipping: 0, no hang
        {"abc", 0, ""},
        {"42", 42, ""},   // Ctrl-Z ends the number
    };
    // Signs before the digits combine, so "+-+7" gives -7 and "--5" gives 5. Underscores between
    // digits are skipped. "2147483648" overflows to 0, and "12-3 9" gives 0 and leaves "9".
    for (const Case& c : cases) {
        Feed f(c.in);
        EXPECT_EQ(ReadInteger(f.fn()), c.value) << c.in;
        EXPECT_EQ(f.rest(), c.rest) << c.in;
    }
}

TEST(NumberInput, HexCases)
{
    struct Case {
        const char* in;
        std::int32_t value;
        const char* rest;
    } cases[] = {
        {"ff_ff ", 65535, ""},
        {"xyz1A;", 0x1A, ""},
        {"-10 ", 0x10, ""},
        {"FFFFFFFF9", -1, "9"},   // after 8 digits nothing more is read
        {"123456789", 0x12345678, "9"},
        {"", 0, ""},
        {"ghij", 0, ""},
    };
    // Signs and other non-hex bytes are skipped before the digits. At most eight digits are read,
    // so a ninth stays unread, and "FFFFFFFF" wraps to -1.
    for (const Case& c : cases) {
        Feed f(c.in);
        EXPECT_EQ(ReadHex(f.fn()), c.value) << c.in;
        EXPECT_EQ(f.rest(), c.rest) << c.in;
    }
}

TEST(NumberInput, RealCases)
{
    struct Case {
        const char* in;
        double value;
        const char* rest;
    } cases[] = {
        {"-.5E+1;x", -5.0, "x"},
        {"3.25 ", 3.25, ""},
        {"- 2.5 ", 2.5, ""},      // a blank empties the sign text
        {"--1e---2 ", 0.01, ""},
        {"1_0.5e1_ ", 105.0, ""},
        {"7", 7.0, ""},
        {"", 0.0, ""},
        {"abc", 0.0, ""},
    };
    // A blank after a sign drops it, so "- 2.5" gives 2.5. Minus signs cancel in pairs before the
    // number and in the exponent, so "--1e---2" gives 0.01.
    for (const Case& c : cases) {
        Feed f(c.in);
        EXPECT_DOUBLE_EQ(ReadReal(f.fn()), c.value) << c.in;
        EXPECT_EQ(f.rest(), c.rest) << c.in;
    }
    // A lone point, a second point, an exponent without digits, or a sign after exponent digits
    // ends the run with FatalRunError.
    for (const char* bad : {". ", "1.2.3 ", "1e ", "1e5-3 "}) {
        Feed f(bad);
        EXPECT_THROW(ReadReal(f.fn()), FatalRunError) << bad;
    }
}

TEST(NumberOutput, IntegerAndHex)
{
    EXPECT_EQ(FormatInteger(-12), "-12");
    EXPECT_EQ(FormatInteger(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    // The allocation-free form gives the same text at every length.
    for (const std::int32_t v : {0, 7, -7, 9, 10, 99, 100, -100, 101, 999, 1000, 65535, 99999, 100000, 1234567,
                                 -98765432, 999999999, 1000000000, 2147483647, -2147483647, -2147483647 - 1}) {
        // Twelve bytes hold the longest text, the eleven characters of "-2147483648".
        char buf[12];
        EXPECT_EQ(FormatInteger(v, buf), std::to_string(v));
    }
    // The width is a minimum. -1 needs all eight digits whatever is asked, and a width of 0 or
    // less gives just the digits, with zero as "0".
    EXPECT_EQ(FormatHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(FormatHex(10, 2), "0A");
    EXPECT_EQ(FormatHex(0xABC, 8), "00000ABC");
    EXPECT_EQ(FormatHex(0x1234, 0), "1234");
    EXPECT_EQ(FormatHex(0, -3), "0");
    // A huge width is capped at MaxFormatWidth characters.
    EXPECT_EQ(FormatHex(1, 1 << 30).size(), static_cast<std::size_t>(MaxFormatWidth));
}

TEST(NumberOutput, RealFormats)
{
    struct Case {
        double v;
        int l, r;
        const char* text;
    } cases[] = {
        {3.14159265, 5, 5, "    3.14159"},
        {-2.0, 5, 5, "   -2.00000"},
        {7.0, 3, 0, "  7"},
        {123456.5, 2, 1, "123456.5"},
        {-0.000001, 3, 2, "  0.00"},
        {2.5e18, 5, 2, "    2.50E+018"},
        {12345.678, 0, 5, " 1.23457E+004"},
        {-0.00125, 0, 2, "-1.25E-003"},
        {0.0, 0, 3, " 0.000E+000"},
        {12345.678, -1, 3, "  12.346E+003"},
        {0.00125, -1, 3, "   1.250E-003"},
        {-1500000.0, -1, 1, "  -1.5E+006"},
        {0.0, -1, 3, "   0.000E+000"},
        {5.0, -1, 3, "   5.000E+000"},
        {std::numeric_limits<double>::quiet_NaN(), 5, 5, "  NAN"},
        {std::numeric_limits<double>::infinity(), -1, 3, "INF"},
        {-std::numeric_limits<double>::infinity(), 0, 3, "-INF"},
    };
    // l is the field width before the point, padded with blanks, and r is the digit count after
    // it. l of 0 gives exponent form with one digit before the point. l of -1 gives an exponent
    // that is a multiple of three, so 12345.678 shows as 12.346E+003. A negative value that rounds
    // to zero prints without a minus. NaN and infinity print as NAN and INF.
    for (const Case& c : cases)
        EXPECT_EQ(FormatReal(c.v, c.l, c.r), c.text) << c.v << " (" << c.l << "," << c.r << ")";
}

TEST(NumberOutput, IgnoresACommaLocale)
{
    // Build a German locale (decimal comma) in a private folder.
    const std::string dir = ::testing::TempDir() + "atov-locale-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "localedef not available";
    ::setenv("LOCPATH", dir.c_str(), 1);
    // The current locale name is kept for restoring at the end, and a null result falls back to
    // "C".
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        ::unsetenv("LOCPATH");
        GTEST_SKIP() << "no comma locale";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // This proves the C library formats with a comma before checking that FormatReal and ReadReal
    // still use a point.
    EXPECT_STREQ(probe, "1,5");  // the locale is really in force
    EXPECT_EQ(FormatReal(3.5, 1, 2), "3.50");
    EXPECT_EQ(FormatReal(1234.5, 0, 1), " 1.2E+003");
    Feed f("2.75 ");
    EXPECT_DOUBLE_EQ(ReadReal(f.fn()), 2.75);
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(dir);
}

TEST(IntrinsicMath, RanSequence)
{
    // From seed 1 with range 100 the sequence is fixed, and the Ran intrinsic test expects the
    // same five numbers.
    std::uint32_t seed = 1;
    const int expected[] = {3, 86, 20, 27, 67};
    for (int e : expected)
        EXPECT_EQ(RanNext(seed, 100, 0), e);

    seed = 77;
    // A range of 0 gives 0 and leaves the seed at RanZeroSeed, from which a range of 1 gives 0 in
    // all twenty calls.
    EXPECT_EQ(RanNext(seed, 0, 0), 0);
    EXPECT_EQ(RanNext(seed, 0, 0), 0);
    EXPECT_EQ(seed, RanZeroSeed);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(RanNext(seed, 1, 0), 0);
    // A negative value reseeds from the clock first and uses |value|.
    std::uint32_t a = 5, b = 999;
    // The clock value 1 replaces both different seeds, so the results and the new seeds match.
    // With s=1 the result is 3, the first value that seed 1 gives.
    EXPECT_EQ(RanNext(a, -100, 1), RanNext(b, -100, 1));
    EXPECT_EQ(a, b);
    std::uint32_t s = 1;
    EXPECT_EQ(RanNext(s, -100, 1), 3);
    s = 1234;
    // The minimum int has no positive counterpart, yet the result is still not negative.
    const std::int32_t big = RanNext(s, std::numeric_limits<std::int32_t>::min(), 42);
    EXPECT_GE(big, 0);
    EXPECT_LT(RanClockSeed(), 86400000u);
}

TEST(IntrinsicMath, FixFloorCeil)
{
    bool ovf = false;
    // Halves round to even: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2. Out of range, ovf is set
    // and the low 32 bits of the rounded value are kept. 2147483647.6 rounds to 2^31 and wraps to
    // the minimum int, and 2^32+1 gives 1. NaN gives the minimum int with ovf set.
    EXPECT_EQ(FixReal(2147483647.6, ovf), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(ovf);
    EXPECT_EQ(FixReal(2.5, ovf), 2);
    EXPECT_FALSE(ovf);
    EXPECT_EQ(FixReal(3.5, ovf), 4);
    EXPECT_EQ(FixReal(-2.5, ovf), -2);
    EXPECT_EQ(FixReal(-2147483648.0, ovf), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(ovf);
    EXPECT_EQ(FixReal(4294967297.0, ovf), 1);  // low 32 bits
    EXPECT_TRUE(ovf);
    EXPECT_EQ(FixReal(std::nan(""), ovf), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(ovf);
    // Floor and Ceil also wrap into 32 bits, so 2^32 + 5.5 floors to 5.
    EXPECT_EQ(FloorWrapped(-1.5), -2.0);
    EXPECT_EQ(CeilWrapped(-1.5), -1.0);
    EXPECT_EQ(FloorWrapped(4294967296.0 + 5.5), 5.0);
}

TEST(IntrinsicMath, PowAndMulDiv)
{
    // A negative base with a fractional exponent gives NaN, 0^0 gives 1, and integral exponents
    // give exact results such as 3^13 = 1594323.
    EXPECT_EQ(PowReal(2.0, -2.0), 0.25);
    EXPECT_TRUE(std::isnan(PowReal(-8.0, 1.0 / 3.0)));
    EXPECT_EQ(PowReal(0.0, 0.0), 1.0);
    EXPECT_EQ(PowReal(0.0, 3.0), 0.0);
    EXPECT_EQ(PowReal(-2.0, 3.0), -8.0);
    EXPECT_EQ(PowReal(3.0, 13.0), 1594323.0);
    EXPECT_NEAR(PowReal(2.0, 0.5), std::sqrt(2.0), 1e-15);

    // MulDiv rounds halves away from zero, so 5/2 gives 3 and -5/2 gives -3. Division by zero, or
    // a quotient beyond 32 bits, gives -1. The product must be kept wider than 32 bits, since
    // 2147483647 squared, divided by itself, comes back whole.
    EXPECT_EQ(MulDivInt(10, 10, 3), 33);
    EXPECT_EQ(MulDivInt(5, 1, 2), 3);
    EXPECT_EQ(MulDivInt(-5, 1, 2), -3);
    EXPECT_EQ(MulDivInt(1, 1, 0), -1);
    EXPECT_EQ(MulDivInt(2147483647, 2, 1), -1);
    EXPECT_EQ(MulDivInt(2147483647, 2147483647, 2147483647), 2147483647);
    EXPECT_EQ(MulDivInt(-2147483647 - 1, 1, 1), -2147483647 - 1);
}
