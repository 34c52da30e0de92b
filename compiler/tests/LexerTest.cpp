#include "CompileHelpers.h"
#include "compiler/CodeMap.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <filesystem>
#include <unistd.h>
#include <fstream>

using namespace atov;
using namespace atov::testing;

namespace {

const TSymbolItem* mainSymbol(const CompileResult& r, const std::string& name)
{
    if (r.map.Dump.empty()) return nullptr;
    for (const TSymbolItem& s : r.map.Dump.back().Symbols)
        if (s.Name == name) return &s;
    return nullptr;
}

} // namespace

// Each literal is defined as a constant; the constant's value shows what the
// lexer read.
struct LiteralCase {
    const char* text;
    bool real;
    double value;
    int error; // 0: none expected
};

class Literals : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Literals, ReadAsTheLanguageDefines)
{
    const LiteralCase& c = GetParam();
    CompileResult r = compile(std::string("define X = ") + c.text + "; begin end");
    if (c.error) {
        EXPECT_TRUE(r.hasError(c.error)) << c.text << "\n" << r.all();
        return;
    }
    ASSERT_EQ(r.errors, 0) << c.text << "\n" << r.all();
    const TSymbolItem* s = mainSymbol(r, "X");
    ASSERT_NE(s, nullptr);
    if (c.real) {
        EXPECT_EQ(s->SymType, 6) << c.text;
        EXPECT_DOUBLE_EQ(s->RealConst, c.value) << c.text;
    } else {
        EXPECT_EQ(s->SymType, 5) << c.text;
        EXPECT_EQ(s->Offset, static_cast<std::int32_t>(c.value)) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lexer, Literals,
    ::testing::Values(LiteralCase{"1_000", false, 1000, 0}, LiteralCase{"$7FFF_FFFF", false, 2147483647, 0},
                      LiteralCase{"$FFFFFFFF", false, -1, 0}, LiteralCase{"$1FFFFFFFF", false, 0, 6},
                      LiteralCase{"%1111", false, 15, 0}, LiteralCase{"%2", false, 0, 31},
                      LiteralCase{"^0", false, 48, 0}, LiteralCase{"^A", false, 65, 0},
                      LiteralCase{"1.5E-2", true, 0.015, 0}, LiteralCase{".5", true, 0.5, 0},
                      LiteralCase{"12E3", true, 12000, 0}, LiteralCase{"1E", true, 0, 31},
                      LiteralCase{"$", false, 0, 31}, LiteralCase{"2147483647", false, 2147483647, 0},
                      LiteralCase{"2147483648", false, -2147483648.0, 0},
                      LiteralCase{"-2147483648", false, -2147483648.0, 0},
                      LiteralCase{"21474836480", false, -2147483648.0, 0},
                      LiteralCase{"2147483649", false, 0, 6}, LiteralCase{"true", false, -1, 0},
                      LiteralCase{"false", false, 0, 0}, LiteralCase{"1e400", true, 0, 6},
                      // digits before a point or an exponent, with leading zeros and past the integers
                      LiteralCase{"007.25", true, 7.25, 0}, LiteralCase{"0_0.5", true, 0.5, 0},
                      LiteralCase{"2147483648.5", true, 2147483648.5, 0},
                      LiteralCase{"000000000000000000001E1", true, 10, 0},
                      LiteralCase{"00001E-400", true, 0, 0}, LiteralCase{"00001E400", true, 0, 6},
                      LiteralCase{"99999999999E0", true, 99999999999.0, 0}));

// Real literals convert to the nearest double, as the C library's strtod
// does in the C locale, however many digits or whatever exponent they have.
TEST(Lexer, RealLiteralsAreCorrectlyRounded)
{
    std::vector<std::string> cases = {
        "4.84143144246472090e+00", "0.1", "0.3", "2.2250738585072014e-308", "1.7976931348623157e308",
        "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-330", "123456789012345678901234567890.5",
        "3.14159265358979323846264338327950288419716939937510582097494459", "9007199254740993.0",
        "1e23", "8.589973e9", "5e-1", "0.000000000000000000000000000000000000000000001e45",
        "1_000.000_1", "6.02214076E23", "1.5e-2", "123.456e+7", "7.", "1.E5", ".1", ".000123e-3",
        "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e99",
        "1e-99999", "2.4703282292062327e-324",
        // the largest double written out in full, and a long run of digits
        "17976931348623157" + std::string(292, '0') + ".0", "0." + std::string(400, '3') + "e1",
    };
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(c, nullptr);
    for (const std::string& text : cases) {
        std::string plain;
        for (char ch : text)
            if (ch != '_') plain += ch;
        double want = strtod_l(plain.c_str(), nullptr, c);
        CompileResult r = compile("define X = " + text + "; begin end");
        ASSERT_EQ(r.errors, 0) << text << "\n" << r.all();
        const TSymbolItem* s = mainSymbol(r, "X");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->SymType, 6) << text;
        std::uint64_t got = 0, exp = 0;
        std::memcpy(&got, &s->RealConst, sizeof got);
        std::memcpy(&exp, &want, sizeof exp);
        EXPECT_EQ(got, exp) << text << ": " << s->RealConst << " vs " << want;
    }
    freelocale(c);
    // Past the largest double is a range error, as before.
    EXPECT_TRUE(compile("define X = 1.8e308; begin end").hasError(6));
    EXPECT_TRUE(compile("define X = 0.0000000000000000000000000000001e340; begin end").hasError(6));
}

TEST(Lexer, ReservedWordsByTheirFirstLetters)
{
    // beginx is begin, whistle is while, and capitalised words are names.
    EXPECT_EQ(compile("beginx end").errors, 0);
    EXPECT_EQ(compile("int I; begin I := 0; whistle I < 2 do I := I + 1 end").errors, 0);
    CompileResult dox = compile("int I; begin I := 0; while I < 2 dox I := I + 1 end");
    EXPECT_TRUE(dox.hasError(23)) << dox.all();
    CompileResult mixed = compile("bEgin end");
    EXPECT_TRUE(mixed.hasError(26)) << mixed.all();
    ASSERT_NE(mixed.first(xmError), nullptr);
    EXPECT_EQ(mixed.first(xmError)->Description, "Illegal Factor  - Invalid Reserved Word");
    EXPECT_EQ(compile("int BEGIN, Beg; begin BEGIN := 1; Beg := BEGIN end").errors, 0);
}

TEST(Lexer, Comments)
{
    // "\ a \ b": b is code again; "\\" runs to the end of the line; an
    // inline comment open at the end of input just ends there.
    EXPECT_EQ(runProgram("begin \\ a \\ IntOut(0, 1); \\\\ IntOut(0, 2);\r\nIntOut(0, 3) end \\ open"), "13");
}

TEST(Lexer, ConditionalRegionsSkipStringsAndSwitchBack)
{
    EXPECT_EQ(runProgram("begin con 0; Text(0, \"no \\ con 1 \\ ] ;\"); con 1; Text(0, \"yes\") end"), "yes");
    CompileResult open = compile("begin con 0; Text(0, \"never closed");
    EXPECT_TRUE(open.hasError(63)) << open.all();
    std::string many;
    for (int k = 0; k < 1000; ++k) many += "con 0; con 1; str 1; con 0; ";
    EXPECT_EQ(runProgram("begin " + many + "Text(0, \"no\"); con 1; Text(0, \"yes\") end"), "yes");
}

TEST(Lexer, StringOpenAtEndOfInputStopsTheCompile)
{
    CompileResult r = compile("int X; begin X := \"abc");
    EXPECT_TRUE(r.hasError(63));
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(r.code.empty());
    EXPECT_EQ(r.messages.back().Description, "Errors Detected: 1");
}

TEST(Lexer, ControlCharacterWarning)
{
    CompileResult r = compile(std::string("int C; begin C := ^\x01; C := C end"));
    EXPECT_TRUE(r.hasWarning(3)) << r.all();
}

class IncludeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("atov_inc_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "lib");
        CompileBaseFolder() = dir.string();
    }
    void TearDown() override
    {
        CompileBaseFolder().clear();
        std::filesystem::remove_all(dir);
        CompileLibraries().clear();
    }
    void write(const std::string& rel, const std::string& text)
    {
        std::ofstream(dir / rel, std::ios::binary) << text;
    }
    std::filesystem::path dir;
};

TEST_F(IncludeFiles, SearchOrderAndSeparation)
{
    // The included file's last token is separated from the includer's next
    // one by the line feed delivered on return.
    write("Defs.tov", "define A = 4");
    write("lib/More.tov", "define B = 5;  \r\n\r\n");
    CompileLibraries().push_back(TLibEntry{(dir / "lib").string(), TLibInfo{true, ltPath}});
    EXPECT_EQ(runProgram("include Defs;\r\n;include More.tov;\r\nbegin IntOut(0, A * B) end"), "20");
    // The library folders are searched with the name as written: only the
    // search against the current folder supplies a missing ".tov".
    EXPECT_TRUE(compile("include More;\r\nbegin end").hasError(70));
    // Windows-style names map to host paths; a missing file is error 70.
    EXPECT_EQ(runProgram("include C:\\lib\\More.tov;\r\nbegin IntOut(0, B) end").find("COMPILE ERROR"), 0u);
    EXPECT_EQ(runProgram("include .\\lib\\More.tov;\r\nbegin IntOut(0, B) end"), "5");
    // Relative names with folders: beside the including file, then in the
    // library folders.
    std::filesystem::create_directories(dir / "lib" / "sub");
    write("lib/sub/Deep.tov", "define D = 6;");
    write("lib/Mid.tov", "include sub\\Deep.tov;");
    CompileResult twice = compile("include sub/Deep.tov;\r\ninclude lib/Mid.tov;\r\nbegin end");
    EXPECT_TRUE(twice.hasError(11)) << twice.all(); // both files found: D is declared twice
    EXPECT_FALSE(twice.hasError(70)) << twice.all();
    EXPECT_EQ(runProgram("include lib/Mid.tov;\r\nbegin IntOut(0, D) end"), "6");
    CompileResult missing = compile("include Nothing.tov; begin end");
    ASSERT_TRUE(missing.hasError(70));
    EXPECT_EQ(missing.first(xmError)->Description, "Bad File Spec Syntax  - File: Nothing.tov does not exist");
}

TEST_F(IncludeFiles, NestingLimitEmptyNameAndMissingSemicolon)
{
    write("Self.tov", "include Self.tov;\r\n");
    CompileResult self = compile("include Self.tov; begin end");
    EXPECT_TRUE(self.hasError(69)) << self.all();
    CompileResult empty = compile("include ; begin end");
    ASSERT_TRUE(empty.hasError(70));
    EXPECT_EQ(empty.first(xmError)->Description, "Bad File Spec Syntax  - No file specified");
    CompileResult open = compile("begin end; include Defs");
    EXPECT_TRUE(open.hasError(70)) << open.all();
}

TEST_F(IncludeFiles, DeclarationsTitleIsTakenAsIncluded)
{
    CompileResult r = compile("inc\tC:\\CTOV\\ATOVCodes.tov;\t\\intrinsic declarations\r\n\r\nbegin\r\nCrLf(0)\r\nend;",
                              {TInternalInclude{kTestDecls, "ATOVCodes.tov"}});
    EXPECT_EQ(r.errors, 0) << r.all();
    CompileResult lower = compile("include c:\\ctov\\atovcodes.tov; begin CrLf(0) end",
                                  {TInternalInclude{kTestDecls, "ATOVCodes.tov"}});
    EXPECT_EQ(lower.errors, 0) << lower.all();
}
