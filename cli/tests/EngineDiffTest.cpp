// Whole programs on both engines, with the intrinsic library: every example,
// the compiler's fuzz seeds, the language benchmarks, the stored I2L programs
// and a few sources aimed at fused real expressions. Output bytes, the final
// image, the error with its number and LastPC, and the instruction count must
// be the same.
#include "cli/tests/EngineCompare.h"

#include <algorithm>

#include "cli/SourceInput.h"

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::test;

namespace {

class EngineDiff : public ::testing::Test, public EngineComparer {
protected:
    void compareSourceFile(const fs::path& p)
    {
        cli::CompiledProgram c = cli::CompileSourceFile(p.string(), {});
        ASSERT_TRUE(c.compilerAvailable);
        if (c.errors > 0 || c.code.empty())
            return; // seeds may be meant not to compile
        compare(p.filename().string(), c.code);
    }

    void compareSource(const std::string& name, const std::string& src)
    {
        const fs::path p = dir / (name + ".tov");
        std::ofstream(p, std::ios::binary) << src;
        cli::CompiledProgram c = cli::CompileSourceFile(p.string(), {});
        ASSERT_EQ(c.errors, 0) << src;
        compare(name, c.code);
    }

    // Each {name, source} of a table of cases.
    template <std::size_t N>
    void compareSources(const char* const (&cases)[N][2])
    {
        for (const auto& c : cases)
            compareSource(c[0], c[1]);
    }

    void compareFolder(const fs::path& folder, const std::string& ext)
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            if (ext == ".tov")
                compareSourceFile(p);
            else
                compare(p.filename().string(), ReadWholeFile(p));
        }
    }
};

const fs::path kRoot = ATOV_SOURCE_DIR;

TEST_F(EngineDiff, Examples)
{
    compareFolder(kRoot / "examples", ".tov");
    compareFolder(kRoot / "examples" / "i2l", ".i2l");
    EXPECT_GE(compared, 10);
}

TEST_F(EngineDiff, FuzzSeedsAndBenchmarks)
{
    compareFolder(kRoot / "fuzz" / "corpus" / "compiler_fuzz", ".tov");
    compareFolder(kRoot / "fuzz" / "corpus" / "interp_fuzz", ".i2l");
    compareFolder(kRoot / "bench" / "lang", ".tov");
    EXPECT_GE(compared, 15);
}

// Byte code the compiler does not make: a CAL into a block that knows its
// procedure's frame (the CAL's own return site, and a block a JPC reaches
// with that frame). The call has just changed the display entry: the block
// checks the frame at its entry, as for any jump from elsewhere. Both are
// `P(X): if X > 100 then P(0); [if X < 50 then] ARG X + 1000; CAL into P;
// G := G + X`, called as P(200) and P(1) to P(20).
TEST_F(EngineDiff, CallsIntoBlocksThatKnowAFrame)
{
    const char* const cases[][2] = {
        {"call_to_its_own_return_site",
         ";0000000007*0000000007*00000000\n"
         ";0000000509040000000101000000000301000000000607*00000000\n"
         ";00000017090400000001010000000024641508*0000000024000A030501*00000017\n"
         "^000000260101000000000BE80300000D0A030501*00000048880101000000000D03000800000006\n"
         "^00000001091000000024000300080000000BC80000000A030501*00000017240103000C00000024148C18*000000008C0A0305"
         "01*0000001719000C00000007*0000007C\n"
         "^0000007D24008860010C0B240060010C0906\n"
         "$\n"},
        {"call_to_a_block_a_jump_joins",
         ";0000000007*0000000007*00000000\n"
         ";0000000509040000000101000000000301000000000607*00000000\n"
         ";00000017090400000001010000000024641508*0000000024000A030501*00000017\n"
         "^0000002601010000000024321708*000000000101000000000BE80300000D0A030501*00000056\n"
         "^0000003E880101000000000D03000800000006\n"
         "^00000001091000000024000300080000000BC80000000A030501*00000017240103000C00000024148C18*000000008C0A0305"
         "01*0000001719000C00000007*0000008A\n"
         "^0000008B24008860010C0B240060010C0906\n"
         "$\n"},
    };
    for (const auto& [name, code] : cases)
        compare(name, code);
}

// Byte code the compiler does not make: a procedure compiled into its caller
// writes its own argument through another level whose display entry lies
// just below its frame (Q's `G := 5` made a store to level 2, offset 4, the
// place of its X): its reads after that take X from memory, whether the
// ARG found it in a register (A * 2) or as a constant (7).
TEST_F(EngineDiff, ArgumentWrittenThroughAnotherLevel)
{
    compare("computed", "\r\n;0000000007*0000000007*00000000\r\n;000000050904000000240503020400000001010000000024010D"
                        "030000000000060607*0000000007*00000000\r\n;000000280904000000240103020000000088010100000000240"
                        "20F0A030501*00000005800D03000800000006\r\n^0000002409040000000502*0000002806\r\n^000000010914"
                        "0000002400030008000000240003000C0000000BB80B00008C18*000000008C0A030501*0000002319000C000000"
                        "07*00000077\r\n^0000007824008860010C0B06\r\n$\x1a");
    compare("constant", "\r\n;0000000007*0000000007*00000000\r\n;000000050904000000240503020400000001010000000024010D"
                        "030000000000060607*0000000007*00000000\r\n;00000028090400000024010302000000008824070A030501*"
                        "00000005800D03000800000006\r\n^0000002409040000000502*0000002806\r\n^00000001091400000024000300"
                        "08000000240003000C0000000BB80B00008C18*000000008C0A030501*0000002319000C00000007*00000070\r\n"
                        "^0000007124008860010C0B06\r\n$\x1a");
}

// Byte code the compiler does not make: a JPC, a JMP back to it and so the
// same JPC again, all in one block (a loop that pops the stack down): the
// first JPC's jump gives back the two instructions after it.
TEST_F(EngineDiff, JumpingOutBeforeACopiedJump)
{
    compare("jpc_jmp_jpc", "\r\n;0000000008*0000000007*00000000\r\n;0000000E0A030401*00000005800D03000000200006\r\n"
                           "^0000001401010000000024030F0300000000000606\r\n"
                           "^000000010908000000240024100A030501*000000058060010C0B06\r\n$\x1a");
}

// Real overflow, underflow and division by zero in the middle of fused real
// expressions, trapped and untrapped, and an integer division by zero.
TEST_F(EngineDiff, RealErrorsInsideExpressions)
{
    const char* cases[][2] = {
        {"overflow", "real X, Y; begin X := 1E200; Y := X * X + 1.0; RlOut(0, Y) end"},
        {"overflow_late", "real X, Y; int I; begin X := 2.0; for I := 1 to 2000 do X := X * 1.5 + X; RlOut(0, X) end"},
        {"underflow", "real X, Y; begin X := 1E-200; Y := X * X; RlOut(0, Y) end"},
        // Sums and differences overflowing in a loop native code runs, to
        // either infinity, trapped and untrapped.
        {"sum_overflow", "real A(4), X; int I; begin for I := 0 to 3 do A(I) := 1E306 * float(I); X := 0.0;"
                         " for I := 1 to 900 do X := X + A(I & 3); RlOut(0, X) end"},
        {"difference_overflow", "real A(4), X, Y; int I; begin Trap(0); for I := 0 to 3 do A(I) := 1E306 * float(I);"
                                " X := 0.0; Y := 0.0; for I := 1 to 900 do [X := X - A(I & 3); Y := A(I & 3) - Y];"
                                " RlOut(0, X); RlOut(0, Y); IntOut(0, GetErr) end"},
        {"divzero", "real X, Y; begin X := 0.0; Y := 3.0 / X - 1.0; RlOut(0, Y) end"},
        {"untrapped", "real X, Y; int E; begin Trap(0); X := 1E200; Y := X * X - X * X; E := GetErr; IntOut(0, E);"
                      " CrLf(0); Y := 1.0 / 0.0; IntOut(0, GetErr); CrLf(0); RlOut(0, X / 3.0) end"},
        {"intdiv", "int A, B; begin Trap(0); A := 7; B := 0; IntOut(0, A / B); IntOut(0, GetErr); Trap($7FFF);"
                   " IntOut(0, A / B) end"},
        // Sums and products of two NaNs of opposite signs, in a loop that
        // native code runs: the first operand's NaN, as the processor gives it.
        // Constants divided by words just converted (0 among them), of
        // moderate size and not, untrapped and trapped.
        {"constant_by_word", "real X; int I; begin Trap(0); X := 0.0; for I := -300 to 300 do"
                             " [X := X + 1.0 / float(I) + 1E300 / float(I) * 1E-300 + 1E-310 / float(I + 5)"
                             " - 3.5 / float(I * I - 4)]; RlOut(0, X); IntOut(0, GetErr) end"},
        {"constant_by_word_trapped", "real X; int I; begin X := 0.0; for I := 30 downto -30 do"
                                     " X := X + 2.0 / float(I - 7); RlOut(0, X) end"},
        {"constant_by_word_in_callee", "real X; int I;\n func real R(N); int N; return 1.0 / float(N * 3 - 9) + float(N / 2);\n"
                                       " begin Trap(0); X := 0.0; for I := -300 to 300 do X := X + R(I);"
                                       " RlOut(0, X); IntOut(0, GetErr); X := 0.0; Trap($7FFF);"
                                       " for I := -300 to 300 do X := X + R(I); RlOut(0, X) end"},
        {"two_nans", "real X, Y, Z, W; int I, P, Q, S; begin Trap(0); X := 0.0 / 0.0; Y := -X; P := addr Z;"
                     " Q := addr W; S := 0; for I := 1 to 300 do [Z := X * Y + 1.0; W := Y + X * 2.0;"
                     " S := S + P(1) >> 31 + Q(1) >> 30]; IntOut(0, S) end"},
        // Products with 2.0 (on either side) overflowing, of -0 and of a NaN,
        // alone and in loops, untrapped and trapped.
        {"doubling", "real X, Y, Z; int I; begin Trap(0); X := 1E308; Y := X * 2.0; Z := 2.0 * -X; RlOut(0, Y);"
                     " RlOut(0, Z); IntOut(0, GetErr); X := -0.0; RlOut(0, X * 2.0); Y := 0.0 / 0.0;"
                     " RlOut(0, 2.0 * Y); X := 1E300; for I := 1 to 30 do X := 2.0 * X * 0.1 + X * 2.0;"
                     " RlOut(0, X); IntOut(0, GetErr); Trap($7FFF); X := 1E300;"
                     " for I := 1 to 30 do X := X * 2.0 + 1.0; RlOut(0, X) end"},
        // Quotients of constants by words just converted, multiplied by zeros,
        // subnormals, huge and tiny numbers, a NaN and infinities (constants
        // of small, middle and large exponents), untrapped and trapped.
        {"quotient_products", "real A(9), C(4), Y; int I, K, M; begin Trap(0); A(0) := 0.0; A(1) := -0.0;"
                              " A(2) := 1E-310; A(3) := 1E300; A(4) := 1E-300; A(5) := 0.0 / 0.0; A(6) := 1E308 * 10.0;"
                              " A(7) := -3.5; A(8) := 1E-295; for K := 0 to 8 do for M := 0 to 3 do"
                              " [I := M * M * 1000 - 7; Y := 1.0 / float(I) * A(K); RlOut(0, Y); Y := A(K) * (1E30 / float(I));"
                              " RlOut(0, Y); Y := 1E-30 / float(I) * A(K); RlOut(0, Y); Y := 1E18 / float(I) * A(K);"
                              " RlOut(0, Y); IntOut(0, GetErr); CrLf(0)] end"},
        {"quotient_overflow", "real A(3), Y, Z; int I; begin A(0) := 2.5; A(1) := 1E-300; A(2) := 1E300;"
                              " Z := 0.0; for I := 0 to 2 do [Y := A(I) * (1E30 / float(I + 1)); if Y > 1E301 then Y := 0.0;"
                              " Z := Z + Y]; IntOut(0, I); RlOut(0, Z) end"},
        {"quotient_underflow", "real A(3), Y; int I; begin A(0) := 2.5; A(1) := 1E300; A(2) := 1E-300;"
                               " for I := 0 to 2 do [Y := A(I) * (1E-30 / float(I + 1)); RlOut(0, Y)] end"},
        // Sums and differences of such products (small: nothing to check)
        // with sums near the largest number, infinite, NaN and subnormal,
        // and sums of products that are not small, overflowing.
        {"sums_of_quotient_products", "real X(50), S, D; int I, R; begin Trap(0); for I := 0 to 49 do"
                                      " X(I) := float(I) - 20.5; for R := 0 to 4 do [case R of 0: S := 1.7976931348623157E308;"
                                      " 1: S := 1E308 * 10.0; 2: S := 0.0 / 0.0; 3: S := 1E-310 other S := -1.7E308; D := -S;"
                                      " for I := 0 to 49 do [S := S + 1.0 / float(I + 1) * X(I);"
                                      " D := D - X(I) * (1E-300 / float(I - 20))]; RlOut(0, S); RlOut(0, D); CrLf(0)];"
                                      " IntOut(0, GetErr) end"},
        {"sums_of_large_products", "real X(50), S; int I; begin for I := 0 to 49 do X(I) := 1E154 * float(I);"
                                   " S := 1.7E308; for I := 0 to 49 do S := S + X(I) * X(I);"
                                   " if S > 0.0 then IntOut(0, 1) end"},
        {"sums_beyond_the_window", "real X(50), S; int I; begin for I := 0 to 49 do X(I) := 1E290 * float(I / 40);"
                                   " S := 0.0; for I := 0 to 49 do [if I = 40 then S := 1.7976931348623157E308;"
                                   " S := S + X(I) * (1E10 / float(I + 1))]; if S > 0.0 then IntOut(0, 1) end"},
        {"doubling_trapped", "real X, Y; begin X := 1E307; Y := X * 2.0; RlOut(0, Y); Y := 2.0 * Y * 2.0 * 2.0 * 2.0; RlOut(0, Y) end"},
    };
    compareSources(cases);
}

// Stores through a base and a loop's counter, checked once before the first
// pass: into the counter itself, into another variable of the loop, below
// the code's end, outside the image, with a step that wraps the counter
// around, with a step that is not positive, FOR loops and while loops
// (tested at the top and at the end), bytes and words, and a loop that
// stores nothing.
TEST_F(EngineDiff, StoresThroughTheCounter)
{
    // Each loop runs often enough to be compiled; the last round breaks it.
    const char* cases[][2] = {
        {"into_the_counter", "char P, A(8); int I, R; begin for R := 0 to 60 do [if R = 60 then P := addr I"
                             " else P := A; for I := 0 to 3 do P(I) := 1]; IntOut(0, I) end"},
        {"into_a_variable", "int P, A(8), I, R, S; begin S := 5; for R := 0 to 60 do [if R = 60 then P := addr S"
                            " else P := A; for I := 0 to 3 do [P(I) := 7; S := S + I]]; IntOut(0, S) end"},
        // (at $18: the code of Q, made an EXIT after it ran natively)
        {"into_the_code", "char P, A(8); int I, R;\nproc Q; IntOut(0, 7);\nbegin for R := 0 to 60 do [Q;"
                          " if R = 60 then P := $18 else P := A; for I := 0 to 3 do P(I) := 0]; Q end"},
        {"outside_the_image", "char P, A(8); int I, R; begin for R := 0 to 60 do [if R = 60 then P := $7FFFFF00"
                              " else P := A; for I := 0 to 3 do P(I) := 1]; IntOut(0, I) end"},
        {"bytes_and_words", "char F(300); int W(300), I, J, K, S; begin for I := 0 to 299 do F(I) := 1;"
                            " for K := 1 to 3 do for I := 0 to 299 do W(I) := K; J := 7; while J < 300 do"
                            " [F(J) := 0; J := J + 7]; S := 0; for I := 0 to 299 do S := S + F(I) + W(I);"
                            " IntOut(0, S) end"},
        {"step_wraps", "char F(100); int J, R, S; begin for R := 0 to 60 do [if R = 60 then S := $7FFFFFF0"
                       " else S := 3; J := 50; while J < 100 do [F(J) := 0; J := J + S]]; IntOut(0, J) end"},
        {"step_not_positive", "char F(100); int J, R, S; begin for R := 0 to 60 do [if R = 60 then S := -1"
                              " else S := 3; J := 50; while J < 100 do [F(J) := 0; J := J + S]]; IntOut(0, J) end"},
        {"past_the_array", "char F(10), G(10); int I, R; begin for R := 0 to 60 do for I := 0 to 15 do F(I) := R;"
                           " IntOut(0, G(3)) end"},
        {"stores_nothing", "char F(10); int I, J, R; begin for R := 0 to 60 do [J := 50 - R; while J < 10 do"
                           " [F(J) := 0; J := J + 1]; for I := 5 to R - 56 do F(I) := 1]; IntOut(0, J);"
                           " IntOut(0, F(5)) end"},
    };
    compareSources(cases);
}

// Squares of a loop's reals carried from one pass's test to the next pass:
// orbits that stay, leave and overflow, starting from zero, huge, tiny,
// subnormal and NaN values, untrapped and trapped.
TEST_F(EngineDiff, SquaresCarriedToTheNextPass)
{
    const char* cases[][2] = {
        {"orbits", "real Zr, Zi, T, Cr, Ci; int It, R, N; begin Trap(0); N := 0; for R := 0 to 80 do"
                   " [Cr := float(R) / 40.0 - 1.5; Ci := float(R & 7) / 8.0 - 0.5; Zr := 0.0; Zi := 0.0;"
                   " case R of 75: Zr := 1E200; 76: Zr := 1E-320; 77: Zi := 0.0 / 0.0; 78: Zr := 1E-200;"
                   " 79: Zi := -1E150 other []; It := 0;"
                   " while It < 300 & Zr * Zr + Zi * Zi <= 1E300 do [T := Zr * Zr - Zi * Zi + Cr;"
                   " Zi := 2.0 * Zr * Zi + Ci; Zr := T; It := It + 1]; N := N + It; RlOut(0, Zr)];"
                   " IntOut(0, N); IntOut(0, GetErr) end"},
        // More stretches of variables than the loop keeps: the squared one
        // goes back to memory, and its square with it.
        {"square_of_a_dropped_variable", "real Zr; int Pad1(40); real S; int Pad2(40); real T; int Pad3(40);"
                                         " int I, R, Arr(50); begin S := 0.0; for R := 0 to 60 do [Zr := 0.5;"
                                         " for I := 0 to 40 do [T := Zr * Zr; Zr := T * 0.5 + 0.25;"
                                         " S := S + Zr * Zr + T + T + T; Arr(I) := I + I + I + I]];"
                                         " RlOut(0, S); RlOut(0, Zr) end"},
        {"orbits_trapped", "real Zr, Zi, T, Cr; int It, R; begin for R := 0 to 60 do [Cr := float(R) / 20.0 - 2.0;"
                           " Zr := 0.0; Zi := 0.0; if R = 60 then Zr := 1E160; It := 0;"
                           " while It < 100 & Zr * Zr + Zi * Zi <= 4.0 do [T := Zr * Zr - Zi * Zi + Cr;"
                           " Zi := 2.0 * Zr * Zi; Zr := T; It := It + 1]; IntOut(0, It)] end"},
    };
    compareSources(cases);
}

// Rows of two-dimensional arrays that a loop reads through a base and an
// index it does not change, read once before its first pass: the row the
// loop writes itself (a variable of the loop's), a row outside the image
// (and in a loop that then does not run), rows that change between the
// passes of an outer loop, two rows a pass, rows of reals, constant rows,
// and an index the loop writes (read in each pass).
TEST_F(EngineDiff, RowsReadBeforeTheLoop)
{
    const char* cases[][2] = {
        {"row_is_written", "int V, P, I, K, S, Arr(20); begin for K := 0 to 19 do Arr(K) := K * 3;"
                           " P := addr V; V := Arr; S := 0; I := 0;"
                           " for K := 0 to 9 do [S := S + P(I, K); V := V + 4]; IntOut(0, S) end"},
        {"row_is_the_sum", "int S, P, I, K, Arr(20); begin for K := 0 to 19 do Arr(K) := K;"
                           " P := addr S; S := Arr; I := 0;"
                           " for K := 0 to 9 do S := S + P(I, K) - 4 * K + 8; IntOut(0, S) end"},
        {"row_outside", "int R, P, I, J, K, S, Arr(10); begin for K := 0 to 9 do Arr(K) := K; R := Arr; S := 0;"
                        " I := 0; for J := 0 to 50 do [if J = 50 then P := $7FFFFF00 else P := addr R;"
                        " for K := 0 to 9 do S := S + P(I, K)]; IntOut(0, S) end"},
        {"row_outside_not_run", "int R, P, I, J, K, L, S, Arr(10); begin for K := 0 to 9 do Arr(K) := K; R := Arr;"
                                " S := 0; I := 0; L := 9; for J := 0 to 50 do [if J = 50 then [P := -64; L := -1]"
                                " else P := addr R; for K := 0 to L do S := S + P(I, K)]; IntOut(0, S) end"},
        {"constant_rows", "int A(9, 9), K, S; real R(4, 9), T; begin for K := 0 to 80 do A(K / 9, K - K / 9 * 9) := K;"
                          " for K := 0 to 35 do R(K / 9, K - K / 9 * 9) := float(K) / 4.0; S := 0; T := 0.0;"
                          " for K := 0 to 8 do [S := S + A(0, K) * A(8, K); T := T + R(3, K) - R(1, K)];"
                          " IntOut(0, S); RlOut(0, T) end"},
        {"index_written", "int A(9, 9), I, K, S; begin for I := 0 to 8 do for K := 0 to 8 do A(I, K) := I * 10 + K;"
                          " S := 0; I := 0; for K := 0 to 8 do [S := S + A(I, K); I := 8 - K]; IntOut(0, S) end"},
        {"rows_of_reals", "real A(12, 12), S; int I, J, K; begin for I := 0 to 11 do for J := 0 to 11 do"
                          " A(I, J) := float(I * 12 + J) / 7.0; S := 0.0; for I := 0 to 11 do for J := 0 to 11 do"
                          " for K := 0 to 11 do S := S + A(I, K) * A(K, J); RlOut(0, S) end"},
        {"rows_two_a_pass", "int A(9, 9), B(9, 9), I, J, K, S; begin for I := 0 to 8 do for J := 0 to 8 do"
                            " [A(I, J) := I - J; B(I, J) := I * J]; S := 0; for I := 0 to 8 do for J := 0 to 8 do"
                            " for K := 0 to 8 do S := S + A(I, K) * B(J, K) + A(J, K); IntOut(0, S) end"},
    };
    compareSources(cases);
}

// Conditions that combine a compare with the word below it by & or ! before
// a jump (the word a truth value or any other number), or test the bits two
// words have in common, in loops that keep their variables, with an if's
// either way copied, and at a loop's end.
TEST_F(EngineDiff, CompareCombinedWithAWordBeforeAJump)
{
    const char* cases[][2] = {
        {"while_and", "int I, S; real X; begin I := 0; S := 0; X := 1.0;"
                      " while I < 500 & X * X < 1E6 do [X := X * 1.01; I := I + 1]; IntOut(0, I) end"},
        {"while_or", "int I, S; begin I := 0; S := 0;"
                     " while I < 50 ! S < 2000 do [S := S + I; I := I + 1]; IntOut(0, I); IntOut(0, S) end"},
        {"any_word", "int I, S, W; begin S := 0; for I := -40 to 40 do [W := I & 6;"
                     " if W & (I > -20) then S := S + I else S := S - 1; if W ! (I = 3) then S := S * 3 & $FFFF];"
                     " IntOut(0, S) end"},
        {"reals_unordered", "int I, S; real X, N; begin N := 0.0 / 0.0; S := 0; Trap(0); for I := 0 to 30 do"
                            " [X := float(I) - 15.0; if (I > 3) & (X # N) then S := S + 1;"
                            " if (I < 9) ! (X = N) then S := S + 10; if (I > 20) & (X >= 2.0) then S := S + 100];"
                            " IntOut(0, S) end"},
        {"bits_in_common", "int I, S, K; begin S := 0; for I := -40 to 40 do [if I & 6 then S := S + I;"
                           " if I & I - 1 then S := S - 2 else S := S + 1; K := I * 977; while K & $FF00 do"
                           " [K := K >> 1; S := S + 1]]; IntOut(0, S) end"},
        {"values_combined", "int I, S; begin S := 0; for I := -50 to 50 do S := S + (I = 3 ! I = 5 ! I > 40)"
                            " + (I > -3 & I < 30 & I # 17) * 3 + ((I & 12) ! (I = 7)) * 5 + ((I ! 1) & (I < 0)) * 7;"
                            " IntOut(0, S) end"},
        {"repeat_until", "int I, S; begin I := 0; S := 0; repeat [S := S + I; I := I + 3] until I > 900 ! S > 7000;"
                         " IntOut(0, I); IntOut(0, S) end"},
    };
    compareSources(cases);
}

// Loops that native code runs with their variables in registers: stores and
// reads through addresses that reach those variables (words, bytes, a real's
// halves), reals kept across passes and across calls of the C library, an
// error in the middle of a pass, a time slice that runs out at the loop's
// top, nested loops sharing variables, locals beside globals, and variables
// far apart (more stretches than are kept).
TEST_F(EngineDiff, LoopsKeepingVariablesInRegisters)
{
    const char* cases[][2] = {
        {"store_through_address", "int I, S, P; begin P := addr S; S := 0;"
                                  " for I := 0 to 300 do [S := S + I; P(0) := S + 1]; IntOut(0, S) end"},
        {"read_through_address", "int I, S, T, P; begin P := addr S; S := 0; T := 0;"
                                 " for I := 0 to 300 do [S := S + I; T := T + P(0)]; IntOut(0, S); IntOut(0, T) end"},
        {"store_into_read_only", "int I, S, K, P; begin P := addr K; K := 3; S := 0;"
                                 " for I := 0 to 300 do [S := S + K; P(0) := I]; IntOut(0, S); IntOut(0, K) end"},
        {"byte_store", "int I, S; char C; begin C := addr S; S := 0;"
                       " for I := 0 to 300 do [S := S + 256; C(1) := I]; IntOut(0, S) end"},
        {"reals", "real X, Y; int I; begin X := 0.5; Y := 0.0;"
                  " for I := 1 to 500 do [X := X * 1.0001 + 0.25; Y := Y - X * 0.5]; RlOut(0, X); RlOut(0, Y) end"},
        {"real_halves", "real X; int I, P, S; begin P := addr X; X := 1.5; S := 0;"
                        " for I := 1 to 300 do [X := X + 0.5; S := S + P(1)]; IntOut(0, S); RlOut(0, X) end"},
        {"library_calls", "real X; int I, S; begin X := 0.0; S := 0;"
                          " for I := 1 to 300 do [X := X + Sin(float(I)); S := S + fix(Mod(X * 100.0, 7.0))];"
                          " RlOut(0, X); IntOut(0, S) end"},
        {"error_mid_pass", "int I, S, T; begin S := 0;"
                           " for I := 1 to 300 do [S := S + I; T := 1000 / (200 - I)]; IntOut(0, S) end"},
        {"long_loop", "int I, S; begin S := 0; for I := 1 to 3000000 do S := S + I; IntOut(0, S) end"},
        {"long_real_while", "real Z; int N; begin Z := 0.0; N := 0;"
                            " while N < 1000000 & Z * Z + Z <= 1E30 do [Z := Z + 0.001; N := N + 1];"
                            " RlOut(0, Z); IntOut(0, N) end"},
        {"nested", "int I, J, S; begin S := 0; for I := 1 to 40 do [for J := I to 60 do S := S + I * J;"
                   " S := S - I]; IntOut(0, S) end"},
        {"down_and_dec", "int I, S, K; begin S := 0; K := 1000;"
                         " for I := 300 downto 1 do [S := S + I; K := K - 1]; IntOut(0, S); IntOut(0, K) end"},
        {"locals_and_globals", "int G;\n proc P; int I, L; [L := 0; for I := 1 to 500 do [L := L + I; G := G + L]];"
                               " begin G := 0; P; IntOut(0, G) end"},
        {"far_apart", "int A; char X(100); int B; char Y(100); int C; int I;"
                      " begin A := 0; B := 0; C := 0; for I := 1 to 300 do [A := A + I; B := B + A; C := C + B;"
                      " X(I & 63) := A; Y(I & 63) := B]; IntOut(0, A); IntOut(0, B); IntOut(0, C) end"},
        {"real_error_late_in_a_pass", "real X, Y; int I; begin X := 1.5; Y := 0.0;"
                                      " for I := 1 to 3000 do [Y := X * X * 0.5 + Y * 0.25; X := X * 1.7]; RlOut(0, Y) end"},
        {"real_errors_untrapped", "real X, Y; int I, E; begin Trap(0); X := 1.5; Y := 0.0; E := 0;"
                                  " for I := 1 to 3000 do [Y := X * X * 0.5 + 1.0 / (X - X); X := X * 1.7 + 1E-300 * 1E-300;"
                                  " E := E + GetErr]; RlOut(0, Y); IntOut(0, E) end"},
        {"flags_from_unchecked_squares", "real X, Y; int I; begin Trap(0); X := 1E200; Y := 0.0;"
                                         " for I := 1 to 300 do [Y := sq(X) - Y * 0.5 + float(I)]; RlOut(0, Y) end"},
        {"division_by_powers_of_two", "int I, Q, S; begin S := 0; for I := -70 to 70 do [Q := I / 1;"
                                      " S := S + Q * 3 + Rem(0); Q := I / 2; S := S * 7 + Q + Rem(0); Q := I / 8;"
                                      " S := S + Q * 5 + Rem(0); Q := I / 1073741824; S := S + Q + Rem(0);"
                                      " Q := (I * 30000000) / 1024; S := S + Q + Rem(0)]; IntOut(0, S);"
                                      " IntOut(0, $80000000 / 2); IntOut(0, Rem(0)) end"},
        {"array_scan_over_variables", "int I, S, T; char B(4); begin S := 0; T := 0;"
                                      " for I := -64 to 64 do [T := T + B(I); S := S + 1]; IntOut(0, S); IntOut(0, T) end"},
        // More reads through computed addresses than writes of the kept
        // variables: those are written through to memory as well.
        {"reads_of_variables_written_through", "int I, S, T, P; char B(8); begin P := addr S; S := 1; T := 5;"
                                               " for I := 0 to 300 do [S := S + P(0) & $FFFF + B(I & 7) + B(2) + P(1);"
                                               " B(I & 7) := S]; IntOut(0, S); IntOut(0, T) end"},
        {"store_into_variable_written_through", "int I, S, P; char B(8); begin P := addr S; S := 0;"
                                                " for I := 0 to 300 do [S := S + B(I & 7) + B(1) + B(3) + P(0) & 255;"
                                                " if I = 150 then P(0) := 7]; IntOut(0, S) end"},
        // Loops whose body is an `if` without `else`: the way round not
        // taking it stays in the loop, taking it leaves.
        {"if_in_loop_words", "int I, S, C; char B(64); begin S := 0; C := 0; for I := 0 to 63 do B(I) := I * 7 & 3;"
                             " for I := 0 to 63 do [if B(I) then C := C + 1]; for I := 0 to 4000 do"
                             " [if (I & 15) = 3 then S := S + I]; IntOut(0, S); IntOut(0, C) end"},
        {"if_in_loop_reals", "real V(16), N, Y; int I, A, B, C, D, E, F; begin Trap(0); N := 1E300 * 1E300;"
                             " N := N - N; for I := 0 to 15 do V(I) := float(I & 7) * 0.5; V(3) := N; V(12) := N;"
                             " A := 0; B := 0; C := 0; D := 0; E := 0; F := 0;"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y = 1.5 then A := A + 1];"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y # 1.5 then B := B + 1];"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y < 1.5 then C := C + 1];"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y <= 1.5 then D := D + 1];"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y > 1.5 then E := E + 1];"
                             " for I := 0 to 300 do [Y := V(I & 15); if Y >= 1.5 then F := F + 1];"
                             " IntOut(0, A); IntOut(0, B); IntOut(0, C); IntOut(0, D); IntOut(0, E); IntOut(0, F) end"},
        {"if_in_loop_error", "int I, S; begin S := 0; for I := -3000 to 3000 do [if I = 2999 then S := S / (I - I);"
                             " S := S + 1]; IntOut(0, S) end"},
        {"if_in_while", "int I, S; begin I := 0; S := 0; while I < 100000 do [I := I + 1; if (I & 1023) = 0 then"
                        " S := S + I]; IntOut(0, S) end"},
        {"if_in_repeat_and_loop", "int I, S; begin I := 0; S := 0; repeat [I := I + 1; if (I & 3) = 0 then S := S + I]"
                                  " until I >= 5000; loop [I := I + 1; if I > 9000 then quit; if (I & 7) = 0 then"
                                  " S := S - I]; IntOut(0, S); IntOut(0, I) end"},
        // Short procedures called in a loop, compiled into the caller.
        {"short_procedures", "int S, I; real R;\n func Sq(X); int X; return X * X + 1;\n"
                             " func real Half(X); int X; return float(X) / 2.0;\n"
                             " proc Add(X, Y); int X, Y; S := S + X / Y;\n"
                             " begin S := 0; R := 0.0; for I := 0 to 3000 do [S := S + Sq(I) / 7; R := R + Half(I);"
                             " Add(I, 3)]; IntOut(0, S); RlOut(0, R); for I := -5 to 5 do Add(100, I) end"},
        {"far_apart_read_only_through_addresses", "int A; char X(100); int B; char Y(100); int C, I, P;"
                                                  " begin P := addr B; A := 0; B := 0; C := 0; for I := 1 to 300 do"
                                                  " [A := A + I; B := B + A + X(I & 63); C := C + P(0) + Y(I & 63)];"
                                                  " IntOut(0, A); IntOut(0, B); IntOut(0, C) end"},
        {"real_written_through_error_late", "real X, Y; int I, P, S; begin P := addr X; X := 1.5; S := 0; for I := 1 to 3000 do"
                                            " [X := X * 1.7; S := S + P(0) + P(1) + P(1); Y := X * X]; RlOut(0, Y) end"},
        {"real_written_through", "real X; int I, S, P; begin P := addr X; X := 1.0; S := 0;"
                                 " for I := 1 to 300 do [X := X + 0.5; S := S + P(0) + P(1) + P(1) + I];"
                                 " IntOut(0, S); RlOut(0, X) end"},
    };
    compareSources(cases);
}

// Loops calling a short procedure compiled into them keep their variables
// in registers across the call: results passed through a global, a callee
// that writes a variable the loop keeps or reads one of its caller's level,
// a callee at the level of the caller's variables (the display changes
// during the call), errors inside the callee (trapped and not), and frames
// made over the loop's variables (the heap pointer set below them).
TEST_F(EngineDiff, LoopsCallingShortProcedures)
{
    const char* cases[][2] = {
        {"matrix_entries", "real V(50), W(50);\n func real A(I, J); int I, J; return 1.0 / float((I + J) * (I + J + 1) / 2 + I + 1);\n"
                           " proc Mul(X, Y); real X, Y; int I, J; real S; for I := 0 to 49 do [S := 0.0;"
                           " for J := 0 to 49 do S := S + A(I, J) * X(J); Y(I) := S];\n"
                           " int I; begin for I := 0 to 49 do V(I) := 1.0; for I := 1 to 5 do [Mul(V, W); Mul(W, V)];"
                           " RlOut(0, V(7)); RlOut(0, W(49)) end"},
        {"callee_writes_kept_global", "int S, T, I;\n proc Add(X); int X; S := S + X;\n"
                                      " begin S := 0; T := 0; for I := 0 to 3000 do [Add(I); T := T + S & $FFFF];"
                                      " IntOut(0, S); IntOut(0, T) end"},
        {"callee_reads_callers_level", "proc Outer; int I, S;\n func Inner(X); int X; return X + S & 1023;\n"
                                       " [S := 0; for I := 0 to 3000 do S := S + Inner(I); IntOut(0, S)];\n"
                                       " begin Outer end"},
        {"callee_at_callers_level", "func G(X); int X; return X * 2 + 1;\n"
                                    " proc Outer; int I, S;\n proc Inner; int J; for J := 0 to 3000 do S := S + G(J) - I;\n"
                                    " [S := 0; I := 7; Inner; IntOut(0, S); IntOut(0, I)];\n begin Outer end"},
        {"error_inside_callee_trapped", "proc G(X); int X; X := 600 / (X - 150);\n"
                                        " proc Outer; int I, S;\n proc Inner; int J; for J := 0 to 300 do [G(J); S := S + J + I];\n"
                                        " [S := 0; I := 3; Inner; IntOut(0, S)];\n begin Outer end"},
        {"error_inside_callee_untrapped", "proc G(X); int X; X := 600 / (X - 150);\n"
                                        " proc Outer; int I, S;\n proc Inner; int J; for J := 0 to 300 do [G(J); S := S + J + I];\n"
                                        " [S := 0; I := 3; Inner; IntOut(0, S)];\n begin Trap(0); Outer end"},
        {"real_error_inside_callee", "real X; int I;\n func real R(Y); real Y; return Y * 1E300 + 1.0;\n"
                                     " begin X := 1E-310; for I := 0 to 3000 do X := X + R(X) * 1E-300; RlOut(0, X) end"},
        {"frames_over_kept_variables", "int H, S, T, I;\n func F(X); int X; return X * 3 + T;\n"
                                       " begin S := 0; T := 5; H := GetHp; SetHp(addr T);"
                                       " for I := 0 to 300 do S := S + F(I); SetHp(H); IntOut(0, S); IntOut(0, T) end"},
        {"arguments_at_the_image_end", "int H, S, I;\n func F(X, Y); int X, Y; return X - Y;\n"
                                       " begin S := 0; H := GetHp; for I := 0 to 30 do [SetHp(H + Free - I); S := S + F(I, 3)];"
                                       " SetHp(H); IntOut(0, S) end"},
        {"arguments_into_the_code", "int H, S, I;\n func F(X, Y); int X, Y; return X - Y;\n"
                                    " begin Trap(0); S := 0; H := GetHp; SetHp(8); for I := 0 to 30 do S := S + F(I, 3);"
                                    " SetHp(H); IntOut(0, S) end"},
        // More items than registers around and inside the call: the
        // call's frame goes to memory with them.
        {"deep_expressions_around_the_call", "int S, I, J, K, L;\n func F(X); int X; return X + (X - (X + (X - (X + (X - (X + X))))));\n"
                                             " begin S := 0; J := 1; K := 2; L := 3; for I := 0 to 3000 do"
                                             " S := S + (I + (J + (K + (L + (I * 2 + (I * 3 + F(I))))))); IntOut(0, S) end"},
        // Arguments taken from where the ARG found them (a kept variable's
        // register, a constant): the callee writing one of its arguments, and
        // the kept variable passed as another.
        {"arguments_the_callee_changes", "int S, I, G;\n func F(X, Y); int X, Y; [X := X + Y; G := G + X & 1023; return X * 2 + G - Y];\n"
                                         " begin S := 0; G := 7; for I := 0 to 3000 do S := S + F(I, G) & $FFFFF;"
                                         " for I := 0 to 3000 do S := S + F(5, I) & $FFFFF; IntOut(0, S); IntOut(0, G) end"},
        {"long_loop_with_call", "int S, I;\n func F(X); int X; return X & 255;\n"
                                " begin S := 0; for I := 0 to 2000000 do S := S + F(I); IntOut(0, S) end"},
    };
    compareSources(cases);
}

} // namespace

namespace {

// The intrinsics native code runs itself, at and around their error edges,
// untrapped (the result and the error number printed) inside a loop that
// native code has compiled by its third pass.
TEST_F(EngineDiff, IntrinsicsOnTheirPathsUntrapped)
{
    compareSource("intrinsic_edges",
                  "real X; int I;\n"
                  "begin Trap(0); Format(3, 6);\n"
                  "for I := 0 to 4 do\n"
                  "    [X := float(I - 2);\n"
                  "    RlOut(0, Sqrt(X)); IntOut(0, GetErr); RlOut(0, Sqrt(-X)); IntOut(0, GetErr);\n"
                  "    RlOut(0, Ln(X)); IntOut(0, GetErr); RlOut(0, Log(X)); IntOut(0, GetErr);\n"
                  "    RlOut(0, ATan2(X, 0.0)); IntOut(0, GetErr); RlOut(0, ATan2(0.0, X)); IntOut(0, GetErr);\n"
                  "    RlOut(0, Mod(7.0, X)); RlOut(0, Mod(-7.0, X)); RlOut(0, Mod(X * 4.0, 2.0));\n"
                  "    RlOut(0, Mod(X * 1E300, 3.0)); RlOut(0, Mod(5.5, X)); RlOut(0, Mod(X * 1E18, 7.0));\n"
                  "    RlOut(0, Mod(1E300, X)); RlOut(0, Mod(X, 1E-300)); IntOut(0, GetErr); CrLf(0);\n"
                  "    RlOut(0, ATan2(Mod(X * 4.0, 2.0), -1.0)); RlOut(0, ATan2(Mod(X * 3.0, -3.0), -1.0)); \\ a zero's sign\n"
                  "    IntOut(0, fix(X * 1E300)); IntOut(0, fix(X * 1E9)); IntOut(0, fix(X * 1.5 + 0.5));\n"
                  "    IntOut(0, fix(X * 2147483647.5)); IntOut(0, GetErr);\n"
                  "    RlOut(0, sq(X * 1E200)); RlOut(0, sq(X * 1E-200)); IntOut(0, GetErr);\n"
                  "    RlOut(0, Sin(X)); RlOut(0, Cos(X)); RlOut(0, Tan(X)); RlOut(0, ASin(X / 2.0));\n"
                  "    RlOut(0, ACos(X)); RlOut(0, RlAbs(X)); RlOut(0, Float(I)); IntOut(0, GetErr);\n"
                  "    IntOut(0, Abs(I - 2)); IntOut(0, Abs($80000000)); IntOut(0, Rem(17 / (I + 1)));\n"
                  "    CrLf(0)]\n"
                  "end\n");
}

// Each checked intrinsic stopping the program when its error is trapped, in
// native code (the loop's third pass and later).
TEST_F(EngineDiff, IntrinsicsOnTheirPathsTrapped)
{
    const char* cases[][2] = {
        {"sqrt_below_0", "int I; begin for I := 0 to 5 do RlOut(0, Sqrt(float(3 - I))) end"},
        {"ln_of_0", "int I; begin for I := 0 to 5 do RlOut(0, Ln(float(3 - I))) end"},
        {"log_below_0", "int I; begin for I := 0 to 5 do RlOut(0, Log(float(2 - I) - 0.5)) end"},
        {"atan2_0_0", "int I; begin for I := 0 to 5 do RlOut(0, ATan2(float(3 - I), 0.0)) end"},
        {"sqrt_nan", "real Z; int I; begin Z := 0.0; for I := 0 to 5 do "
                     "[if I = 3 then Z := sq(1E200) - sq(1E200); RlOut(0, Sqrt(Z))] end"},
    };
    compareSources(cases);
}

// Console output on its own path: lines past the redirection buffer's end
// and past the calls that may start an event round, zero-terminated text,
// the two string modes by turns, device 1, the window device between (the
// general path), text at addresses outside the image (untrapped and
// trapped), reals a loop keeps in registers across the calls, and points
// between them.
TEST_F(EngineDiff, ConsoleOutputOnItsPath)
{
    compareScreens = true;
    const char* cases[][2] = {
        {"lines_past_the_buffer", "int I; begin for I := 1 to 6000 do [Text(0, \"item \"); IntOut(0, I);"
                                  " Text(0, \": \"); IntOut(0, -I * 7919); ChOut(0, ^ ); if I & 1 then"
                                  " Text(0, \"odd\") else Text(0, \"\"); CrLf(0)] end"},
        {"zero_terminated", "string 0; int I; begin for I := 1 to 300 do [Text(0, \"zero-terminated \");"
                            " IntOut(1, I); Text(1, \"\"); ChOut(1, ^a + I & 15); CrLf(1)] end"},
        {"window_device_between", "int I; begin for I := 1 to 200 do [ChOut(6, ^w); IntOut(0, I); Text(6, \"x\");"
                                  " CrLf(0); IntOut(3, I)] end"},
        {"text_outside_untrapped", "int I; begin Trap(0); for I := 0 to 20 do [Text(0, \"at \"); IntOut(0, I);"
                                   " Text(0, I * $7FFFFFF - $10000000); IntOut(0, GetErr); CrLf(0)] end"},
        {"text_outside_trapped", "int I; begin for I := 0 to 20 do [IntOut(0, I); Text(0, -I)] end"},
        {"reals_kept_across", "int I; real X, Y; begin X := 1.0; Y := 0.5; for I := 1 to 400 do"
                              " [X := X * 1.01; Y := Y + X; IntOut(0, fix(X)); ChOut(0, ^,); IntOut(0, fix(Y)); CrLf(0)];"
                              " RlOut(0, X + Y) end"},
        {"reals_and_hex", "int I; real X; begin Format(2, 4); SetHexDigits(5); X := -3.0; for I := 0 to 500 do"
                          " [X := X * 1.37 + 0.5; if X > 1E6 then [X := X / 3E6; Format(I & 3, I & 7)]; RlOut(0, X);"
                          " HexOut(1, I * 40503); ChOut(0, ^ ); RlOut(1, float(I) / 7.0); CrLf(0)] end"},
        {"points_between", "int I; begin SetVid($12); for I := 0 to 300 do [Point(I, 5, 3); IntOut(0, I);"
                           " Point(I, 6, I); ChOut(0, ^ ); Point(I, 7, 9)]; IntOut(0, ReadPix(100, 6)); SetVid(3) end"},
        // (a loop whose calls all set one string mode, entered in the other)
        {"string_modes_by_turns", "int I, J; begin SetVid($12); for J := 0 to 60 do [string 0; Text(0, \"z\");"
                                  " string 1; for I := 0 to 70 do [Point(I, J, I); Text(0, \"m\")]; CrLf(0)];"
                                  " IntOut(0, ReadPix(5, 5)); SetVid(3) end"},
        {"string_mode_left_by_points", "int I, J; begin SetVid($12); for J := 0 to 60 do [string 0; Text(0, \"z\");"
                                       " string 1; for I := 0 to 70 do Point(I, J, I)] end"},
    };
    compareSources(cases);
}

// Points in every video mode: on, beside and far outside the screen, in
// colours with and without line-style bits (XOR, dots, deep colours), read
// back; the screens are compared too.
TEST_F(EngineDiff, PointsInEveryVideoMode)
{
    compareScreens = true;
    compareSource("points",
                  "int Modes, Xs, Cs, M, I, J, K, Sum;\n"
                  "begin\n"
                  "Modes := [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 106, 256,\n"
                  "    257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273,\n"
                  "    274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 304, 305, 306, 307, 308, 309, 310,\n"
                  "    317, 318, 325, 326, 330];\n"
                  "Xs := [-1, 0, 1, 159, 160, 199, 200, 319, 320, 349, 350, 399, 400, 479, 480, 599, 600,\n"
                  "    639, 640, 767, 768, 799, 800, 1023, 1024, 1199, 1200, 1279, 1280, 1599, 1600,\n"
                  "    $7FFFFFFF, $80000000];\n"
                  "Cs := [0, 1, 7, 15, $80, $8F, $FF, $100, $5501, $FF00FF, $12345678, -1, $7F];\n"
                  "for M := 0 to 60 do\n"
                  "    [SetVid(Modes(M));\n"
                  "    for K := 0 to 12 do\n"
                  "        for I := 0 to 32 do\n"
                  "            for J := 0 to 32 do\n"
                  "                Point(Xs(I), Xs(J), Cs(K));\n"
                  "    Sum := 0;\n"
                  "    for I := 0 to 32 do\n"
                  "        for J := 0 to 32 do\n"
                  "            Sum := Sum + ReadPix(Xs(I), Xs(J)) + J * ReadPix(Xs(J) - 1, Xs(I));\n"
                  "    IntOut(0, Modes(M)); ChOut(0, ^ ); IntOut(0, Sum); CrLf(0)]\n"
                  "end\n");
}

// A loop plotting along one row (its Y a variable it does not change) keeps
// the row's address: rows above, inside and below the screen, modes with
// their own row widths, points in dotted colours now and then (the point
// routine in between), palette changes and text between the rows.
TEST_F(EngineDiff, PointsAlongARowKept)
{
    compareScreens = true;
    compareSource("points_row",
                  "int Modes, M, K, J, X, Y, Sum;\n"
                  "begin\n"
                  "Modes := [18, 257, 4, 13, 271, 274, 19, 6, 259];\n"
                  "for M := 0 to 8 do\n"
                  "    [SetVid(Modes(M));\n"
                  "    for K := 0 to 3 do\n"
                  "        for J := 0 to 40 do\n"
                  "            [Y := J * 13 - 26;\n"
                  "            for X := -3 to 90 do Point(X, Y, (X & K) << 8 ! (X + J + K));\n"
                  "            if K = 1 & (J & 7) = 0 then SetPalette(J & 15, J * 5, 90, 200);\n"
                  "            if K = 3 & J = 20 then [Text(6, \"row\"); CrLf(6)]];\n"
                  "    Sum := 0;\n"
                  "    for J := 0 to 40 do\n"
                  "        for X := 0 to 90 do\n"
                  "            Sum := Sum + ReadPix(X, J * 13 - 26) * (X + 1);\n"
                  "    IntOut(0, Modes(M)); ChOut(0, ^ ); IntOut(0, Sum); CrLf(0)]\n"
                  "end\n");
}

// Without a console the point routine declines and the intrinsic raises its
// error, in native code too (the loop's later passes).
TEST_F(EngineDiff, PointsWithoutAConsole)
{
    withConsole = false;
    compareSource("points_no_console", "int I; begin for I := 0 to 5 do [ChOut(0, ^.); if I > 2 then Point(I, I, 1)] end");
}

} // namespace

namespace {

// Points that native code draws itself once the screen is handed to it, with
// everything that may change the screen or the state a point leaves in
// between: colours with line-style bits (XOR, dots, deep colours' dotted
// values), palette changes, text that scrolls the screen, lines and moves
// that read the pen and the line style; in palette and direct-colour modes.
TEST_F(EngineDiff, PointsBetweenOtherScreenCalls)
{
    compareScreens = true;
    compareSource("points_between",
                  "int Modes, M, K, I, J, C, Sum;\n"
                  "begin\n"
                  "Modes := [18, 257, 4, 6, 13, 271, 274, 270, 269, 19];\n"
                  "for M := 0 to 9 do\n"
                  "    [SetVid(Modes(M));\n"
                  "    for K := 0 to 7 do\n"
                  "        [for J := 0 to 23 do\n"
                  "            [for I := 0 to 39 do\n"
                  "                [C := I + J * K;\n"
                  "                if K = 3 & ((I + J) & 7) = 0 then C := C ! $80 ! (J << 8);\n"
                  "                if K = 5 then C := C + $1000000 * (I & 1);\n"
                  "                Point(I * 9 - 4, J * 11 - 3, C)];\n"
                  "            if K = 2 then SetPalette(J & 15, I * 3, J * 9, 200);\n"
                  "            if K = 4 then [Text(6, \"row \"); IntOut(6, J); CrLf(6)]];\n"
                  "        IntOut(0, ReadPix(5, 8)); ChOut(0, ^ );\n"
                  "        Line(K * 13, 77, K ! $500);\n"
                  "        Point(K, K + 1, 2); Point(K + 1, K, 3);\n"
                  "        Move(K * 5, K * 2);\n"
                  "        Line(300, 150 - K, 9);\n"
                  "        Point(K, 3, 1); Point(K, 4, 1); Point(K, 5, $FF01)];\n"
                  "    Sum := 0;\n"
                  "    for J := 0 to 23 do\n"
                  "        for I := 0 to 39 do\n"
                  "            Sum := Sum + ReadPix(I * 9 - 4, J * 11 - 3) * (I + 1);\n"
                  "    IntOut(0, Modes(M)); ChOut(0, ^ ); IntOut(0, Sum); CrLf(0)]\n"
                  "end\n");
}

} // namespace

namespace {

// Point's arguments as native code finds them: constants, registers, items
// the colour expression pushed into memory, results of function calls.
TEST_F(EngineDiff, PointArgumentsWhereverTheyAre)
{
    compareScreens = true;
    compareSource("point_arguments",
                  "int Mode, Mask, F, X, Y, Sum;\n"
                  "func Fx(A); int A; return A * 3 - 2;\n"
                  "func Fc(A); int A; return A ! $8000 & $80FF;\n"
                  "begin\n"
                  "for Mode := 0 to 1 do\n"
                  "    [if Mode = 0 then [SetVid($13); Mask := $0F] else [SetVid($101); Mask := $3F];\n"
                  "    for F := 1 to 3 do\n"
                  "        for Y := 0 to 60 do\n"
                  "            for X := 0 to 110 do\n"
                  "                [Point(X, Y, (X + Y + F) & Mask ! Mode << 6);\n"
                  "                Point(Fx(X), Fx(Y), Fc(X + F));\n"
                  "                Point(7, 9, 5)];\n"
                  "    Sum := 0;\n"
                  "    for X := 0 to 330 do Sum := Sum + ReadPix(X, 40) * (X & 7);\n"
                  "    IntOut(0, Sum); CrLf(0)]\n"
                  "end\n");
}

// Recursive procedures compiled into their callers up to a branch: the way
// copied returns at once, the other leaves the copy for the procedure's own
// code as if it had been called. Leaves from either way of the JPC, from a
// second JPC, errors and a full heap inside the copy, results read back
// after its return, levels other than the caller's.
TEST_F(EngineDiff, RecursionCompiledIntoItsCallers)
{
    const char* cases[][2] = {
        {"leaf_on_the_way_on", "func F(N); int N; return if N < 2 then N else F(N - 1) + F(N - 2);\n"
                               " begin IntOut(0, F(24)) end"},
        {"leaf_on_the_jump", "func F(N); int N; [if N >= 2 then return F(N - 1) + F(N - 2); return N * 3];\n"
                             " begin IntOut(0, F(22)) end"},
        {"two_branches", "func F(N); int N; return if N < 2 then N else if N = 5 then 7 else F(N - 1) + F(N - 3);\n"
                         " begin IntOut(0, F(30)) end"},
        {"ackermann", "func A(M, N); int M, N;\n return if M = 0 then N + 1 else if N = 0 then A(M - 1, 1)"
                      " else A(M - 1, A(M, N - 1));\n begin IntOut(0, A(2, 300)); IntOut(0, A(3, 5)) end"},
        {"procedure_writing_a_global", "int G;\n proc P(N); int N; if N > 0 then [G := G + N; P(N - 1); P(N - 2)];\n"
                                       " begin G := 0; P(20); IntOut(0, G) end"},
        {"error_on_the_way_copied", "func F(N); int N; return if N < 2 then 100 / (N - 1) else F(N - 1) + F(N - 2);\n"
                                    " begin IntOut(0, F(18)) end"},
        {"error_on_the_way_copied_untrapped", "func F(N); int N; return if N < 2 then 100 / (N - 1) else F(N - 1) + F(N - 2);\n"
                                              " begin Trap(0); IntOut(0, F(18)) end"},
        {"heap_full_inside_the_copy", "func F(N); int N; return if N = 0 then 0 else F(N - 1) + 1;\n"
                                      " begin IntOut(0, F(2000000)) end"},
        {"reals", "func real R(X); real X; return if X < 1.0 then X * 0.5 else R(X - 1.0) + R(X - 1.5);\n"
                  " begin RlOut(0, R(20.25)) end"},
        {"caller_variables_of_another_level", "proc Outer; int S, K;\n func F(N); int N; return if N < 2 then N + K"
                                              " else F(N - 1) + F(N - 2) + S;\n [S := 3; K := 5; IntOut(0, F(20))];\n"
                                              " begin Outer end"},
        {"mutual_recursion", "fproc Odd;\n func Even(N); int N; return if N = 0 then 1 else Odd(N - 1);\n"
                             " func Odd(N); int N; return if N = 0 then 0 else Even(N - 1);\n"
                             " int I, S; begin S := 0; for I := 0 to 400 do S := S - Even(I); IntOut(0, S) end"},
        // The copy's last store is to its own frame, the caller's next read
        // to the same place of its frame.
        {"callee_sets_its_own_local_last", "int G;\n proc P(N); int N, T; [T := N * 3; if N > 1 then [P(N - 1);"
                                           " G := T * 7 + G] else T := N];\n begin G := 0; P(50); IntOut(0, G) end"},
        // A result kept for the read after the copy's RET, then real
        // arithmetic that raises a status flag: the run checked by the
        // flags starts after that read (a constant result, and one in a
        // register), trapped and untrapped.
        {"kept_constant_then_real_error", "real X, Y; int I, C;\n func F(N); int N; return if N < 2 then 1 else F(N - 1) + F(N - 2);\n"
                                          " begin Trap(0); Y := 0.0; C := 0; for I := 0 to 3000 do [X := float(F(1)) / Y; C := C + 1];"
                                          " IntOut(0, C); RlOut(0, X) end"},
        {"kept_constant_then_underflow", "real X, Y; int I, C;\n func Sign(N); int N; return if N < 0 then -1 else if N = 0 then 0 else 1;\n"
                                         " begin Trap(0); Y := 1.0E-200; C := 0; X := 0.0; for I := 1 to 3000 do"
                                         " [X := float(Sign(-I)) * Y * Y; C := C + 1]; IntOut(0, C) end"},
        {"kept_register_then_real_error_trapped", "real X, Y; int I, C;\n func F(N); int N; return if N < 2 then N + C else F(N - 1) + F(N - 2);\n"
                                                  " begin Y := 1.0; C := 0; for I := 0 to 3000 do [X := float(F(1)) / Y;"
                                                  " C := C + 1; if C = 2500 then Y := 0.0]; IntOut(0, C) end"},
        {"result_used_twice", "func F(N); int N; return if N < 3 then N else F(N - 1) * 2 - F(N - 1) + F(N - 3);\n"
                              " begin IntOut(0, F(19)) end"},
    };
    compareSources(cases);
}

// Arguments computed into registers, read by the procedure compiled after
// the CAL from those registers: stored through a computed address, written
// over by the procedure itself, returned as they are (the result kept in
// the register for the read after the RET), divided, a division by zero.
TEST_F(EngineDiff, ArgumentsReadFromTheirRegistersInACopy)
{
    const char* cases[][2] = {
        {"stored_written_over_returned",
         "char Buf(64); int Len, S, I;\n proc Put(V); int V; [Buf(Len & 63) := V; Len := Len + 1];\n"
         " func Twice(X); int X; [X := X * 2 + 1; return X + 3];\n func Id(X); int X; return X;\n"
         " proc P(A); int A; [Put(A * 3 + 1); Put(A - 7);\n"
         " S := S + Twice(A + 5) * Id(A - 2) - Id(A * A) + Buf((Len - 1) & 63)];\n"
         " begin S := 0; Len := 0; for I := 0 to 3000 do P(I); IntOut(0, S); CrLf(0); IntOut(0, Len) end"},
        {"two_arguments_and_a_division",
         "int S, I;\n func Q(X, Y); int X, Y; return X / Y + X;\n"
         " proc P(A); int A; S := S + Q(A * 7 + 3, (A & 15) + 1) - Q(A - 50, 7);\n"
         " begin S := 0; for I := 0 to 5000 do P(I); IntOut(0, S) end"},
        {"error_with_an_argument_in_a_register",
         "int S, I;\n func Q(X, Y); int X, Y; return X / Y;\n proc P(A); int A; S := S + Q(A * 7 + 3, A - 2900);\n"
         " begin S := 0; for I := 0 to 5000 do P(I); IntOut(0, S) end"},
    };
    compareSources(cases);
}

} // namespace
