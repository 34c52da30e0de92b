#include "CompileHelpers.h"
#include "compiler/CodeMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>

using namespace atov;
using namespace atov::testing;

TEST(CodeMap, IntrinsicChecks)
{
    const std::string decl = "code Put(void:int,int) = 8, Get(int:int) = 7, Ptr(void:@int) = 20, Any = 21; int X;\r\n";
    struct {
        const char* stmt;
        int error;
        int warning;
        const char* text;
    } cases[] = {
        {"Put(0, 65)", 0, 0, nullptr},
        {"Put(0)", 76, 0, "Too Few Intrinsic Arguments"},
        {"Put(0, 65, 1)", 75, 0, "Too Many Intrinsic Arguments"},
        {"Put(0, 1.5)", 77, 0, "Argument Type Mismatch - Expected: int Found: real Pos: 2"},
        {"X := Put(0, 65)", 78, 0, "Intrinic Procedure used as a function"},
        {"Get(0)", 79, 0, "Intrinsic Function used as a Procedure"},
        {"Ptr(5)", 0, 12, "Possible Type Mismatch - Expected: @int Found: int Pos: 1"},
        {"Ptr(@X)", 0, 0, nullptr},
        {"X := Any(1.5, 2); Any", 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        CompileResult r = compile(decl + "begin " + c.stmt + "; X := X end");
        if (c.error) {
            ASSERT_TRUE(r.hasError(c.error)) << c.stmt << "\n" << r.all();
            EXPECT_EQ(r.first(xmError)->Description, c.text);
        } else {
            EXPECT_EQ(r.errors, 0) << c.stmt << "\n" << r.all();
        }
        if (c.warning) {
            ASSERT_TRUE(r.hasWarning(c.warning)) << c.stmt;
            EXPECT_EQ(r.first(xmWarning)->Description, c.text);
        }
    }
    EXPECT_TRUE(compile("code Big = 256; begin end").hasError(7));
}

class CodeMapFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("atov_map_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        CompileBaseFolder() = dir.string();
    }
    void TearDown() override
    {
        CompileBaseFolder().clear();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(CodeMapFiles, AddressesMapToTheirSourceAcrossAnInclude)
{
    std::ofstream(dir / "Part.tov", std::ios::binary) << "X := 2;\r\nX := 3;\r\n";
    CompileResult r = compile("int X;\r\nbegin\r\nX := 1;\r\ninclude Part.tov;\r\n\r\nX := 4\r\nend");
    ASSERT_EQ(r.errors, 0) << r.all();
    const TSourceItem* inc = nullptr;
    std::string incName = std::filesystem::absolute(dir / "Part.tov").lexically_normal().string();
    ASSERT_TRUE(r.map.FilenameToSource(incName, inc));
    // Line 1 of the include ("X := 3") maps to code and back to that file.
    std::int32_t pc = r.map.LineNumberToPC(incName, 1, 1);
    ASSERT_GE(pc, 1);
    TPCInfo info;
    ASSERT_TRUE(r.map.PCToSourceData(pc, 1, info));
    EXPECT_EQ(info.Info.Filename, incName);
    EXPECT_EQ(info.Info.Line, 1);
    // The includer's code after it maps to the main text.
    std::int32_t after = r.map.LineNumberToPC("Main", 5, 1);
    ASSERT_TRUE(r.map.PCToSourceData(after, 1, info));
    EXPECT_EQ(info.Info.Filename, "Main");
    EXPECT_EQ(info.Info.Line, 5);
    // A line without code maps to the first instruction after it; a line
    // beyond the end to the last instruction.
    EXPECT_EQ(r.map.LineNumberToPC("Main", 4, 1), after);
    EXPECT_GE(r.map.LineNumberToPC("Main", 99, 1), after);
    EXPECT_EQ(r.map.LineNumberToPC("Nope", 1, 1), -1);
}

TEST(CodeMap, ScopesAndProcedures)
{
    CompileResult r = compile("int A;\r\nproc P;\r\nint A;\r\nA := 1;\r\nbegin\r\nA := 2;\r\nP\r\nend");
    ASSERT_EQ(r.errors, 0) << r.all();
    ASSERT_EQ(r.map.Dump.size(), 2u);
    const TProcItem& p = r.map.Dump[0];
    EXPECT_EQ(p.ProcName, "P");
    EXPECT_EQ(p.Level, 0);
    EXPECT_EQ(r.map.Dump[1].ProcName, "Main");
    TSymbolItem si;
    TProcItem pi;
    ASSERT_TRUE(r.map.GetSymbolByName(p.BeginPC + 2, 1, "a", si, pi));
    EXPECT_EQ(pi.ProcName, "P");
    EXPECT_EQ(si.Level, 1);
    EXPECT_EQ(si.FullName, "a");
    ASSERT_TRUE(r.map.GetSymbolByName(r.map.Dump[1].EndPC, 1, "A", si, pi));
    EXPECT_EQ(pi.ProcName, "Main");
    EXPECT_EQ(si.Offset, 8);
    std::string file, proc;
    ASSERT_TRUE(r.map.AddressToProcName(p.BeginPC + 1, file, proc));
    EXPECT_EQ(proc, "P");
    ASSERT_TRUE(r.map.AddressToProcName(p.BeginPC, file, proc));
    EXPECT_EQ(proc, "Main"); // the first address belongs to the parent
    TProcItem found;
    EXPECT_TRUE(r.map.GetProcedureByName(p.BeginPC + 2, 1, "p", found));
    EXPECT_EQ(found.ProcName, "P");
    EXPECT_FALSE(r.map.GetProcedureByName(-1, 1, "P", found));
}

TEST(CodeMap, EmptyProgramHasAnEmptyPosition)
{
    CompileResult r = compile("");
    ASSERT_EQ(r.errors, 0);
    TPCInfo info;
    r.map.PCToSourceData(1, 1, info);
    EXPECT_GE(r.map.GetMaxPC(), 0);
}

// The line map keeps every record as given, whatever its steps: small ones
// packed, backward and long ones, wide columns and other sources kept whole.
TEST(CodeMap, LineMapKeepsEveryRecord)
{
    TPCArray map;
    map.setSource("Main", stMain);
    std::vector<TPCInfo> want;
    std::int32_t pc = 0, line = 0;
    for (int k = 0; k < 1000; ++k) {
        TPCInfo p;
        pc += k % 97 == 0 ? 300 : (k % 53 == 0 ? -5 : k % 7);
        line += k % 89 == 0 ? 40 : (k % 61 == 0 ? -2 : k % 3 == 0);
        p.PC = pc;
        p.Info = TSourceInfo{k % 71 == 0 ? "/lib/other.tov" : "Main", k % 71 == 0 ? stInclude : stMain, line,
                             k % 31 == 0 ? 400 : k % 200};
        want.push_back(p);
        map.push_back(p);
    }
    ASSERT_EQ(map.size(), want.size());
    size_t i = 0;
    for (const TPCInfo& got : map) {
        EXPECT_EQ(got.PC, want[i].PC) << i;
        EXPECT_EQ(got.Info.Line, want[i].Info.Line) << i;
        EXPECT_EQ(got.Info.Column, want[i].Info.Column) << i;
        EXPECT_EQ(got.Info.Filename, want[i].Info.Filename) << i;
        EXPECT_EQ(got.Info.SourceType, want[i].Info.SourceType) << i;
        ++i;
    }
}

// The echo of all text read: the internal includes, then the main text with
// an include file's text where it was read.
TEST(CodeMap, ListTextEchoesTheTextsInReadingOrder)
{
    auto dir = std::filesystem::temp_directory_path() / ("atov_list_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "inc.tov", std::ios::binary) << "int B;\n";
    const std::string main = "int A;\ninclude " + (dir / "inc.tov").string() + ";\nbegin A:= 1; B:= A end";
    CompileResult r = compile(main, {TInternalInclude{"int Z;\n", "ATOVCodes.tov"}});
    ASSERT_EQ(r.errors, 0) << r.all();
    const size_t inc = main.find(';', main.find("include")) + 2; // the name, its ";" and one more character
    EXPECT_EQ(r.map.ListText(), "int Z;\n" + main.substr(0, inc) + "int B;" + main.substr(inc));
    std::filesystem::remove_all(dir);
}

// The first instruction of the first row at or after the asked one, in the
// order the code was emitted; past the last row, the last instruction.
TEST(CodeMap, RowsBindToTheFirstInstructionAtOrAfterThem)
{
    CompileResult r = compile("int A, B, K;\r\n"                          // 0
                              "begin A:= 1; B:= 2; A:= A + B; B:= B * A;\r\n" // 1
                              "\\ a comment\r\n"                           // 2
                              "A:= A + B;\r\n"                             // 3
                              "K:= 7;\r\n"                                 // 4
                              "A:= A\r\n"                                  // 5: its load is compiled at the next token
                              ";\r\n"                                      // 6
                              "end\r\n");                                  // 7
    ASSERT_EQ(r.errors, 0) << r.all();
    const TPCArray* map = nullptr;
    ASSERT_TRUE(r.map.FilenameToPCArray("Main", map));
    // The first entry of a row, and the row of the entry at an address.
    auto firstOf = [&](std::int32_t row) -> std::int32_t {
        for (TPCInfo e : *map)
            if (e.Info.Line == row) return e.PC + 1;
        return -1;
    };
    ASSERT_GT(firstOf(3), 0);
    EXPECT_EQ(r.map.LineNumberToPC("Main", 1, 1), firstOf(1));
    EXPECT_EQ(r.map.LineNumberToPC("Main", 2, 1), firstOf(3)); // not into the middle of row 1
    EXPECT_EQ(r.map.LineNumberToPC("Main", 4, 1), firstOf(4));
    ASSERT_EQ(firstOf(5), -1);
    EXPECT_EQ(r.map.LineNumberToPC("Main", 5, 1), firstOf(6)); // not row 4's store
    EXPECT_EQ(r.map.LineNumberToPC("Main", 0, 1), firstOf(1));
    EXPECT_EQ(r.map.LineNumberToPC("Main", 40, 1), map->back().PC + 1); // the final return
    EXPECT_EQ(LastTextRow(r.map.SourceArray[0]), 7);
}

// Lines of a long program only roughly rise (loops close on the row after
// their body): the search finds the first entry at or past a row in every
// stretch of the map.
TEST(CodeMap, RowSearchOverALongMapWithLoops)
{
    std::string src = "int I, A;\r\nbegin\r\n";
    for (int k = 0; k < 300; ++k) src += "for I:= 1 to 2 do\r\n  [A:= A + I;\r\n  A:= A * 2]\r\n;\r\n";
    src += "end\r\n";
    CompileResult r = compile(src);
    ASSERT_EQ(r.errors, 0) << r.all();
    const TPCArray* map = nullptr;
    ASSERT_TRUE(r.map.FilenameToPCArray("Main", map));
    ASSERT_GT(map->size(), 1000u);
    std::vector<TPCInfo> all(map->begin(), map->end());
    for (std::int32_t row = 0; row < 1205; row += 7) {
        std::int32_t want = all.back().PC;
        for (const TPCInfo& e : all)
            if (e.Info.Line >= row) {
                want = e.PC;
                break;
            }
        ASSERT_EQ(r.map.LineNumberToPC("Main", row, 1), want + 1) << row;
    }
}

// The head of a for loop is compiled on the row of its "do": the first row
// of the body starts with the body, which runs on every pass.
TEST(CodeMap, AForLoopsHeadBelongsToItsOwnRow)
{
    CompileResult r = compile("int I, A;\r\nbegin\r\nfor I:= 1 to 3 do\r\n  A:= A + I;\r\nend\r\n");
    ASSERT_EQ(r.errors, 0) << r.all();
    const std::vector<std::uint8_t> image = loadText(r.code);
    const std::int32_t body = r.map.LineNumberToPC("Main", 3, 1);
    ASSERT_GT(body, 1);
    EXPECT_EQ(image[static_cast<std::size_t>(body) - 5], 24) << "the FOR ends just before the body";
    TPCInfo at;
    ASSERT_TRUE(r.map.PCToSourceData(body - 5, 1, at));
    EXPECT_EQ(at.Info.Line, 2);
}
