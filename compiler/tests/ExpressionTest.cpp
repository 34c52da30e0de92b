/*
 * Checks expression handling at three levels. First, constant folding, read back from the symbol a
 * define produces. Second, the error and warning numbers for bad constant and run-time
 * expressions. Third, the exact bytes or code text emitted for immediates, global loads, strings,
 * procedure calls and array constants. The helpers look up a symbol in the code map's dump and
 * search the loaded image for byte runs, and the last test feeds very deep nesting, which must end
 * in errors with no code.
 */
#include "CompileHelpers.h"
#include "compiler/CodeMap.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

namespace {

// Searches only the last scope in the dump, the one these tests treat as the main program's.
// Returns null when the dump is empty or the name is absent.
const TSymbolItem* mainSymbol(const CompileResult& r, const std::string& name)
{
    if (r.map.Dump.empty()) return nullptr;
    for (const TSymbolItem& s : r.map.Dump.back().Symbols)
        if (s.Name == name) return &s;
    return nullptr;
}

// The loaded bytes of the main program's code, without the image's byte 0.
std::vector<std::uint8_t> bytesOf(const CompileResult& r)
{
    std::vector<std::uint8_t> img = loadText(r.code);
    return std::vector<std::uint8_t>(img.begin() + 1, img.end());
}

// True when needle occurs as a contiguous run in hay; an empty needle always matches.
bool contains(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

} // namespace

struct FoldCase {
    // Text placed after define X = in the compiled source.
    const char* expr;
    // Chooses whether the folded value is read from RealConst or, for integers, from Offset.
    bool real;
    // Expected value; integer cases are converted to int32, so -2147483648.0 stands for the
    // wrapped sum.
    double value;
};

class Folding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Folding, ConstantExpressions)
{
    const FoldCase& c = GetParam();
    CompileResult r = compile(std::string("define X = ") + c.expr + "; begin end");
    ASSERT_EQ(r.errors, 0) << c.expr << "\n" << r.all();
    const TSymbolItem* s = mainSymbol(r, "X");
    ASSERT_NE(s, nullptr);
    if (c.real) EXPECT_DOUBLE_EQ(s->RealConst, c.value) << c.expr;
    else EXPECT_EQ(s->Offset, static_cast<std::int32_t>(c.value)) << c.expr;
}

// 1 << 33 gives 2, so the shift count is taken modulo 32. -16 >> 28 gives 15 because >> shifts in
// zeros, while ->> keeps the sign. $F0 & $3C ! 1 folds to $30 or 1. True is -1. if takes the then
// branch for 2 but the else branch for $100. sqrt truncates. swap exchanges the bytes within each
// 16-bit half. fix takes 2.5 to 2, 3.5 to 4 and -2.5 to -2.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Folding,
    ::testing::Values(FoldCase{"7/2", false, 3}, FoldCase{"(7/2) + rem(7/2)", false, 4},
                      FoldCase{"rem(17/5)", false, 2}, FoldCase{"-7/2", false, -3}, FoldCase{"1.0/0.5", true, 2.0},
                      FoldCase{"(1 = 1)", false, -1}, FoldCase{"~(1 = 1)", false, 0}, FoldCase{"not 1 = 2", false, -1},
                      FoldCase{"-2*3", false, -6}, FoldCase{"1 << 33", false, 2}, FoldCase{"-16 ->> 2", false, -4},
                      FoldCase{"-16 >> 28", false, 15}, FoldCase{"$F0 & $3C ! 1", false, 0x31},
                      FoldCase{"5 xor 3", false, 6}, FoldCase{"if 2 then 10 else 20", false, 10},
                      FoldCase{"if $100 then 10 else 20", false, 20}, FoldCase{"sqrt(7)", false, 3},
                      FoldCase{"sqrt(6)", false, 2}, FoldCase{"sqrt(2.25)", true, 1.5}, FoldCase{"sq(-3)", false, 9},
                      FoldCase{"abs(-4.5)", true, 4.5}, FoldCase{"ext($80)", false, -128},
                      FoldCase{"swap($11223344)", false, 0x22114433}, FoldCase{"fix(2.5)", false, 2},
                      FoldCase{"fix(3.5)", false, 4}, FoldCase{"fix(-2.5)", false, -2}, FoldCase{"float(3)", true, 3.0},
                      FoldCase{"sizeof(real)", false, 8}, FoldCase{"sizeof(char)", false, 1},
                      FoldCase{"2147483647 + 1", false, -2147483648.0}));

TEST(Expressions, ConstantErrors)
{
    struct {
        const char* src;
        int error;
    } cases[] = {{"define W = 1/0;", 73}, {"define W = 3 + 2.0;", 46}, {"define W = fix(3);", 37},
                 {"define W = sqrt(-4);", 80}, {"define W = 1.5 & 1;", 47}, {"define W = Nope;", 42},
                 {"define W = sizeof(Nope);", 10}, {"define W = 1e300 * 1e300;", 74}, {"define W = abs 1;", 39},
                 {"define W = (1;", 44}};
    // Each source must report its listed error number; any further errors it produces are allowed.
    for (const auto& c : cases) {
        CompileResult r = compile(std::string(c.src) + " begin end");
        EXPECT_TRUE(r.hasError(c.error)) << c.src << "\n" << r.all();
    }
}

// These are the same checks as for constants, raised while generating statement code. The real
// comparison and the double negations only warn, so realEq still compiles without errors.
TEST(Expressions, RunTimeTypeErrorsAndWarnings)
{
    CompileResult mixed = compile("int I; begin I := 3 + 2.0 end");
    EXPECT_TRUE(mixed.hasError(46));
    CompileResult realEq = compile("real A; begin A := 1.0; if A = 0.5 then A := 2.0 end");
    EXPECT_TRUE(realEq.hasWarning(2));
    EXPECT_EQ(realEq.errors, 0);
    CompileResult doubled = compile("int X, Y; begin Y := 1; X := - -Y; Y := X end");
    EXPECT_TRUE(doubled.hasWarning(7));
    CompileResult notNot = compile("int X; begin X := ~~0; X := X end");
    EXPECT_TRUE(notNot.hasWarning(7));
    EXPECT_TRUE(compile("int I; begin I := fix(3) end").hasError(37));
    EXPECT_TRUE(compile("int I; begin I := 1.5 << 2 end").hasError(47));
    EXPECT_TRUE(compile("int I; begin I := Nope + 1 end").hasError(10));
    EXPECT_TRUE(compile("int I; begin I := * end").hasError(26));
    CompileResult undeclared = compile("int I; begin I := Foo end");
    ASSERT_NE(undeclared.first(xmError), nullptr);
    EXPECT_EQ(undeclared.first(xmError)->Description, "Undeclared Name  - Foo");
}

TEST(Expressions, ImmediateFormsAndShortGlobalLoad)
{
    // GENIMM: IMS for -127..127, IMM otherwise (so -128 takes IMM).
    auto imm = [](const char* v) {
        // V is a folded constant, so storing it emits an immediate whose form depends on its
        // value.
        return bytesOf(compile(std::string("int I; define V = ") + v + "; begin I := V end"));
    };
    EXPECT_TRUE(contains(imm("127"), {36, 127}));
    EXPECT_TRUE(contains(imm("128"), {11, 128, 0, 0, 0}));
    // -128 lies outside the one-byte range, so it takes four little-endian bytes of its two's
    // complement.
    EXPECT_TRUE(contains(imm("-128"), {11, 0x80, 0xFF, 0xFF, 0xFF}));
    // -127 fits the one-byte form as 0x81.
    EXPECT_TRUE(contains(imm("-127"), {36, 0x81}));
    // A global at offset 100 loads as the single byte 228; one at 200 with LOD.
    CompileResult g = compile("int I; define N = 0; " + std::string("int W(23); int A, B(21), C; begin I := A; I := C end"));
    ASSERT_EQ(g.errors, 0) << g.all();
    // A is at 8 + 4 (I) + 4 (W) + 92 (W's storage) = 108, B at 112, C at 116 + 84 = 200.
    std::vector<std::uint8_t> b = bytesOf(g);
    EXPECT_TRUE(contains(b, {static_cast<std::uint8_t>(128 + 108), 3, 0, 8, 0, 0, 0}));
    // C at 200 is beyond the single-byte form, so its load carries the full 32-bit offset.
    EXPECT_TRUE(contains(b, {1, 0, 200, 0, 0, 0}));
}

TEST(Expressions, GoldenCodeText)
{
    // int A; A := 5: the withdrawn jump over (no) nested procedures, the
    // frame reservation, IMS 5, STO 0,8, RET, end.
    CompileResult r = compile("int A; begin A := 5 end");
    ASSERT_EQ(r.errors, 0);
    // The whole code text is compared, so any change to the emitted bytes or their layout fails
    // here.
    EXPECT_EQ(r.code, "\r\n;0000000007*00000000\r\n;00000000090C000000240503000800000006\r\n$\x1A");
    // A string constant: jump over the bytes, bit 7 on the last one.
    CompileResult s = compile("int A; begin A := \"AB\" end");
    ASSERT_EQ(s.errors, 0);
    EXPECT_EQ(s.code, "\r\n;0000000007*00000000\r\n;00000000090C00000007*00000000\r\n;0000000A41"
                      "42\r\n;0000000BC2\r\n;0000000C\r\n^000000060B*0000000A03000800000006\r\n$\x1A");
    std::vector<std::uint8_t> img = loadText(s.code);
    // JMP at 5 jumps to C (image index 13), past the string.
    EXPECT_EQ(img[6 + 1], 13);
    // A procedure with two parameters, called with two arguments: the jump
    // over it is resolved by a fix-up, its own (empty) jump is withdrawn and
    // overwritten by its frame reservation.
    CompileResult p = compile("proc P; int A, B; A := B; begin P(1, 2) end");
    ASSERT_EQ(p.errors, 0);
    EXPECT_EQ(p.code, "\r\n;0000000007*0000000007*00000000\r\n;00000005090800000001010400000003010000000006"
                      "\r\n^000000010908000000240124020A070501*0000000506\r\n$\x1A");
    // With string 0, the hex shows 41 42 for A and B followed by a 00 byte, where the default
    // marks B with bit 7.
    CompileResult z = compile("int A; begin string 0; A := \"AB\" end");
    EXPECT_NE(z.code.find("414200"), std::string::npos);
}

TEST(Expressions, ArrayConstantTables)
{
    CompileResult r = compile("int A; begin A := [1, 2, 3] end");
    ASSERT_EQ(r.errors, 0);
    // The three elements appear as 32-bit little-endian words in the code text.
    EXPECT_NE(r.code.find("010000000200000003000000"), std::string::npos);
    CompileResult s = compile("int A; begin A := [\"ab\", \"c\"] end");
    ASSERT_EQ(s.errors, 0);
    // Both strings first, then a table of two relocated addresses.
    std::vector<std::uint8_t> b = bytesOf(s);
    // Each string has bit 7 set on its last character, so c alone is marked.
    EXPECT_TRUE(contains(b, {'a', 'b' | 0x80, 'c' | 0x80}));
    EXPECT_NE(s.code.find("*0000000A*0000000C"), std::string::npos) << s.code;
    CompileResult real = compile("real R; begin R := [1.5, 2.0] end");
    EXPECT_EQ(real.errors, 0) << real.all();
    // Mixing integer and real elements must fail, and an unclosed list must report its own error.
    EXPECT_TRUE(compile("int A; begin A := [1, 2.0] end").hasError(46));
    EXPECT_TRUE(compile("int A; begin A := [1, 2; end").hasError(50));
}

TEST(Expressions, DeepNestingIsAnErrorNotACrash)
{
    // 100000 nested parentheses must end in errors and empty code text rather than exhausting the
    // stack.
    std::string deep = "int A; begin A := " + std::string(100000, '(') + "1" + std::string(100000, ')') + " end";
    CompileResult r = compile(deep);
    EXPECT_GT(r.errors, 0);
    EXPECT_TRUE(r.code.empty());
    std::string arrays = "int A; begin A := " + std::string(50000, '[') + " end";
    EXPECT_GT(compile(arrays).errors, 0);
    // Long runs of unary minus are bounded the same way as the unclosed brackets above.
    std::string neg = "int A; begin A := " + std::string(100000, '-') + "1 end";
    EXPECT_GT(compile(neg).errors, 0);
}
