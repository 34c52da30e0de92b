// Watch display formats, the subscript evaluator, the text under the mouse,
// the expression history and the format words, without a running program.
#include "debugger/Expressions.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "platform/Ini.h"
#include "runtime/I2LDataBlock.h"
#include "runtime/RunSupport.h"
#include "library/table/NumberIO.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace atov;

namespace {

// Builds a TVarFormat from the four fields the formats read. Most tests vary only the display
// type, so the rest default to decimal, general and 5 digits.
TVarFormat format(TDisplayType type, TIntegerFormat radix = nrDecimal, TRealFormat real = rfGeneral, int digits = 5)
{
    TVarFormat f;
    f.DisplayType = type;
    f.Radix = radix;
    f.RealFormat = real;
    f.Digits = digits;
    return f;
}

// A small image: an integer at 0, a real at 8, a byte at 16, a string
// address at 20 pointing to the MSB string "ABC" at 24.
class WatchFormat : public ::testing::Test {
protected:
    // Each test starts from the same state: a 32-byte zeroed image with MSB strings on. TearDown
    // puts back the image and the flag saved here.
    void SetUp() override
    {
        saved_ = M.Store.ProgData.Code;
        msb_ = M.UseMSBStrings;
        M.Store.ProgData.Code.assign(32, 0);
        M.UseMSBStrings = true;
    }
    void TearDown() override
    {
        M.Store.ProgData.Code = saved_;
        M.UseMSBStrings = msb_;
    }
    // Copies the int in host byte order with no bounds check, so callers keep at+4 within the 32
    // bytes.
    void word(std::int64_t at, std::int32_t v) { std::memcpy(M.Store.ProgData.Code.data() + at, &v, 4); }
    void real(std::int64_t at, double v) { std::memcpy(M.Store.ProgData.Code.data() + at, &v, 8); }
    TCodeArray saved_;
    bool msb_ = true;
    Machine M;
    // Members are constructed in declaration order, so M comes before machine, and machine before
    // target, which is built from it.
    TRuntimeMachine machine{M, nullptr};
    TWatchTarget target{&machine, nullptr}; // the formats read its image
};

} // namespace

// Each value is written at offset 0 before it is formatted. Integer hex pads to eight digits, but
// byte hex does not ($5). dsByte and dsCharString read only the first byte, which on a
// little-endian host is the value's low byte, so 0xC1 gives 193.
TEST_F(WatchFormat, ItemsInEveryDisplayType)
{
    struct Case {
        std::int32_t value;
        TVarFormat fmt;
        const char* text;
    } cases[] = {
        {-1, format(dsInteger, nrHex), "$FFFFFFFF"},
        {255, format(dsInteger, nrHex), "$000000FF"},
        {5, format(dsInteger, nrBinary), "%101"},
        {0, format(dsInteger, nrBinary), "%0"},
        {8, format(dsInteger, nrOctal), "10 (Oct)"},
        {-1, format(dsInteger, nrOctal), "37777777777 (Oct)"},
        {-42, format(dsInteger), "-42"},
        {0x41, format(dsCharString), "\"A\""},
        {0x41, format(dsByte, nrHex), "$41"},
        {0x05, format(dsByte, nrHex), "$5"},
        {0xC1, format(dsByte), "193"},
    };
    for (const Case& c : cases) {
        word(0, c.value);
        EXPECT_EQ(FormatItem(target, 0, c.fmt), c.text) << c.value;
    }
    // A read past the image, also one that starts inside it.
    EXPECT_EQ(FormatItem(target, 30, format(dsInteger)), "Access Error");
    EXPECT_EQ(FormatItem(target, -1, format(dsByte)), "Access Error");
    // A real needs 8 bytes, so 28 + 8 = 36 runs past the 32-byte image. Likewise the integer at 30
    // needs bytes 30 to 33.
    EXPECT_EQ(FormatItem(target, 28, format(dsReal)), "Access Error");
}

// Engineering keeps the exponent a multiple of 3. So 999999.9999 at 3 digits rounds to
// 1000.000E+003 and is shown as 1.000E+006. General switches to exponent form at 1e15 and above,
// and below 0.0001.
TEST_F(WatchFormat, RealsInTheFourFormats)
{
    struct Case {
        double value;
        TRealFormat fmt;
        int digits;
        const char* text;
    } cases[] = {
        {12345.678, rfEngineering, 3, "12.346E+003"},
        {0.012345, rfEngineering, 2, "12.35E-003"},
        {999999.9999, rfEngineering, 3, "1.000E+006"},
        {12345.678, rfScientific, 5, "1.23457E+004"},
        {3.14159, rfFixed, 2, "3.14"},
        {-2.6, rfFixed, 0, "-3"},
        {1e20, rfGeneral, 5, "1E20"},
        {1.5e-5, rfGeneral, 5, "1.5E-5"},
        {0.0001, rfGeneral, 5, "0.0001"},
        {1e15, rfGeneral, 5, "1E15"},
        {123.456, rfGeneral, 5, "123.456"},
        {2.0 / 3.0, rfGeneral, 5, "0.666666666666667"},
    };
    for (const Case& c : cases) {
        real(8, c.value);
        EXPECT_EQ(FormatItem(target, 8, format(dsReal, nrDecimal, c.fmt, c.digits)), c.text) << c.value;
    }
    real(8, std::numeric_limits<double>::infinity());
    // Infinity prints as INF even in the fixed format.
    EXPECT_EQ(FormatItem(target, 8, format(dsReal, nrDecimal, rfFixed)), "INF");
}

// With MSB strings, the high bit on 0xC3 marks 'C' as the last character. Without them, the plain
// 'C' is followed by the zeroed byte 27, which ends the string.
TEST_F(WatchFormat, StringsFollowTheProgramsConvention)
{
    word(20, 24);
    M.Store.ProgData.Code[24] = 0x41;
    M.Store.ProgData.Code[25] = 0x42;
    M.Store.ProgData.Code[26] = 0xC3;
    EXPECT_EQ(FormatItem(target, 20, format(dsString)), "\"ABC\"");
    M.UseMSBStrings = false;
    M.Store.ProgData.Code[26] = 'C';
    EXPECT_EQ(FormatItem(target, 20, format(dsString)), "\"ABC\"");
    word(20, 4000); // the address leaves the image
    EXPECT_EQ(FormatItem(target, 20, format(dsString)), "Access Error");
}

TEST(WatchExpression, EvaluatesTheSubscriptGrammar)
{
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"$10+%11*2", 22}, {"(1", 1},    {"2+3*4", 14},  {"7\\3", 1},  {"-7/2", -3},   {"7/0", 0},
        {"~0", -1},        {"3<5", 1},   {"3#3", 0},     {"1!2&3", 3}, {"--5", 5},     {"^A", 65},
        {"$", 0},          {"%1A1", 5},  {"5 6", 5},     {"?", 0},     {"3<=3", 1},    {"4>=5", 0},
        {"2=2", 1},        {"1+7\\0", 0}, {"-2147483648/-1", -2147483647 - 1},          {"-2147483648\\-1", 0},
        {"2147483647+1", -2147483647 - 1}, {"\t( 2 + 3 ) * 2", 10},
    };
    // Each case gets an empty name reader. Worked examples: $10+%11*2 = 16 + 3*2 = 22, and 7\3 =
    // 1. A division by zero makes the whole text 0, as 1+7\0 shows. Overflow wraps, so
    // 2147483647+1 gives the lowest int.
    for (const Case& c : cases) EXPECT_EQ(EvaluateIntExpression(c.text, {}), c.value) << c.text;

    // Names are read through the caller, with their subscripts.
    std::vector<std::string> asked;
    auto value = [&](const std::string& name) {
        asked.push_back(name);
        return name == "I" ? 4 : 10;
    };
    EXPECT_EQ(EvaluateIntExpression("I*2+B(I-1,(2))", value), 18);
    EXPECT_EQ(asked, (std::vector<std::string>{"I", "B(I-1,(2))"}));
}

// At 150 parentheses the value still comes through, but at 100000 the text yields 0. The 4000
// minus signs cancel in pairs, leaving 1. Complementing 0 an odd number of times (199) gives -1.
TEST(WatchExpression, DeepNestingAndLongTextsStayBounded)
{
    EXPECT_EQ(EvaluateIntExpression(std::string(100000, '(') + "1", {}), 0);
    EXPECT_EQ(EvaluateIntExpression(std::string(150, '(') + "7", {}), 7);
    EXPECT_EQ(EvaluateIntExpression(std::string(4000, '-') + "1", {}), 1);
    // The innermost "~" past the limit counts as 0; the 199 around it apply.
    EXPECT_EQ(EvaluateIntExpression(std::string(100000, '~') + "1", {}), -1);
    std::string longSum = "1";
    for (int i = 0; i < 3000; ++i) longSum += "+1";
    // The sum text is 6001 characters long. Its first 4096 are "1" plus 2047 "+1" pairs (4095
    // characters) and a trailing "+", which adds up to 2048.
    EXPECT_EQ(EvaluateIntExpression(longSum, {}), 2048); // read up to 4096 characters
}

// The name is taken leftward from the position through dotted fields and subscripts, and rightward
// only to the end of the current segment. So the cursor on 'P' stops at Pos, and the cursor on ')'
// stops at Rec(2).
TEST(WatchExpression, IdentifierUnderTheMouse)
{
    const std::string line = "A:= Rec(2).Pos.X + 1";
    EXPECT_EQ(GetIdentAndSubsRL(line, static_cast<int>(line.find('X'))), "Rec(2).Pos.X");
    EXPECT_EQ(GetIdentAndSubsRL(line, static_cast<int>(line.find(')'))), "Rec(2)");
    EXPECT_EQ(GetIdentAndSubsRL(line, static_cast<int>(line.find('+'))), "");
    EXPECT_EQ(GetIdentAndSubsRL(line, static_cast<int>(line.find('P'))), "Rec(2).Pos");
    EXPECT_EQ(GetIdentAndSubsRL(line, static_cast<int>(line.find('e'))), "Rec");
    // Index 14 is the trailing '.', so the name before it is returned without the dot.
    EXPECT_EQ(GetIdentAndSubsRL("X:= T(I, B(J)).", 14), "T(I, B(J))");
    EXPECT_EQ(GetIdentAndSubsRL("Count", 99), "");
    EXPECT_EQ(GetIdentAndSubsRL("x)", 1), ""); // no matching "("
}

// After 35 additions, the history holds only the 30 newest: E34 first, down to E5.
TEST(WatchList, HistoryKeepsThirtyNewestFirst)
{
    TExpressionHistory h;
    for (int i = 0; i < 35; ++i) h.Add("E" + std::to_string(i));
    ASSERT_EQ(h.Items().size(), 30u);
    EXPECT_EQ(h.Items().front(), "E34");
    EXPECT_EQ(h.Items().back(), "E5");
    h.Add("E20"); // known: exchanged with the first
    EXPECT_EQ(h.Items()[0], "E20");
    // E20 sat at index 14 (34 - 20), so E34 takes that slot when the two are exchanged.
    EXPECT_EQ(h.Items()[14], "E34");
    EXPECT_EQ(h.Items().size(), 30u);

    IniFile ini;
    // Save writes Count and String0 onward in list order, and Load rebuilds the list in that same
    // order.
    h.Save(ini);
    EXPECT_EQ(ini.readString("Expressions", "Count"), "30");
    EXPECT_EQ(ini.readString("Expressions", "String0"), "E20");
    TExpressionHistory back;
    back.Load(ini);
    EXPECT_EQ(back.Items(), h.Items());
}

TEST(WatchList, MaintenanceAndFormatWords)
{
    WatchArray w;
    for (const char* t : {"A", "B", "C"}) {
        TWatchInfo i;
        i.VarText = t;
        AddWatchItem(w, i);
    }
    // MoveWatchItem returns the item's new index. A move past either end leaves the item where it
    // is. Deleting index 7 changes nothing.
    EXPECT_EQ(MoveWatchItem(w, 0, -1), 0);
    EXPECT_EQ(MoveWatchItem(w, 0, +1), 1);
    EXPECT_EQ(w[1].VarText, "A");
    EXPECT_EQ(MoveWatchItem(w, 2, +1), 2);
    DeleteWatchItem(w, 7);
    DeleteWatchItem(w, 0);
    EXPECT_EQ(w.size(), 2u);
    EXPECT_EQ(WatchGridRowCount(w), 31);
    ClearWatches(w);
    EXPECT_TRUE(w.empty());

    TWatchInfo x;
    std::string error;
    // A successful set of words marks the format as custom. Dims sets the display dimensions and
    // forces array display.
    ASSERT_TRUE(ApplyFormatWords(x, {"Real", "Engineering", "digits=3", "dims=2,3", "hex"}, error)) << error;
    EXPECT_TRUE(x.CustomFormat);
    EXPECT_EQ(x.UserFormat.DisplayType, dsReal);
    EXPECT_EQ(x.UserFormat.RealFormat, rfEngineering);
    EXPECT_EQ(x.UserFormat.Radix, nrHex);
    EXPECT_EQ(x.UserFormat.Digits, 3);
    EXPECT_TRUE(x.UserFormat.ForcedArray);
    EXPECT_EQ(x.UserFormat.DisplayDims, (std::vector<std::int32_t>{2, 3}));
    // The rejects: an unknown word, a digit count that is not a number or is too large (99), an
    // empty or negative dimension, and eleven dimensions.
    for (const char* bad : {"purple", "digits=x", "digits=99", "dims=2,,3", "dims=-1", "dims=1,1,1,1,1,1,1,1,1,1,1"})
        EXPECT_FALSE(ApplyFormatWords(x, {bad}, error)) << bad;
    // The word "default" clears CustomFormat.
    ASSERT_TRUE(ApplyFormatWords(x, {"default"}, error));
    EXPECT_FALSE(x.CustomFormat);
}
