/*
 * Drives the whole compiler from source text. The parameterized suite compiles each program, runs
 * it on the test machine through runProgram, and compares the whole printed text. The plain tests
 * inspect the message list, error positions, a handler that stops the compile, compile events with
 * internal include order, and whether state is reset between compiles. Each program case pairs a
 * test name, its source and the exact expected output, and the name becomes the generated test's
 * suffix.
 */
#include "CompileHelpers.h"
#include "compiler/CodeMap.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

// Whole programs compiled and run on the test machine: what they print is
// what the compiler's code does.
struct ProgramCase {
    // Becomes the generated test's name suffix through the lambda passed as the suite's last
    // argument, so each name must be unique and a valid gtest identifier.
    const char* name;
    // Complete program text handed to runProgram; cases that span several lines join them with CR
    // LF.
    const char* source;
    // Exact text the program must print, compared as a whole string, so spaces and CR LF pairs
    // count.
    const char* output;
};

// Empty fixture: each instance just reads its ProgramCase through GetParam.
class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, RunToExpectedOutput)
{
    // The source is streamed on failure so the failing program appears next to the differing
    // output.
    EXPECT_EQ(runProgram(GetParam().source), GetParam().output) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, Programs,
    ::testing::Values(
        ProgramCase{"hello", "begin Text(0, \"Hello\"); CrLf(0); IntOut(0, 6*7) end", "Hello\r\n42"},
        ProgramCase{"procParams",
                    "proc P; int A, B; begin IntOut(0, A); ChOut(0, ^ ); IntOut(0, B) end;\r\n"
                    "begin P(1, 2) end",
                    "1 2"},
        ProgramCase{"recursion",
                    "func Fib(N); int N; return if N < 2 then N else Fib(N-1) + Fib(N-2);\r\n"
                    "begin IntOut(0, Fib(15)) end",
                    "610"},
        ProgramCase{"realFunction",
                    "func real Half(X); real X; return X / 2.0;\r\n"
                    "real R; begin R := Half(5.0); if R = 2.5 then Text(0, \"ok\") end",
                    "ok"},
        ProgramCase{"forUpDown",
                    "int I; begin for I := 1, 3 do IntOut(0, I); for I := 3 downto 1 do IntOut(0, I);"
                    " for I := 5 to 1 do IntOut(0, 9); IntOut(0, I) end",
                    "1233215"},
        ProgramCase{"whileRepeat",
                    "int I; begin I := 0; while I < 3 do I := I + 1; IntOut(0, I);"
                    " repeat I := I - 1 until I = 0; IntOut(0, I) end",
                    "30"},
        ProgramCase{"loopQuitInFor",
                    "int I, J; begin J := 0; loop for I := 1 to 10 do [J := J + I; if I = 4 then quit];"
                    " IntOut(0, J) end",
                    "10"},
        ProgramCase{"caseLists",
                    "int I; begin for I := 0 to 4 do case I of 1, 2: ChOut(0, ^A); 3: ChOut(0, ^B) other"
                    " ChOut(0, ^C) end",
                    "CAABC"},
        ProgramCase{"caseWithoutSelector",
                    "int I; begin for I := 0 to 2 do case of I = 1: ChOut(0, ^X) other ChOut(0, ^Y) end",
                    "YXY"},
        ProgramCase{"returnInsideCase",
                    "func F(N); int N; case N of 1: return 10 other return 20;\r\n"
                    "begin IntOut(0, F(1)); IntOut(0, F(2)) end",
                    "1020"},
        ProgramCase{"arrays",
                    "int A(5), B(2, 3), I, J; char S(4);\r\n"
                    "begin for I := 0 to 4 do A(I) := I * I; for I := 0 to 1 do for J := 0 to 2 do B(I, J) := I * 10 + J;"
                    " S(0) := ^h; S(1) := ^i; IntOut(0, A(3)); IntOut(0, B(1, 2)); ChOut(0, S(0)); ChOut(0, S(1)) end",
                    "912hi"},
        ProgramCase{"realArrays",
                    "real R(3), M(2, 2); int I; begin for I := 0 to 2 do R(I) := float(I) * 1.5;"
                    " M(1, 1) := 7.25; M(0, 1) := R(2); if M(1, 1) = 7.25 then ChOut(0, ^a);"
                    " if M(0, 1) = 3.0 then ChOut(0, ^b) end",
                    "ab"},
        ProgramCase{"records",
                    "type P = record int X, Y; real Z; end;\r\n"
                    "P Pos, Arr(3); int I;\r\n"
                    "begin Pos.X := 3; Pos.Y := 4; Pos.Z := 1.5; IntOut(0, Pos.X + Pos.Y);"
                    " for I := 0 to 2 do [Arr(I).X := I; Arr(I).Y := I * 2];"
                    " IntOut(0, Arr(2).X + Arr(2).Y); Arr(1) := Pos; IntOut(0, Arr(1).Y);"
                    " if Arr(1).Z = 1.5 then ChOut(0, ^z) end",
                    "764z"},
        ProgramCase{"wholeRecordCopy",
                    "type P = record int X, Y; end; P A, B; begin A.X := 5; A.Y := 6; B := A; IntOut(0, B.X * B.Y) end",
                    "30"},
        ProgramCase{"recordFunction",
                    "type P = record int X, Y; end;\r\n"
                    "func P Make(A, B); int A, B; P R; [R.X := A; R.Y := B; return R];\r\n"
                    "P Q; begin Q := Make(2, 9); IntOut(0, Q.X + Q.Y) end",
                    "11"},
        ProgramCase{"nestedRecordFunctions",
                    "type P = record int X, Y; end; type Q = record int A, B, C; end;\r\n"
                    "func P Make(N); int N; P R; Q U;\r\n"
                    "  func Q Three(K); int K; Q T; [T.A := K; T.B := K + 1; T.C := K + 2; return T];\r\n"
                    "  [U := Three(N); R.X := U.A + U.B; R.Y := U.C; return R];\r\n"
                    "P V; begin V := Make(5); IntOut(0, V.X); IntOut(0, V.Y) end",
                    "117"},
        ProgramCase{"constants",
                    "define A, B, C = 10, D; define Pi = 3.5;\r\n"
                    "begin IntOut(0, A); IntOut(0, B); IntOut(0, C); IntOut(0, D); if Pi = 3.5 then ChOut(0, ^p) end",
                    "011011p"},
        ProgramCase{"arrayConstants",
                    "int T; begin T := [10, 20, 30]; IntOut(0, T(2)); T := [\"ab\", \"c\"]; Text(0, T(1)) end",
                    "30c"},
        ProgramCase{"stringEscapes", "begin Text(0, \"a^Mb^^c^\"\") end", "a\rb^c\""},
        ProgramCase{"emptyString", "begin Text(0, \"\"); ChOut(0, ^x) end", " x"},
        ProgramCase{"stringTermination",
                    "char S, T; begin S := \"AB\"; string 0; T := \"AB\"; IntOut(0, S(1)); IntOut(0, T(1)); IntOut(0, T(2)) end",
                    "194660"},
        ProgramCase{"framelessProcedure", "int G; proc Inc; G := G + 1; begin G := 1; Inc; Inc; IntOut(0, G) end", "3"},
        ProgramCase{"nestedProcedures",
                    "proc Outer(N); int N; proc Inner; IntOut(0, N * 2); [Inner; N := N + 1; Inner];\r\n"
                    "begin Outer(3) end",
                    "68"},
        ProgramCase{"forwardProcedure",
                    "fproc B; proc A(N); int N; [IntOut(0, N); if N > 0 then B(N - 1)];"
                    " proc B(N); int N; A(N);\r\nbegin A(3) end",
                    "3210"},
        ProgramCase{"addressOf",
                    "int X; proc Set(P); int P; P(0) := 42; begin Set(@X); IntOut(0, X) end", "42"},
        ProgramCase{"shiftsAndLogic",
                    "begin IntOut(0, 1 << 4); IntOut(0, -16 ->> 2); IntOut(0, $F0 >> 4); IntOut(0, 6 & 3);"
                    " IntOut(0, 6 ! 1); IntOut(0, 6 | 3); IntOut(0, ~0) end",
                    "16-415275-1"},
        ProgramCase{"divRemSqrt",
                    "int Q; begin Q := -7 / 2; IntOut(0, Q); IntOut(0, rem(0)); IntOut(0, sqrt(7)); IntOut(0, abs(-5)) end",
                    "-3-135"},
        ProgramCase{"fixFloat", "begin IntOut(0, fix(2.5)); IntOut(0, fix(3.5)); IntOut(0, fix(float(7) / 2.0)) end",
                    "244"},
        ProgramCase{"exitWithValue", "begin IntOut(0, 1); exit; IntOut(0, 2) end", "1"},
        // A record field holding an array's address, indexed through the
        // field: elements are the field's size apart, whether the record is a
        // plain variable or an array element.
        ProgramCase{"fieldHoldingAnArray",
                    "type Row = record int Buf; char Name; real Val; end; Row One, R(2); int I, S(6); char C(4);\r\n"
                    "begin for I := 0 to 5 do S(I) := I * I; One.Buf := S; One.Name := C; R(1).Buf := S;\r\n"
                    "One.Name(2) := ^Z; One.Buf(4) := 99; IntOut(0, One.Buf(3)); ChOut(0, C(2)); IntOut(0, S(4));"
                    " IntOut(0, R(1).Buf(5)) end",
                    "9Z9925"},
        // addr of such an element is its address, the same as @.
        ProgramCase{"addrOfAnIndexedField",
                    "type Row = record int Buf; end; Row R(2); int S(6), A;\r\n"
                    "begin R(1).Buf := S; A := addr R(1).Buf(2); IntOut(0, A - S); ChOut(0, ^ );"
                    " A := @R(1).Buf(3); IntOut(0, A - S) end",
                    "8 12"},
        // Two-dimensional arrays of records: rows are address tables.
        ProgramCase{"recordMatrix",
                    "type Pt = record int X; real Y; char C; end; Pt G(2, 3); int I, J, S; real T;\r\n"
                    "begin for I := 0 to 1 do for J := 0 to 2 do [G(I, J).X := I * 10 + J; G(I, J).Y := float(J) / 2.0;"
                    " G(I, J).C := ^a + J];\r\n"
                    "S := 0; T := 0.0; for I := 0 to 1 do for J := 0 to 2 do [S := S + G(I, J).X; T := T + G(I, J).Y;"
                    " ChOut(0, G(I, J).C)];\r\n"
                    "G(1, 2) := G(0, 1); IntOut(0, S); IntOut(0, fix(T * 10.0)); IntOut(0, G(1, 2).X) end",
                    "abcabc36301"},
        ProgramCase{"conditionalCompile",
                    "define Debug = false; begin con Debug; Text(0, \"debug\"); con true; Text(0, \"run\") end",
                    "run"}),
    [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

// A failed compile must end its messages with a fatal line and an info-type error count; a clean
// one must end with the success line carrying the program length.
TEST(Driver, SummaryLines)
{
    // Foo is undeclared, which must give exactly one error and empty code text.
    CompileResult bad = compile("int I; begin I := Foo end");
    EXPECT_EQ(bad.errors, 1);
    EXPECT_TRUE(bad.code.empty());
    // At least the error plus the two summary lines must be present, so the indexes counted from
    // the end below are valid.
    ASSERT_GE(bad.messages.size(), 3u);
    EXPECT_EQ(bad.messages[bad.messages.size() - 2].Description, "Fatal Error(s) - No Code Generated");
    EXPECT_EQ(bad.messages.back().Description, "Errors Detected: 1");
    EXPECT_EQ(bad.messages.back().MessageType, xmInfo);
    CompileResult good = compile("int I; begin I := 1; I := I end");
    ASSERT_EQ(good.errors, 0);
    // The reported length is checked against the size of the image that loadText builds from the
    // code text.
    std::vector<std::uint8_t> img = loadText(good.code);
    EXPECT_EQ(good.messages.back().Description,
              "Sucessful Compile - Program Length:  " + std::to_string(img.size() - 1 + 1));
}

TEST(Driver, MissingSemicolonIsReportedAtTheEndOfTheLine)
{
    CompileResult r = compile("int I;\r\nbegin\r\nI := 1\r\nI := 2\r\nend");
    const TMessageInfo* e = r.first(xmError);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorNumber, 41);
    EXPECT_EQ(e->Info.Line, 2);
    EXPECT_EQ(e->Info.Column, 6);
    // Lines ended by LF alone count the same.
    CompileResult lf = compile("int I;\nbegin\nI := 1\nI := 2\nend");
    ASSERT_NE(lf.first(xmError), nullptr);
    EXPECT_EQ(lf.first(xmError)->Info.Line, 2);
    EXPECT_EQ(lf.first(xmError)->Info.Column, 6);
    // The token after the gap ends its own line: the column is still that of
    // the line the ";" was missing from.
    CompileResult shortNext = compile("int VeryLongName, Y\nbegin\nY := 1\nend");
    ASSERT_NE(shortNext.first(xmError), nullptr);
    EXPECT_EQ(shortNext.first(xmError)->ErrorNumber, 41);
    EXPECT_EQ(shortNext.first(xmError)->Info.Line, 0);
    EXPECT_EQ(shortNext.first(xmError)->Info.Column, 19);
}

// A handler that sets cont to false on its first call must end the compile after the first error,
// mark it as stopped and leave no image.
TEST(Driver, HandlerAnsweringStopEndsTheCompile)
{
    std::vector<TMessageInfo> got;
    CompileRequest request;
    request.Source = "int I; begin I := A; I := B; I := C end";
    // Records every message it receives, so the count below shows that only the first error and
    // the summary lines reached it.
    request.Handler = [&](TMessageInfo& m, bool& cont) {
        got.push_back(m);
        cont = false;
    };
    // Only A is reported; B and C are never reached, which is why the summary says one error.
    const Compilation c = Compile(std::move(request));
    EXPECT_GE(c.Errors, 1);
    EXPECT_TRUE(c.Stopped);
    EXPECT_TRUE(c.Image.Empty());
    // The single-call form stops the same way and leaves no code.
    std::string code = "stale";
    // code starts non-empty so that the later check shows DoTOVCompile clears it. This handler
    // records nothing, so got still holds only the first compile's messages.
    EXPECT_GE(DoTOVCompile("int I; begin I := A; I := B; I := C end", {}, code,
                           [&](TMessageInfo&, bool& cont) { cont = false; }),
              1);
    EXPECT_TRUE(code.empty());
    ASSERT_EQ(got.size(), 3u); // the first error, then the two summary lines
    EXPECT_EQ(got[0].Description, "Undeclared Name  - A");
    EXPECT_EQ(got[2].Description, "Errors Detected: 1");
}

// Checks the order of compile events for a main program with one nested procedure, and that
// internal includes enter the source map in the order given.
TEST(Driver, EventsAndInternalIncludeOrder)
{
    std::vector<std::string> events;
    CompileRequest request;
    request.Source = "int X; proc P; X := Second; begin P; X := X end";
    // Second is defined from First, so the second include only compiles if the first was read
    // before it.
    request.InternalIncludes = {{"define First = 1;", "ATOVCodes.tov"}, {"define Second = First + 1;", "Lib.tov"}};
    // Each event is recorded as its numeric type followed by the routine's name, so the expected
    // list fixes both the order and the kind of each event.
    request.Event = [&](TCompEventType e, const std::string& name, const CodeMap&) {
        events.push_back(std::to_string(e) + name);
    };
    const Compilation c = Compile(std::move(request));
    EXPECT_EQ(c.Errors, 0);
    // P's first two events come before Main's, and one further P event comes last.
    EXPECT_EQ(events, (std::vector<std::string>{"0Main", "2P", "3P", "2Main", "3Main", "1P"}));
    // Entries 1 and 2 must be the includes in request order; entry 0 is not checked here.
    ASSERT_GE(c.Map.SourceArray.size(), 3u);
    EXPECT_EQ(c.Map.SourceArray[1].Info.Filename, "ATOVCodes.tov");
    EXPECT_EQ(c.Map.SourceArray[2].Info.Filename, "Lib.tov");
}

TEST(Driver, GeneratedDeclarationsDeclareEveryIntrinsic)
{
    // compileWithDecls supplies the generated intrinsic declarations, so Text resolves without the
    // program declaring it; all() shows every message if it does not.
    CompileResult r = compileWithDecls("begin Text(0, \"x\") end");
    EXPECT_EQ(r.errors, 0) << r.all();
}

// Settings changed by one compile, string termination and conditional compilation, must not reach
// the next compile.
TEST(Driver, StateIsResetBetweenCompiles)
{
    // Neither setting is followed by any code, so only a lasting effect could matter.
    compile("string 0; con 0;");
    // If con 0 stayed in force, the Text call would be compiled out like the debug text in
    // conditionalCompile, and the output would not be A.
    EXPECT_EQ(runProgram("begin Text(0, \"A\") end"), "A");
}
