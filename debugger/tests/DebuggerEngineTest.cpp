// The session on the real compiler and the reference engine.
#include "compiler/CodeMap.h"
#include "compiler/CompileFile.h"
#include "compiler/Compiler.h"
#include "console/ConsoleWindow.h"
#include "debugger/CodeMapLookup.h"
#include "debugger/DebugSession.h"
#include "debugger/RuntimeMachine.h"
#include "debugger/tests/CompiledProgram.h"
#include "platform/EventPump.h"
#include "runtime/Interpreter.h"
#include "runtime/Runtime.h"
#include "library/table/IntrinsicTable.h"
#include "library/Intrinsics.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace atov;
using namespace atov::debugtest;

namespace {

// Observer that records what the session would show, so tests can check the reported errors and
// notices, the tool-button state and the highlighted address.
class Views : public TDebugObserver {
public:
    // Texts are kept in the order they were reported, and tests compare whole vectors, so one
    // extra report fails them.
    std::vector<std::string> errors, notices;
    bool enable = false, reset = false;
    // Address passed with the last execute highlight; after the program ends, tests expect -1 here
    // because no instruction follows.
    std::int32_t shownPC = 0;
    void EnableToolButtons(bool e, bool r) override { enable = e, reset = r; }
    void ShowError(const std::string& t) override { errors.push_back(t); }
    void ShowNotice(const std::string& t) override { notices.push_back(t); }
    void ShowExecuteHighlight(const TSourceInfo&, std::int32_t PC) override { shownPC = PC; }
};

// Fixture that joins one runtime machine, console, observer and session; each open compiles a
// source into map and reopens the same session, so tests that reopen call ClearBreaks when earlier
// breakpoints must not apply.
class DebuggerEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallIntrinsicHooks();
        // The scoped pump lives as long as the fixture, so the engine's periodic pumping reaches
        // pump.hook throughout a test; StopEndsEndlessLoops depends on this.
        scoped = std::make_unique<ScopedPump>(pump);
        // The link is made once, and each open recompiles into the same map, so rows and addresses
        // resolve against the program most recently opened.
        LinkCodeMap(session, map);
    }
    // Close releases whatever program the test left open, whether it finished or stopped.
    void TearDown() override { session.Close(); }
    // ASSERT_TRUE inside this void helper returns only from the helper, so a test goes on after a
    // failed open unless it checks.
    void open(const std::string& source)
    {
        ProgramImage code;
        CompileProgram(source, code, map);
        std::string error;
        ASSERT_TRUE(session.Open(code, error)) << error;
    }
    // Text of the console's VGA buffer, where IntOut and RlOut write; tests search it for the
    // digits they expect.
    std::string screen() { return console.VGABox().GetBufferText(); }

    CodeMap map;
    HookPump pump;
    std::unique_ptr<ScopedPump> scoped;
    // M is shared by the runtime machine and by RunProgram, so M.LoopCount and M.TimeSlice count
    // and pace every run in the fixture.
    Machine M;
    TConsoleWindow console;
    // Members are built in declaration order, so the console exists before the machine and the
    // machine and views exist before the session that refers to them.
    TRuntimeMachine machine{M, &console};
    Views views;
    TDebugSession session{machine, &views};
};

} // namespace

TEST_F(DebuggerEngine, OpensAtTheFirstInstructionAndStepsOne)
{
    open(kAddProgram);
    EXPECT_EQ(machine.PC(), 1);
    EXPECT_EQ(machine.NextOpcode(), 0x07);
    EXPECT_EQ(machine.Stack().size(), 3u);
    session.I2LStepInto(); // the JMP over the procedure only
    EXPECT_EQ(machine.LastOpcode(), 0x07);
    EXPECT_EQ(machine.LastPC(), 1);
    EXPECT_EQ(session.SourceInfo.Line, 6); // the main body's "begin"
}

// Row 4 lies inside Add, so the two calls stop twice and the third Run finishes the program.
// Finishing prints 7, disables every tool button except reset and unloads the image. Reset keeps
// the breakpoint list, so the next Run stops on row 4 again.
TEST_F(DebuggerEngine, BreakInsideAProcedureStopsOncePerCall)
{
    open(kAddProgram);
    session.Breaks().AddAtRow("Main", 4);
    session.Run();
    EXPECT_EQ(session.SourceInfo.Line, 4);
    session.Run();
    EXPECT_EQ(session.SourceInfo.Line, 4);
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    session.Run();
    EXPECT_EQ(session.State(), TDebugState::Finished);
    EXPECT_GE(session.SourceInfo.Line, 10); // the last line executed, not the first
    EXPECT_NE(screen().find('7'), std::string::npos) << screen();
    EXPECT_FALSE(views.enable);
    EXPECT_TRUE(views.reset);
    EXPECT_EQ(machine.Image(), nullptr);

    std::string error;
    ASSERT_TRUE(session.Reset(error)) << error;
    EXPECT_EQ(session.Breaks().Count(), 1u);
    session.Run();
    EXPECT_EQ(session.SourceInfo.Line, 4);
}

TEST_F(DebuggerEngine, StepOverAndInto)
{
    open(kAddProgram);
    session.Breaks().AddAtRow("Main", 8);
    session.Run();
    ASSERT_EQ(session.SourceInfo.Line, 8);
    // From row 8, StepOver runs the whole statement and stops at row 9; the two StepInto calls
    // after it enter Add.
    session.StepOver();
    EXPECT_EQ(session.SourceInfo.Line, 9);
    session.StepInto();
    EXPECT_EQ(session.SourceInfo.Line, 3); // inside Add: its frame is set up at its "begin"
    session.StepInto();
    EXPECT_EQ(session.SourceInfo.Line, 4);

    // A breakpoint on a row without code binds to the next row with code.
    session.Breaks().ClearBreaks();
    session.Breaks().AddAtRow("Main", 2);
    // Row 2 holds no code, so the stored PC must equal the map's address for row 3; the positive
    // check shows the breakpoint did bind.
    EXPECT_EQ(session.Breaks().Items()[0].PC, map.LineNumberToPC("Main", 3, 1));
    EXPECT_GT(session.Breaks().Items()[0].PC, 0);
}

TEST_F(DebuggerEngine, StepOverARecursiveCall)
{
    // Fact recurses five deep, so StepOver must pair every return with its call and not stop at
    // the first return; the screen must show 120.
    open("int R;\r\nfunc Fact(N);\r\nint N;\r\nreturn if N <= 1 then 1 else N * Fact(N - 1);\r\n"
         "begin\r\nR:= Fact(5);\r\nIntOut(0, R)\r\nend\r\n");
    session.Breaks().AddAtRow("Main", 5);
    session.Run();
    ASSERT_EQ(session.SourceInfo.Line, 5);
    session.StepOver();
    EXPECT_EQ(session.SourceInfo.Line, 6);
    // The bound of four extra steps keeps a step that never finishes from looping forever; the
    // state check then fails instead.
    for (int i = 0; i < 4 && !session.Finished(); ++i) session.StepOver();
    EXPECT_EQ(session.State(), TDebugState::Finished);
    EXPECT_NE(screen().find("120"), std::string::npos) << screen();
}

TEST_F(DebuggerEngine, RuntimeErrorStopsOnItsRow)
{
    // Rows count from 0, so row 3 is the statement holding 10 / A, which is where the error must
    // be shown.
    open("int A, B;\r\nbegin\r\nA:= 0;\r\nB:= 10 / A;\r\nIntOut(0, B)\r\nend\r\n");
    session.Run();
    EXPECT_EQ(views.errors, std::vector<std::string>{"Integer Div by Zero"});
    EXPECT_EQ(session.SourceInfo.Line, 3);
    EXPECT_EQ(session.State(), TDebugState::Stopped);
}

// The FPU grid's flags are those the last instruction raised, though the
// engine clears the status inside the instruction; stepped and under Run.
TEST_F(DebuggerEngine, FloatFlagsOfTheLastInstruction)
{
    // Each case gives the expression, the opcode expected to compute it, and the four flags that
    // opcode should leave set.
    struct Case {
        const char* expr;
        std::uint8_t op;
        bool IE, ZE, OE, PE;
    };
    const Case cases[] = {
        {"A / B", 48, false, true, false, false},           // 1.0 / 0.0
        {"B / B", 48, true, false, false, false},           // 0.0 / 0.0
        {"A / 3.0", 48, false, false, false, true},         // 1/3 is inexact
        {"1E300 * 1E300", 47, false, false, true, true},    // overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        // Trap(false) turns trapping off, so a division by zero completes and leaves its flags
        // instead of stopping the program.
        const std::string src = std::string("real A, B, X;\r\nbegin\r\nTrap(false);\r\nA:= 1.0;\r\nB:= 0.0;\r\nX:= ") +
                                c.expr + ";\r\nRlOut(0, X)\r\nend\r\n";
        // Way 0 steps one instruction at a time and checks that no earlier instruction leaves an
        // exception flag; way 1 runs until the opcode has executed. Both must show the same flags.
        for (int way = 0; way < 2; ++way) {
            open(src);
            if (way == 0) {
                while (!session.Finished() && machine.LastOpcode() != c.op) {
                    session.I2LStepInto();
                    if (machine.LastOpcode() != c.op) {
                        const TFpuFlags quiet = machine.FloatFlags();
                        ASSERT_FALSE(quiet.IE || quiet.ZE || quiet.OE || quiet.UE) << int(machine.LastOpcode());
                    }
                }
            } else {
                machine.RunUntil([&] { return machine.LastOpcode() == c.op; });
            }
            ASSERT_EQ(machine.LastOpcode(), c.op);
            TFpuFlags f = machine.FloatFlags();
            EXPECT_EQ(f.IE, c.IE);
            EXPECT_EQ(f.ZE, c.ZE);
            EXPECT_EQ(f.OE, c.OE);
            EXPECT_EQ(f.PE, c.PE);
            EXPECT_FALSE(f.UE);
            EXPECT_FALSE(f.DE);
            // Element 11 of the FPU column is the grid cell for ZE, shown as 1 or 0.
            EXPECT_EQ(FpuColumn(f)[11], c.ZE ? "1" : "0");
            session.I2LStepInto(); // the store after it raises nothing
            f = machine.FloatFlags();
            // The flags reflect only the latest instruction, so after the store all four are clear
            // again.
            EXPECT_FALSE(f.IE || f.ZE || f.OE || f.PE);
        }
    }

    // Trapped, the division stops the program and its flag still shows.
    open("real A, B, X;\r\nbegin\r\nA:= 1.0;\r\nB:= 0.0;\r\nX:= A / B;\r\nend\r\n");
    session.Run();
    EXPECT_EQ(views.errors, std::vector<std::string>{"Real Div by Zero"});
    EXPECT_TRUE(machine.FloatFlags().ZE);
}

TEST_F(DebuggerEngine, StopEndsEndlessLoops)
{
    M.TimeSlice = 1000; // the engine pumps every M.TimeSlice instructions
    int pumps = 0;
    // With TimeSlice at 1000, the hook runs once per thousand instructions and calls Stop on the
    // third pump.
    pump.hook = [&] {
        if (++pumps == 3) session.Stop();
    };
    open("int I;\r\nbegin\r\nloop [];\r\nend\r\n");
    session.Run();
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    // Rows count from 0: row 2 is the loop, the only row with code.
    EXPECT_EQ(session.SourceInfo.Line, 2);

    // pumps is zeroed before each program and again before the endless step, so Stop comes on that
    // command's third pump.
    pumps = 0;
    open("int I;\r\nbegin\r\nI:= 0;\r\nloop [I:= I+1];\r\nend\r\n");
    session.StepInto();
    session.StepInto(); // to the loop's row
    ASSERT_EQ(session.SourceInfo.Line, 3);
    pumps = 0;
    session.StepInto(); // the row never changes: only Stop ends the step
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_EQ(session.SourceInfo.Line, 3);
    M.TimeSlice = 1000000;
}

// Every example gives the same screen and executes the same number of
// instructions run normally, stepped one instruction at a time, and under
// Run with a breakpoint that never matches.
TEST_F(DebuggerEngine, ExamplesBehaveTheSameUnderTheDebugger)
{
    // seen counts the examples that were checked; requiring ten means an empty or misplaced
    // examples directory fails the test.
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(ATOV_EXAMPLES_DIR)) {
        // Only .tov sources that have a matching .out file are compared.
        if (e.path().extension() != ".tov" || !std::filesystem::exists(std::filesystem::path(e.path()).replace_extension(".out")))
            continue;
        SCOPED_TRACE(e.path().string());
        TCompileFileResult r =
            CompileTOVFile(e.path().string(), {}, {{GetCodeDeclaration(true), CodeDeclarationTitle}}, {1});
        ASSERT_EQ(r.errors, 0);

        TConsoleWindow normal;
        // LoopCount accumulates on M, so each run's instruction count is the difference from the
        // value taken before it.
        std::uint32_t before = M.LoopCount;
        RunProgram(M, r.image, &normal);
        const std::uint32_t normalCount = M.LoopCount - before;

        std::string results[2];
        std::uint32_t counts[2];
        for (int way = 0; way < 2; ++way) {
            TConsoleWindow con;
            TRuntimeMachine m(M, &con);
            // Each way gets a fresh session with no observer, and addresses resolve through this
            // example's own map, not the fixture's.
            TDebugSession s(m);
            s.PCToSource = [&r](std::int32_t pc, TSourceInfo& out) { return CodeMapNamedSource(r.map, pc, out); };
            std::string error;
            ASSERT_TRUE(s.Open(r.image, error)) << error;
            before = M.LoopCount;
            if (way == 0) {
                // The cap of fifty million steps keeps a stepping bug from hanging the test;
                // Finished is checked afterwards.
                for (std::uint32_t n = 0; !s.Finished() && n < 50000000; ++n) s.I2LStepInto();
            } else {
                // This item never matches, so Run checks every instruction against it and runs the
                // program to its end.
                s.Breaks().AddBreakItem("Main", 0, -7);
                s.Run();
            }
            EXPECT_TRUE(s.Finished());
            counts[way] = M.LoopCount - before;
            results[way] = con.VGABox().GetBufferText();
        }
        // The normal screen must hold non-blank text, so comparing two empty screens cannot pass.
        ASSERT_NE(normal.VGABox().GetBufferText().find_first_not_of(" \r\n"), std::string::npos);
        EXPECT_EQ(results[0], normal.VGABox().GetBufferText());
        EXPECT_EQ(results[1], normal.VGABox().GetBufferText());
        // Equal instruction counts show that neither stepping nor Run executes an instruction
        // twice or skips one.
        EXPECT_EQ(counts[0], normalCount);
        EXPECT_EQ(counts[1], normalCount);
        ++seen;
    }
    EXPECT_GE(seen, 10);
}

// A breakpoint on a row inside a loop stops on every pass, whatever the loop.
TEST_F(DebuggerEngine, BreakpointsInLoopBodiesStopOnEveryPass)
{
    // The numbers on the right are 0-based rows, as AddAtRow takes them.
    const char* const src = "int I, J, A;\r\n"     // 0
                            "begin\r\n"            // 1
                            "for I:= 1 to 3 do\r\n" // 2
                            "    A:= A + I;\r\n"    // 3
                            "for I:= 3 downto 1 do\r\n"
                            "    [A:= A + 1;\r\n"   // 5
                            "    A:= A - 1];\r\n"   // 6
                            "I:= 0;\r\n"            // 7
                            "while I < 3 do\r\n"    // 8
                            "    I:= I + 1;\r\n"    // 9
                            "repeat I:= I - 1;\r\n" // 10
                            "    A:= A + 1\r\n"     // 11
                            "until I = 0;\r\n"      // 12
                            "loop [I:= I + 1;\r\n"  // 13
                            "    if I = 3 then quit];\r\n"
                            "for I:= 1 to 2 do\r\n" // 15
                            "    for J:= 1 to 3 do\r\n"
                            "        A:= A + J;\r\n" // 17
                            "IntOut(0, A)\r\n"      // 18
                            "end\r\n";
    struct Case {
        int row, stops;
    };
    for (const Case c : {Case{3, 3}, Case{5, 3}, Case{6, 3}, Case{9, 3}, Case{10, 3}, Case{11, 3}, Case{13, 3},
                         Case{16, 2}, Case{17, 6}, Case{18, 1}}) {
        SCOPED_TRACE(c.row);
        open(src);
        session.Breaks().ClearBreaks();
        session.Breaks().AddAtRow("Main", c.row);
        int stops = 0;
        // stops is capped at 20, so a breakpoint that stops too often cannot loop forever.
        for (session.Run(); !session.Finished() && stops < 20; session.Run()) {
            EXPECT_EQ(session.SourceInfo.Line, c.row);
            ++stops;
        }
        EXPECT_EQ(stops, c.stops);
    }
}

// After a run-time error the program has ended: Run and the steps execute
// nothing and say so until Reset starts it again.
TEST_F(DebuggerEngine, NothingRunsAfterARunTimeErrorEndedTheProgram)
{
    open("int A, B;\r\nbegin\r\nA:= 0;\r\nB:= 10 / A;\r\nIntOut(0, 5)\r\nend\r\n");
    session.Run();
    ASSERT_EQ(views.errors, std::vector<std::string>{"Integer Div by Zero"});
    EXPECT_TRUE(session.EndedByError());
    EXPECT_TRUE(session.Ended());
    const std::int32_t failed = session.CurrentPC();
    const std::uint32_t before = M.LoopCount;
    // Each run and step command is tried in turn; each must post the ended notice, set no new
    // error and leave the state, row and PC as the error left them.
    for (void (TDebugSession::*command)() : {&TDebugSession::Run, &TDebugSession::StepInto, &TDebugSession::StepOver,
                                              &TDebugSession::I2LStepInto, &TDebugSession::I2LStepOver}) {
        (session.*command)();
        EXPECT_EQ(session.Notice(), kProgramEndedNotice);
        EXPECT_TRUE(session.LastError().empty());
        EXPECT_EQ(session.State(), TDebugState::Stopped);
        EXPECT_EQ(session.SourceInfo.Line, 3);
        EXPECT_EQ(session.CurrentPC(), failed);
    }
    // An unchanged LoopCount shows that none of the five commands executed an instruction; one
    // notice per command gives five.
    EXPECT_EQ(M.LoopCount, before);
    EXPECT_EQ(views.notices.size(), 5u);
    EXPECT_EQ(views.errors.size(), 1u);
    // No 5 on screen shows that the statement after the failing division never ran.
    EXPECT_EQ(screen().find('5'), std::string::npos);

    std::string error;
    ASSERT_TRUE(session.Reset(error)) << error;
    EXPECT_FALSE(session.Ended());
    session.StepInto();
    EXPECT_TRUE(session.Notice().empty());
    // After Reset, the first StepInto stops on row 2, the first row with statements.
    EXPECT_EQ(session.SourceInfo.Line, 2);
}

// The end of the program is its last row with text, whether Run, a source
// step or I2L steps reach it; nothing is the next instruction then.
TEST_F(DebuggerEngine, TheEndIsTheLastRowOfTheProgram)
{
    // Rows are 0 for the declaration, 1 for begin, 2 and 3 for statements, then 4 for end and an
    // empty row 5; the end must be reported on row 4, never on the blank row 5.
    const char* const src = "int S;\r\nbegin\r\nS:= 2;\r\nIntOut(0, S);\r\nend\r\n\r\n";
    open(src);
    session.Run();
    EXPECT_TRUE(session.Finished());
    EXPECT_EQ(session.SourceInfo.Line, 4);
    // Once the program has finished, both the highlight and CurrentPC are -1 because nothing is
    // the next instruction.
    EXPECT_EQ(views.shownPC, -1);
    EXPECT_EQ(session.CurrentPC(), -1);

    open(src);
    session.Breaks().ClearBreaks();
    session.Breaks().AddAtRow("Main", 4);
    session.Run(); // on the final return
    ASSERT_EQ(session.SourceInfo.Line, 4);
    session.I2LStepOver(); // to the end instruction, below the code
    EXPECT_FALSE(session.Finished());
    // Here the end instruction sits at PC 0, yet the shown row must stay 4 instead of mapping back
    // to the program's first row.
    EXPECT_EQ(machine.PC(), 0);
    EXPECT_EQ(session.SourceInfo.Line, 4) << "not the first row";
    session.I2LStepInto();
    EXPECT_TRUE(session.Finished());
    EXPECT_EQ(session.SourceInfo.Line, 4);

    open(src);
    session.Breaks().ClearBreaks();
    // The same end, reached by source steps from row 3: one StepInto reaches row 4, and the next
    // finishes on it.
    session.Breaks().AddAtRow("Main", 3);
    session.Run();
    ASSERT_EQ(session.SourceInfo.Line, 3);
    session.StepInto();
    EXPECT_EQ(session.SourceInfo.Line, 4);
    session.StepInto(); // the return and the end instruction: one row
    EXPECT_TRUE(session.Finished());
    EXPECT_EQ(session.SourceInfo.Line, 4);
}

TEST_F(DebuggerEngine, StepOutReturnsToTheCaller)
{
    open(kAddProgram);
    session.Breaks().AddAtRow("Main", 4);
    session.Run();
    ASSERT_EQ(session.SourceInfo.Line, 4);
    // StepOut from row 4 must run Add's return and stop where the call returns in the main body,
    // row 9.
    session.StepOut(); // back in the main body, where the call returns to
    EXPECT_EQ(session.SourceInfo.Line, 9);
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    // A breakpoint on the way stops it: the second call reaches row 4 again.
    session.StepOut();
    EXPECT_EQ(session.SourceInfo.Line, 4);
    session.Breaks().ClearBreaks();
    // With no breakpoints left, StepOut leaves the second call and stops on row 10.
    session.StepOut();
    EXPECT_EQ(session.SourceInfo.Line, 10);
    session.StepOut(); // out of the main program: to its end
    session.Run();
    EXPECT_EQ(session.State(), TDebugState::Finished);
}
