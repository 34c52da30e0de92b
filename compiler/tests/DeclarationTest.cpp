/*
 * Tests how declarations compile: frame offsets and levels of variables and parameters, the
 * layouts of arrays, records and defines, forward and frameless procedures, and the errors and
 * warnings for duplicates, shadowing, unused names and full tables. Each test compiles source
 * through the shared helpers. It then looks up a symbol in the code map's dump, searches the
 * emitted bytes for an expected run, or runs the program and compares its printed output. The
 * three local helpers below do the symbol lookup and the byte search.
 */
#include "CompileHelpers.h"
#include "compiler/CodeMap.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

namespace {

// Returns the first symbol called name in the first procedure entry called proc that has one, or
// null when no entry matches. The pointer points into r.map.Dump and stays valid only while r
// lives.
const TSymbolItem* symbolIn(const CompileResult& r, const std::string& proc, const std::string& name)
{
    for (const TProcItem& p : r.map.Dump)
        if (p.ProcName == proc)
            for (const TSymbolItem& s : p.Symbols)
                if (s.Name == name) return &s;
    return nullptr;
}

// Turns the compiled code text into bytes and drops byte 0, so byte searches run only over the
// code that follows it.
std::vector<std::uint8_t> bytesOf(const CompileResult& r)
{
    std::vector<std::uint8_t> img = loadText(r.code);
    return std::vector<std::uint8_t>(img.begin() + 1, img.end());
}

// True when needle occurs as one contiguous run in hay. An empty needle matches at hay's start, so
// it counts as found whenever hay is not empty.
bool contains(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

} // namespace

TEST(Declarations, ParametersAreTheFirstVariables)
{
    // P receives two arguments and declares A and B. The arguments take the first local offsets in
    // declaration order, 4 bytes apart, at static level 1.
    CompileResult r = compile("proc P; int A, B; A := B; begin P(1, 2) end");
    ASSERT_EQ(r.errors, 0) << r.all();
    EXPECT_EQ(symbolIn(r, "P", "A")->Offset, 0);
    EXPECT_EQ(symbolIn(r, "P", "B")->Offset, 4);
    EXPECT_EQ(symbolIn(r, "P", "B")->Level, 1);
    // ARG 7, CAL level 1.
    EXPECT_TRUE(contains(bytesOf(r), {10, 7, 5, 1}));
}

TEST(Declarations, MainFrameLayoutWithAnArray)
{
    // Main's variables start at offset 8. A is at 8 and R at 12. Because R is a real, B starts at
    // 20. B's 4-byte slot plus ten 4-byte elements is 44 bytes, so C lands at 20 + 44 = 64.
    CompileResult r = compile("int A; real R; int B(10); int C; begin A := C end");
    ASSERT_EQ(r.errors, 0) << r.all();
    EXPECT_EQ(symbolIn(r, "Main", "A")->Offset, 8);
    EXPECT_EQ(symbolIn(r, "Main", "R")->Offset, 12);
    EXPECT_EQ(symbolIn(r, "Main", "B")->Offset, 20);
    EXPECT_EQ(symbolIn(r, "Main", "C")->Offset, 64);
    EXPECT_EQ(symbolIn(r, "Main", "B")->Dims, std::vector<std::uint16_t>{10});
    // HPI 24, then dims 10, count 1, size 4, ADR 0,20, MKARRAY.
    EXPECT_TRUE(contains(bytesOf(r), {9, 24, 0, 0, 0, 36, 10, 36, 1, 36, 4, 33, 0, 20, 0, 0, 0, 72}));
}

TEST(Declarations, CharArrayStorage)
{
    CompileResult r = compile("char S(3, 4); int N; begin N := S(1, 2) end");
    ASSERT_EQ(r.errors, 0);
    // 8 (result slot) + 4 (slot) + 12 (row addresses) + 12 (characters).
    EXPECT_EQ(symbolIn(r, "Main", "N")->Offset, 36);
    // Writing the last cell (2,3) and the first cell (0,0) and reading both back shows that the
    // two corners do not overlap. The output order follows the ChOut calls, giving "pq".
    EXPECT_EQ(runProgram("char S(3, 4); begin S(2, 3) := ^q; S(0, 0) := ^p; ChOut(0, S(0, 0)); ChOut(0, S(2, 3)) end"),
              "pq");
}

TEST(Declarations, DefineCountsAndWarnings)
{
    // A and B count up from 0. C is set explicitly to 10, and D continues from C, so D is 11.
    CompileResult r = compile("define A, B, C = 10, D; begin end");
    ASSERT_EQ(r.errors, 0);
    EXPECT_EQ(symbolIn(r, "Main", "A")->Offset, 0);
    EXPECT_EQ(symbolIn(r, "Main", "B")->Offset, 1);
    EXPECT_EQ(symbolIn(r, "Main", "C")->Offset, 10);
    EXPECT_EQ(symbolIn(r, "Main", "D")->Offset, 11);
    // Two names with no comma between them draw warning 5 rather than an error.
    EXPECT_TRUE(compile("define A B; begin end").hasWarning(5));
}

TEST(Declarations, FramelessProcedures)
{
    // P declares no locals and no procedures of its own. The bytes must contain the one-byte JSR
    // and RTS codes named below.
    CompileResult r = compile("int G; proc P; G := 1; begin P end");
    ASSERT_EQ(r.errors, 0);
    std::vector<std::uint8_t> b = bytesOf(r);
    EXPECT_TRUE(contains(b, {39})); // RTS
    EXPECT_TRUE(contains(b, {38})); // JSR
    // A procedure with nested procedures always gets a frame, so a nested
    // procedure calling its parent works.
    EXPECT_EQ(runProgram("int N; proc Outer; proc Inner; [N := N - 1; if N > 0 then Outer]; [IntOut(0, N); Inner];"
                         " begin N := 3; Outer end"),
              "321");
}

TEST(Declarations, ForwardProcedures)
{
    // A forward declaration completed by a later proc compiles cleanly. One that is never
    // completed is error 66. A public proc or an eproc declared inside another procedure is error
    // 68.
    EXPECT_EQ(compile("fproc F; proc F; F; begin F end").errors, 0);
    EXPECT_TRUE(compile("fproc F; proc G; G; begin G end").hasError(66));
    EXPECT_TRUE(compile("proc A; public proc P; P; A; begin A end").hasError(68));
    EXPECT_TRUE(compile("proc A; eproc E; A; begin A end").hasError(68));
}

TEST(Declarations, TooManyStaticLevels)
{
    // Builds nine procedures, each nested in the one before and each declaring X. One X := 1
    // statement closes each body. Only error-type messages with number 5 are counted, and exactly
    // two are expected.
    std::string src, close;
    for (int k = 0; k < 9; ++k) {
        src += "proc P" + std::to_string(k) + "; int X; ";
        close += "X := 1;";
    }
    CompileResult r = compile(src + close + " begin end");
    int n = 0;
    for (const auto& m : r.messages) n += m.MessageType == xmError && m.ErrorNumber == 5;
    EXPECT_EQ(n, 2) << r.all();
}

TEST(Declarations, RecordLayout)
{
    // X and Y take 4 bytes each and Z follows at 8. The real takes 8 bytes, so the record's size
    // is 16.
    CompileResult r = compile("type P = record int X, Y; real Z; end; P V; begin V.X := 1 end");
    ASSERT_EQ(r.errors, 0) << r.all();
    int t = r.map.FindUserType("P");
    ASSERT_GE(t, 0);
    EXPECT_EQ(r.map.GetVariableSize(t, ""), 16);
    EXPECT_EQ(r.map.GetVariableOffset(t, "X"), 0);
    EXPECT_EQ(r.map.GetVariableOffset(t, "Y"), 4);
    EXPECT_EQ(r.map.GetVariableOffset(t, "Z"), 8);
    EXPECT_EQ(r.map.GetVariableOffset(t, "z"), -1); // components match as written
    EXPECT_EQ(r.map.GetTypeString(23, t), "P");
    // A component written in a different case than declared is error 10, which matches the
    // case-sensitive lookup above.
    EXPECT_TRUE(compile("type P = record int X; end; P V; begin V.x := 1 end").hasError(10));
    // An unknown component type is error 72.
    EXPECT_TRUE(compile("type P = record Nope X; end; begin end").hasError(72));
    // A record cannot contain itself (its size would have no end).
    EXPECT_TRUE(compile("type S = record int A; S B, C; end; S V; begin end").hasError(72));
}

TEST(Declarations, AliasesAndNestedRecords)
{
    // Trace: S.B.Y + S.A.X = 7 + 1 = 8. Next, fix(2.5 * 2.0) = 5. Finally, sizeof(Seg) is two
    // 8-byte Pt records, which is 16. Concatenated, the output is "8516".
    EXPECT_EQ(runProgram("type Money = real; type Pt = record int X, Y; end; type Seg = record Pt A, B; end;\r\n"
                         "Money M; Seg S; begin M := 2.5; S.B.Y := 7; S.A.X := 1; IntOut(0, S.B.Y + S.A.X);"
                         " IntOut(0, fix(M * 2.0)); IntOut(0, sizeof(Seg)) end"),
              "8516");
}

TEST(Declarations, ShadowingDuplicatesAndUnusedSymbols)
{
    CompileResult dup = compile("int A, A; begin A := 1 end");
    ASSERT_TRUE(dup.hasError(11));
    EXPECT_EQ(dup.first(xmError)->Description, "Name Already Declared  - A");
    // The inner A hides the outer one and draws warning 1. Each A is assigned in its own scope, so
    // no message may report an unused symbol.
    CompileResult shadow = compile("int A; proc P; int A; A := 1; begin A := 2; P end");
    EXPECT_TRUE(shadow.hasWarning(1));
    for (const auto& m : shadow.messages) EXPECT_EQ(m.Description.find("Unused Symbol"), std::string::npos) << m.Description;
    // An inner declaration is no use of the outer name it hides: an outer J
    // that nothing uses is unused at its own declaration, and the inner J,
    // a loop variable read in the body, draws no warning at all.
    CompileResult hidden = compile("int I, J;\r\nproc P;\r\nint J, S;\r\nfor J := 0 to 3 do S := S + J;\r\n"
                                   "begin for I := 0 to 1 do P end");
    EXPECT_EQ(hidden.errors, 0) << hidden.all();
    int jWarnings = 0;
    for (const auto& m : hidden.messages) {
        // A message concerns J when it quotes "J" or carries ": J". Only warnings are counted.
        bool aboutJ = m.Description.find("\"J\"") != std::string::npos || m.Description.find(": J") != std::string::npos;
        if (m.MessageType != xmWarning || !aboutJ) continue;
        ++jWarnings;
        EXPECT_EQ(m.ErrorNumber, 8) << hidden.all();
        EXPECT_EQ(m.Description, "Unused Symbol: J");
        EXPECT_EQ(m.Info.Line, 0) << hidden.all();
    }
    EXPECT_EQ(jWarnings, 1) << hidden.all();
    // The three kinds of unused name use different numbers. V is assigned but never read (10), the
    // variable W is never used (8), and the constant K is never used (14).
    CompileResult unused = compile("int V, W; define K = 1; begin V := 1 end");
    bool v10 = false, w8 = false, k14 = false;
    for (const auto& m : unused.messages) {
        v10 |= m.ErrorNumber == 10 && m.Description == "Value assigned to \"V\" never used";
        w8 |= m.ErrorNumber == 8 && m.Description == "Unused Symbol: W";
        k14 |= m.ErrorNumber == 14 && m.Description == "Unused Symbol: K";
    }
    EXPECT_TRUE(v10 && w8 && k14) << unused.all();
    // A variable declared by an internal include and never used draws warning 13.
    CompileResult inc = compile("begin end", {TInternalInclude{"int Lib;", "Lib.tov"}});
    EXPECT_TRUE(inc.hasWarning(13)) << inc.all();
    // Nothing is reported once any error occurred.
    CompileResult err = compile("int V; begin V := 1; Nope end");
    EXPECT_EQ(err.first(xmWarning), nullptr);
    // A program name equal to an internal include's is only a warning.
    CompileResult outer = compile("int Lib; begin Lib := 1; Lib := Lib end", {TInternalInclude{"int Lib;", "Lib.tov"}});
    EXPECT_EQ(outer.errors, 0) << outer.all();
    EXPECT_TRUE(outer.hasWarning(1));
}

TEST(Declarations, TooManyNamesIsReportedOnceWithTheName)
{
    // Global names past the table's size, then uses of names on both sides
    // of the limit: one error, naming the first name that did not fit.
    std::string src = "int V0";
    // Declares the 1700 names V0 to V1699. V1650, which lies past the limit, is used again after
    // the failure and still yields no second error.
    for (int k = 1; k < 1700; ++k) src += ", V" + std::to_string(k);
    CompileResult r = compile(src + ";\nint W;\nbegin V1 := 1; V1650 := V1; W := 2 end");
    EXPECT_EQ(r.errors, 1) << r.all();
    ASSERT_TRUE(r.hasError(3));
    EXPECT_EQ(r.first(xmError)->Description, "Too Many Names  - V1600");
    // Any error leaves the code text empty.
    EXPECT_TRUE(r.code.empty());
}

TEST(Declarations, SegmentArraysCompile)
{
    CompileResult r = compile("seg int S(4); seg real R; seg short H; seg char C; int I; real X;\r\n"
                              "begin S(1, 2) := 5; I := S(1, 2); R := 1; X := R(0, 1); R(0, 1) := X;"
                              " H(0, 0) := X; X := H(0, 0); C(0, 1) := I; I := C(0, 1) end");
    EXPECT_EQ(r.errors, 0) << r.all();
    // Like records, an unknown element type after seg is error 72.
    EXPECT_TRUE(compile("seg bogus S; begin end").hasError(72));
}

TEST(Declarations, LibraryIncludeProceduresAndVariables)
{
    // An internal include (a library file) declares at an outer scope, but
    // its variables live in the main frame and its procedures take
    // arguments and return results like the program's own.
    std::vector<TInternalInclude> inc{{kTestDecls, "ATOVCodes.tov"},
                                      {"int Calls; func Twice(N); int N; [Calls := Calls + 1; return N * 2];", "Lib.tov"}};
    // Trace: Twice(21) sets Calls to 1 and prints 42. Twice(42) sets Calls to 2 and prints 84.
    // Calls then prints 2, giving "42842".
    CompileResult r = compile("int X; begin Calls := 0; X := Twice(21); IntOut(0, X); IntOut(0, Twice(X)); IntOut(0, Calls) end",
                              inc);
    ASSERT_EQ(r.errors, 0) << r.all();
    MiniVM vm(r.code);
    EXPECT_EQ(vm.run(), "42842");
}
