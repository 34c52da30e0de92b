/*
 * Compiles small programs through the helper API and checks how statements compile: the bytes
 * emitted, the error and warning numbers reported and, in one case, what the running program
 * prints. The helpers in the anonymous namespace turn a result's code text into bytes and then
 * search or count them. No test shares state with another.
 */
#include "CompileHelpers.h"

#include <gtest/gtest.h>

using namespace atov;
using namespace atov::testing;

namespace {

// Loads the code text and skips the image's first byte, so the searches below see only the bytes
// after it.
std::vector<std::uint8_t> bytesOf(const CompileResult& r)
{
    std::vector<std::uint8_t> img = loadText(r.code);
    return std::vector<std::uint8_t>(img.begin() + 1, img.end());
}

// True when needle occurs as one consecutive run inside hay; an empty needle always matches.
bool contains(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle)
{
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Counts every byte equal to op, wherever it sits in the image.
int count(const std::vector<std::uint8_t>& b, std::uint8_t op)
{
    return static_cast<int>(std::count(b.begin(), b.end(), op));
}

} // namespace

TEST(Statements, QuitInsideForDropsTheLimitOnce)
{
    CompileResult r = compile("int I; begin loop for I := 1 to 3 do quit end");
    ASSERT_EQ(r.errors, 0) << r.all();
    std::vector<std::uint8_t> b = bytesOf(r);
    // DRP (40) then the quit's JMP (7).
    EXPECT_TRUE(contains(b, {40, 7})) << r.code;
    // The expected "120" comes from this trace: I = 1 prints 1, and I = 2 prints 2 and quits. The
    // quit ends the enclosing loop statement, so IntOut(0, 9) never runs and the final IntOut
    // prints 0.
    EXPECT_EQ(runProgram("int I; begin loop [for I := 1 to 3 do [IntOut(0, I); if I = 2 then quit]; IntOut(0, 9)];"
                         " IntOut(0, 0) end"),
              "120");
}

TEST(Statements, ReturnInsideACaseArmDropsTheSelector)
{
    // F's parameter N is not visible in the main program, so assigning to it there must fail. The
    // second compile assigns to the program variable X instead.
    CompileResult r = compile("func F(N); int N; case N of 1: return 5 other return 6; begin N := F(1) end");
    ASSERT_TRUE(r.hasError(10)); // N is F's, not the program's
    CompileResult ok = compile("int X; func F(N); int N; case N of 1: return 5 other return 6; begin X := F(1) end");
    ASSERT_EQ(ok.errors, 0) << ok.all();
    // DRP before storing the result.
    EXPECT_TRUE(contains(bytesOf(ok), {40, 36, 5, 3, 0, 0, 0, 0, 0, 6})) << ok.code;
}

TEST(Statements, TooManyPendingQuits)
{
    std::string body;
    // Each "quit; " is six characters long. So 161 copies go past the limit, and the first 160 * 6
    // characters keep exactly 160 of them.
    for (int k = 0; k < 161; ++k) body += "quit; ";
    EXPECT_TRUE(compile("begin loop [" + body + "] end").hasError(4));
    EXPECT_EQ(compile("begin loop [" + body.substr(0, 160 * 6) + "] end").errors, 0);
}

TEST(Statements, QuitOutsideALoopIsReportedOnce)
{
    // Only A contains a quit, and B after it is valid code. Error 60 must therefore appear exactly
    // once in the message list.
    CompileResult r = compile("proc A; quit; proc B; int X; X := 1; begin A; B end");
    int n = 0;
    for (const auto& m : r.messages) n += m.MessageType == xmError && m.ErrorNumber == 60;
    EXPECT_EQ(n, 1) << r.all();
}

TEST(Statements, ErrorTable)
{
    struct {
        const char* src;
        int error;
    } cases[] = {
        {"int I; begin case I of 1: I := 2 end", 29},
        {"int I; begin case I 1: I := 2 other I := 3 end", 48},
        {"int I; begin case I of 1 I := 2 other I := 3 end", 49},
        {"int X; begin X := 1.5 end", 46},
        {"real X; begin X := 1 end", 46},
        {"int G; proc Q; G := 1; begin Q(3) end", 51},
        {"int I; begin if I then I := 1 else else I := 2 end", 52},
        {"int I; begin I := 1; other end", 53},
        {"int I; begin I = 1 end", 21},
        {"begin 5 := 1 end", 20},
        {"define C = 1; begin C := 2 end", 27},
        {"int I; begin for I = 1 to 2 do I := I end", 21},
        {"int I; begin for I := 1 at 2 do I := I end", 24},
        {"real R; begin for R := 1 to 2 do R := R end", 33},
        {"int I; begin while I I := 0 end", 23},
        {"int I; begin if I I := 0 end", 22},
        {"int I; begin repeat I := 0 end", 28},
        {"int I; begin I := 1", 62},
        {"int I; begin I := 1 I := 2 end", 41},
        {"begin end; int X;", 61},
        {"int I; begin I := (1 + 2 end", 44},
    };
    // Every case must report its expected error number and also leave r.code empty.
    for (const auto& c : cases) {
        CompileResult r = compile(c.src);
        EXPECT_TRUE(r.hasError(c.error)) << c.src << "\n" << r.all();
        EXPECT_TRUE(r.code.empty());
    }
}

TEST(Statements, ElseEndingACaseWarns)
{
    // Ending the case with else where the other cases use other only raises warning 4; the program
    // still compiles without errors.
    CompileResult r = compile("int I; begin I := 1; case I of 1: I := 2 else I := 3 end");
    EXPECT_TRUE(r.hasWarning(4));
    EXPECT_EQ(r.errors, 0) << r.all();
}

TEST(Statements, ForVariableWhoseAddressIsTaken)
{
    CompileResult r = compile("int I, P; begin P := @I; for I := 1 to 2 do P := P end");
    EXPECT_TRUE(r.hasWarning(9)) << r.all();
}

TEST(Statements, CallArgumentsBeyond256BytesAreRefused)
{
    std::string args;
    // Builds 33 arguments "1.0,1.0,...", with a comma only between items.
    for (int k = 0; k < 33; ++k) args += std::string(k ? "," : "") + "1.0";
    CompileResult r = compile("proc P; real A; A := A; begin P(" + args + ") end");
    EXPECT_TRUE(r.hasError(75)) << r.all();
}

TEST(Statements, ReturnInTheMainProgramIsARet)
{
    // A bare return in the main body must compile without errors.
    CompileResult r = compile("begin return end");
    ASSERT_EQ(r.errors, 0);
    std::vector<std::uint8_t> b = bytesOf(r);
    EXPECT_EQ(count(b, 6), 2); // the return and the body's end
}
