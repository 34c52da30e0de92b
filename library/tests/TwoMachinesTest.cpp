// Two programs on two machines in two threads, each with its own headless
// console and the real intrinsic library: one prints text, the other draws
// (points, lines, filled shapes, text in graphics mode). Each gives exactly
// what it gives alone: the same error, final machine state, screen text and
// screen pixels.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "console/ConsoleWindow.h"
#include "library/Intrinsics.h"
#include "runtime/tests/EngineRun.h"
#include "runtime/tests/TestProgram.h"

namespace atov::test {
namespace {

// Places an MSB-terminated string in the code (jumped over); returns its
// code address.
int String(Asm& a, const std::string& s)
{
    const int over = a.jumpFwd(opJMP);
    const int at = a.pc();
    for (std::size_t i = 0; i < s.size(); ++i)
        a.b(static_cast<std::uint8_t>(s[i]) | (i + 1 == s.size() ? 0x80 : 0));
    a.fix(over);
    return at;
}

Asm& pushString(Asm& a, int at) { return a.b(opIMM).addr(at); }
Asm& loadI(Asm& a) { return a.lw(opLOD, 0, 0); }

// for i := 0 to n - 1 do body(i)
template <class Body>
void Loop(Asm& a, int n, Body body)
{
    a.imm(0).lw(opSTO, 0, 0);
    const int top = a.pc();
    loadI(a).imm(n).op(opLT);
    const int done = a.jumpFwd(opJPC);
    body();
    loadI(a).imm(1).op(opADD).lw(opSTO, 0, 0);
    a.jump(opJMP, top);
    a.fix(done);
}

// Numbers, blanks, strings and line ends on device 0 (the screen scrolls),
// then Sqrt(-1): a trapped error ends the run.
std::string Printer()
{
    Asm a;
    a.b(opHPI).w(8);
    const int hello = String(a, "hello, world ");
    Loop(a, 600, [&] {
        a.imm(0);
        loadI(a).cml(11); // IntOut(0, i)
        a.imm(0).imm(' ').cml(8); // ChOut(0, ' ')
        a.imm(0);
        pushString(a, hello).cml(12); // Text(0, "hello, world ")
        loadI(a).imm(7).op(opAND).imm(7).op(opEQ);
        const int skip = a.jumpFwd(opJPC);
        a.imm(0).cml(9); // CrLf(0)
        a.fix(skip);
    });
    a.fimm(-1.0).cml(53); // Sqrt(-1)
    a.op(opRET);
    return a.text();
}

// A graphics mode, then points, lines, filled rectangles and ellipses,
// characters at the graphics pen (device 9) and TextOut on the screen.
std::string Painter()
{
    Asm a;
    a.b(opHPI).w(8);
    const int label = String(a, "Painted");
    a.imm(18).cml(45); // SetVid($12)
    Loop(a, 300, [&] {
        auto masked = [&](int mask) -> Asm& { return loadI(a).imm(mask).op(opAND); };
        masked(511);
        masked(255).imm(3).op(opMUL);
        masked(15).cml(41); // Point(x, y, colour)
        a.imm(320).imm(240).cml(43); // Move(320, 240)
        masked(511);
        a.imm(400);
        masked(15).cml(42); // Line(x, 400, colour)
        a.imm(-1).imm(0);
        masked(255);
        a.imm(128).imm(64).cml(129); // SetFill(-1, solid, r, 128, 64)
        a.imm(-1);
        masked(255);
        masked(127);
        masked(255).imm(20).op(opADD);
        masked(127).imm(15).op(opADD).cml(124); // DrawRectangle
        a.imm(-1);
        masked(127).imm(300).op(opADD);
        masked(63).imm(200).op(opADD);
        masked(127).imm(340).op(opADD);
        masked(63).imm(230).op(opADD).cml(123); // DrawEllipse
        a.imm(9);
        masked(15).imm('A').op(opADD).cml(8); // ChOut(9, 'A' + i mod 16)
        a.imm(-1);
        masked(511);
        a.imm(440);
        pushString(a, label).cml(131); // TextOut(-1, x, 440, "Painted")
    });
    a.op(opRET);
    return a.text();
}

struct Result {
    EngineOutcome outcome;
    std::string text;
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Result RunAlone(const std::string& code)
{
    Machine m;
    m.ComArgs = {"prog"};
    Lib(m).HeadlessConsole = true;
    TConsoleWindow console;
    Result r;
    r.outcome = RunOnEngine(m, TEngine::Fast, code, {}, 100, &console);
    const PixelBuffer& px = console.VGABox().Pixels();
    r.text = console.VGABox().GetBufferText();
    r.width = px.width();
    r.height = px.height();
    for (int y = 0; y < px.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(px.row(y));
        r.pixels.insert(r.pixels.end(), row, row + static_cast<std::size_t>(px.width()) * sizeof(*px.row(y)));
    }
    return r;
}

TEST(TwoMachines, APrinterAndAPainterInTwoThreadsGiveWhatEachGivesAlone)
{
    InstallIntrinsicHooks();
    const std::string printer = Printer(), painter = Painter();
    const Result aloneA = RunAlone(printer);
    const Result aloneB = RunAlone(painter);
    // What the programs are meant to leave, so that "the same" means
    // something.
    EXPECT_EQ(aloneA.outcome.error, "Sqrt < 0");
    EXPECT_NE(aloneA.text.find("599 hello, world"), std::string::npos);
    EXPECT_EQ(aloneB.outcome.error, "");
    EXPECT_EQ(aloneB.width, 640);
    EXPECT_EQ(aloneB.height, 480);
    EXPECT_NE(aloneA.pixels, aloneB.pixels);
    std::size_t painted = 0;
    for (std::size_t i = 0; i + 4 <= aloneB.pixels.size(); i += 4)
        painted += (aloneB.pixels[i] | aloneB.pixels[i + 1] | aloneB.pixels[i + 2]) != 0;
    EXPECT_GT(painted, 20000u);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Result a, b;
        std::thread ta([&] { a = RunAlone(printer); });
        std::thread tb([&] { b = RunAlone(painter); });
        ta.join();
        tb.join();
        EXPECT_EQ(a.outcome, aloneA.outcome) << a.outcome.describe() << "\n" << aloneA.outcome.describe();
        EXPECT_EQ(a.text, aloneA.text);
        EXPECT_TRUE(a.pixels == aloneA.pixels);
        EXPECT_EQ(b.outcome, aloneB.outcome) << b.outcome.describe() << "\n" << aloneB.outcome.describe();
        EXPECT_TRUE(b.pixels == aloneB.pixels);
    }
    setRuntimeLibraryHooks({});
}

} // namespace
} // namespace atov::test
