// The session's commands on a machine that replays a fixed trace of
// executed instructions, so every control path is exact and cheap.
#include "debugger/DebugScript.h"
#include "debugger/DebugSession.h"
#include "platform/Errors.h"
#include "isa/Opcodes.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

using namespace atov;

namespace {

struct Step {
    std::int32_t pc;
    std::uint8_t op;
    bool fails = false;
};

class TraceMachine : public TDebugMachine {
public:
    std::vector<Step> trace; // what executes, in order; the last one should be EXIT
    std::function<bool()> onPump;
    int loads = 0, finalizes = 0, executed = 0;
    int sinceStart = 0; // instructions executed since Initialize

    // An empty image stands for one the loader refuses.
    bool Load(const ProgramImage& image, std::string& error) override
    {
        if (image.Empty()) {
            error = "Loader: Bad Character: $3F";
            return false;
        }
        ++loads;
        return true;
    }
    void Initialize() override { at_ = 0; last_ = -1; sinceStart = 0; }
    void Finalize() override { ++finalizes; }
    void ExecuteOne() override
    {
        if (at_ >= trace.size()) throw std::logic_error("executed past the end of the trace");
        const Step s = trace[at_];
        last_ = static_cast<int>(at_);
        ++at_;
        ++executed;
        ++sinceStart;
        if (s.fails) throw TrappableError(2, "Integer Div by Zero");
    }
    std::int32_t PC() const override { return at_ < trace.size() ? trace[at_].pc : 0; }
    std::int32_t LastPC() const override { return last_ >= 0 ? trace[static_cast<std::size_t>(last_)].pc : 0; }
    std::uint8_t LastOpcode() const override { return last_ >= 0 ? trace[static_cast<std::size_t>(last_)].op : 255; }
    std::uint8_t NextOpcode() const override { return at_ < trace.size() ? trace[at_].op : 0; }
    bool Pump() override { return onPump && onPump(); }

private:
    std::size_t at_ = 0;
    int last_ = -1;
};

class Recorder : public TDebugObserver {
public:
    std::vector<std::string> errors, conditionErrors;
    std::vector<TDebugState> states;
    bool enable = false, reset = false;
    void EnableToolButtons(bool e, bool r) override { enable = e, reset = r; }
    void HandleProgramState(TDebugState s) override { states.push_back(s); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void ShowConditionError(const TBreakInfo& b, const std::string& text) override
    {
        conditionErrors.push_back(std::to_string(b.Line) + ": " + text);
    }
};

// Addresses 10.. are main's lines 1-4 (10 + 10*k: line k); 100.. a
// procedure's lines 20-21.
int lineOf(std::int32_t pc) { return pc >= 100 ? 20 + (pc - 100) / 10 : (pc - 10) / 10 + 1; }

class DebuggerSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.PCToSource = [](std::int32_t pc, TSourceInfo& out) {
            out = TSourceInfo{"Main", stMain, lineOf(pc), 0};
            return pc > 0;
        };
        session.RowToPC = [](const std::string& file, std::int32_t row) {
            return file == "Main" ? (row >= 20 ? 100 + (row - 20) * 10 : 10 + (row - 1) * 10) : -1;
        };
    }
    void open()
    {
        ProgramImage code;
        code.Byte(0);
        code.End();
        std::string error;
        ASSERT_TRUE(session.Open(code, error)) << error;
    }
    // Five passes through line 2 (address 20), then the end.
    void loop()
    {
        m.trace = {{10, opIMS}};
        for (int i = 0; i < 5; ++i) m.trace.insert(m.trace.end(), {{20, opIMS}, {21, opJPC}});
        m.trace.insert(m.trace.end(), {{30, opIMS}, {31, opEXIT}});
        open();
    }
    // Conditions as a program's variables would give them: "even" holds on
    // even passes through line 2 (counted by the executed instructions),
    // "never" never, "Nope" cannot be read.
    void conditions()
    {
        session.EvaluateCondition = [this](const std::string& text, const std::string& file, std::int32_t row,
                                           std::string& error) {
            ++evaluations;
            EXPECT_EQ(file, "Main");
            EXPECT_EQ(row, 2);
            const int pass = (m.sinceStart + 1) / 2;
            if (text == "even") return pass % 2 == 0;
            if (text == "never") return false;
            error = "\"" + text + "\" is not a variable here";
            return false;
        };
    }
    int evaluations = 0;
    TraceMachine m;
    Recorder views;
    TDebugSession session{m, &views};
};

// Line 1: a call of the procedure (lines 20, 21), line 2: two plain
// instructions, line 3: the end.
std::vector<Step> callTrace()
{
    return {{10, opIMS}, {11, opCAL}, {100, opHPI}, {110, opLOD}, {111, opRET}, {20, opIMS}, {21, opSTO}, {30, opEXIT}};
}

} // namespace

TEST_F(DebuggerSession, OpensStoppedAtTheFirstInstruction)
{
    m.trace = callTrace();
    open();
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_EQ(session.SourceInfo.Line, 1);
    EXPECT_EQ(session.OldLine, 1);
    EXPECT_TRUE(views.enable && views.reset);
    std::string error;
    EXPECT_FALSE(session.Open(ProgramImage{}, error));
    EXPECT_EQ(error, "Loader: Bad Character: $3F");
}

TEST_F(DebuggerSession, StepsOverAndIntoCalls)
{
    m.trace = callTrace();
    open();
    session.StepOver(); // the whole call, then line 2
    EXPECT_EQ(session.SourceInfo.Line, 2);
    EXPECT_EQ(m.executed, 5);

    m.trace = callTrace();
    open();
    m.executed = 0;
    session.StepInto(); // the first line of the procedure
    EXPECT_EQ(session.SourceInfo.Line, 20);
    EXPECT_EQ(m.executed, 2);
    session.I2LStepInto();
    EXPECT_EQ(m.executed, 3);
    EXPECT_EQ(session.SourceInfo.Line, 21);
}

TEST_F(DebuggerSession, StepOverCountsNestedCalls)
{
    // Line 1 calls a recursive procedure three deep; the first return to the
    // same procedure must not end the step.
    m.trace = {{10, opCAL}, {100, opCAL}, {100, opCAL}, {110, opRET}, {110, opRET}, {110, opRET},
               {20, opIMS}, {30, opEXIT}};
    open();
    session.StepOver();
    EXPECT_EQ(session.SourceInfo.Line, 2);
    EXPECT_EQ(m.executed, 6);
    // JSR/RTS pair up the same way, CAL inside them is not counted as theirs.
    m.trace = {{10, opJSR}, {100, opCAL}, {110, opRET}, {110, opRTS}, {20, opEXIT}};
    open();
    m.executed = 0;
    session.I2LStepOver();
    EXPECT_EQ(m.executed, 4);
    EXPECT_EQ(session.SourceInfo.Line, 2);
}

TEST_F(DebuggerSession, RunStopsAtEachBreakThenFinishes)
{
    // A loop over line 2 three times.
    m.trace = {{10, opIMS}, {20, opIMS}, {21, opJPC}, {20, opIMS}, {21, opJPC}, {20, opIMS}, {21, opJPC},
               {30, opIMS}, {31, opEXIT}};
    open();
    session.Breaks().AddAtRow("Main", 2);
    int stops = 0;
    for (int i = 0; i < 5 && !session.Finished(); ++i) {
        session.Run();
        if (!session.Finished()) {
            ++stops;
            EXPECT_EQ(session.SourceInfo.Line, 2);
            EXPECT_EQ(session.State(), TDebugState::Stopped);
        }
    }
    EXPECT_EQ(stops, 3);
    EXPECT_EQ(session.State(), TDebugState::Finished);
    EXPECT_FALSE(views.enable);
    EXPECT_TRUE(views.reset);
    EXPECT_EQ(session.SourceInfo.Line, 3); // the line executed before the end
    EXPECT_EQ(m.finalizes, 1);

    const int before = m.executed;
    session.Run();
    session.StepInto();
    EXPECT_EQ(m.executed, before);

    std::string error;
    ASSERT_TRUE(session.Reset(error));
    EXPECT_EQ(session.Breaks().Count(), 1u);
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    session.Run();
    EXPECT_EQ(session.SourceInfo.Line, 2);
}

TEST_F(DebuggerSession, RuntimeErrorMarksTheFailingInstruction)
{
    m.trace = {{10, opIMS}, {20, opIMS}, {21, opDIV, true}, {30, opEXIT}};
    open();
    session.Run();
    ASSERT_EQ(views.errors, std::vector<std::string>{"Integer Div by Zero"});
    EXPECT_EQ(session.SourceInfo.Line, 2);
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_FALSE(session.Finished());
}

TEST_F(DebuggerSession, StopEndsRunAndStepIntoInAnEndlessLoop)
{
    m.trace.push_back({10, opIMS});
    for (int i = 0; i < 20000; ++i) m.trace.push_back({20, opJMP});
    m.trace.push_back({30, opEXIT});
    open();
    int pumps = 0;
    m.onPump = [&] {
        // A command pressed while running does nothing; Stop ends the run.
        session.StepInto();
        session.I2LStepInto();
        return ++pumps == 2;
    };
    session.Run();
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_EQ(m.executed, 8192);

    // Step Into on a one-line endless loop: the line never changes.
    pumps = 0;
    session.StepInto();
    EXPECT_EQ(session.State(), TDebugState::Stopped);
    EXPECT_EQ(m.executed, 8192 + 8192);
}

TEST_F(DebuggerSession, ClosingDuringRunFinalisesAfterTheLoopUnwinds)
{
    m.trace.push_back({10, opIMS});
    for (int i = 0; i < 10000; ++i) m.trace.push_back({20, opJMP});
    m.trace.push_back({30, opEXIT});
    open();
    m.onPump = [&] {
        session.Close();
        EXPECT_EQ(m.finalizes, 0); // never while the loop is on the stack
        return false;
    };
    session.Run();
    EXPECT_EQ(m.finalizes, 1);
    EXPECT_EQ(m.executed, 4096);
    session.Close();
    EXPECT_EQ(m.finalizes, 1);
}

TEST_F(DebuggerSession, ConditionsAndHitLimitsDecideWhereRunStops)
{
    conditions();
    loop();
    auto& breaks = session.Breaks();
    breaks.AddAtRow("Main", 2);
    breaks.SetCondition(0, "even");
    auto runTo = [&](int pass) {
        session.Run();
        ASSERT_FALSE(session.Finished()) << "expected a stop on pass " << pass;
        EXPECT_EQ(session.CurrentPC(), 20);
        EXPECT_EQ((m.sinceStart + 1) / 2, pass);
    };
    runTo(2);
    EXPECT_EQ(breaks.Items()[0].Hits, 1);
    runTo(4);
    EXPECT_EQ(breaks.Items()[0].Hits, 2);
    session.Run();
    EXPECT_TRUE(session.Finished());
    EXPECT_EQ(evaluations, 5); // once a pass, never elsewhere

    // A hit limit: hits are the passes on which the condition held, and the
    // breakpoint stops from the limit's hit on. Reset counts afresh.
    std::string error;
    ASSERT_TRUE(session.Reset(error));
    EXPECT_EQ(breaks.Items()[0].Hits, 0);
    breaks.SetCondition(0, "");
    breaks.SetHitLimit(0, 3);
    runTo(3);
    runTo(4);
    breaks.SetHitLimit(0, 2);
    breaks.SetCondition(0, "even");
    ASSERT_TRUE(session.Reset(error));
    runTo(4); // the second even pass
    EXPECT_EQ(breaks.Items()[0].Hits, 2);
    breaks.SetCondition(0, "never");
    session.Run();
    EXPECT_TRUE(session.Finished());
    EXPECT_EQ(breaks.Items()[0].Hits, 2);
    EXPECT_TRUE(views.conditionErrors.empty());
}

TEST_F(DebuggerSession, AFailingConditionIsReportedOnceAndCountsAsFalse)
{
    conditions();
    loop();
    auto& breaks = session.Breaks();
    breaks.AddAtRow("Main", 2);
    breaks.SetCondition(0, "Nope");
    breaks.AddAtRow("Main", 2); // a plain one on the same row stops every pass
    session.Run();
    EXPECT_EQ(session.CurrentPC(), 20);
    ASSERT_EQ(session.ConditionErrors().size(), 1u);
    EXPECT_EQ(session.ConditionErrors()[0].Error, "\"Nope\" is not a variable here");
    EXPECT_EQ(session.ConditionErrors()[0].Break.Line, 2);
    session.Run();
    EXPECT_TRUE(session.ConditionErrors().empty()); // not again
    EXPECT_EQ(views.conditionErrors, std::vector<std::string>{"2: \"Nope\" is not a variable here"});
    EXPECT_EQ(breaks.Items()[0].Hits, 0);
    EXPECT_EQ(breaks.Items()[1].Hits, 2);
    EXPECT_EQ(views.errors.size(), 0u); // the program goes on

    // A changed condition, or a new run, reports afresh.
    breaks.SetCondition(0, "Other");
    breaks.DeleteBreakItem(1);
    session.Run();
    EXPECT_TRUE(session.Finished());
    ASSERT_EQ(views.conditionErrors.size(), 2u);
    EXPECT_EQ(views.conditionErrors[1], "2: \"Other\" is not a variable here");
    std::string error;
    ASSERT_TRUE(session.Reset(error));
    session.Run();
    EXPECT_EQ(views.conditionErrors.size(), 3u);

    // Without an evaluator a condition cannot hold.
    session.EvaluateCondition = nullptr;
    ASSERT_TRUE(session.Reset(error));
    session.Run();
    EXPECT_TRUE(session.Finished());
    ASSERT_EQ(session.ConditionErrors().size(), 1u);
    EXPECT_EQ(session.ConditionErrors()[0].Error, "conditions cannot be evaluated here");
}

TEST_F(DebuggerSession, ScriptsSetConditionsListHitsAndReportFailingConditions)
{
    conditions();
    loop();
    std::vector<TDebugCommand> cmds;
    std::string error;
    ASSERT_TRUE(ParseDebugScript("break 3 if even\nbreak 3 after 2 if Nope\nbreak 3 after 4\nrun\nbreaks\nrun\n"
                                 "breaks\nrun\n",
                                 "t.dbg", cmds, error))
        << error;
    std::ostringstream report;
    TDebugScriptContext ctx{"t.dbg", "prog.tov", {}};
    EXPECT_EQ(RunDebugScript(cmds, session, report, ctx), 0);
    EXPECT_EQ(report.str(), "t.dbg:4: breakpoint condition at prog.tov:3: \"Nope\" is not a variable here\n"
                            "stopped at prog.tov:3 PC $00000014\n"
                            "1\t3\t0014\tMain\teven\t1\t\n"
                            "2\t3\t0014\tMain\tNope\t0\t2\n"
                            "3\t3\t0014\tMain\t\t2\t4\n"
                            "stopped at prog.tov:3 PC $00000014\n"
                            "1\t3\t0014\tMain\teven\t2\t\n"
                            "2\t3\t0014\tMain\tNope\t0\t2\n"
                            "3\t3\t0014\tMain\t\t4\t4\n"
                            "stopped at prog.tov:3 PC $00000014\n");
}

TEST_F(DebuggerSession, ScriptsReportWhereTheProgramStopped)
{
    m.trace = {{10, opIMS}, {20, opIMS}, {21, opJPC}, {20, opIMS}, {21, opJPC}, {30, opIMS}, {31, opEXIT}};
    open();
    std::vector<TDebugCommand> cmds;
    std::string error;
    ASSERT_TRUE(ParseDebugScript("break 2\nbreak prog.tov:3\nbreaks\nrun\nrun\ndelete 1\nrun\nstep\nreset\nstepi\n",
                                 "t.dbg", cmds, error));
    std::ostringstream report;
    TDebugScriptContext ctx{"t.dbg", "prog.tov", [](const std::string& f) { return f == "prog.tov" ? "Main" : ""; }};
    EXPECT_EQ(RunDebugScript(cmds, session, report, ctx), 0);
    // Rows of the code map count from 0: line 2 is row 1 (address 10 here);
    // the break list shows lines as typed.
    EXPECT_EQ(report.str(), "1\t2\t000A\tMain\t\t0\t\n"
                            "2\t3\t0014\tMain\t\t0\t\n"
                            "stopped at prog.tov:3 PC $00000014\n" // Run from a breakpoint leaves it
                            "stopped at prog.tov:3 PC $00000014\n"
                            "finished at prog.tov:4\n"             // the line before the end
                            "t.dbg:8: the program has ended (reset starts it again)\n"
                            "finished at prog.tov:4\n"             // a step after the end does nothing
                            "stopped at prog.tov:2 PC $0000000A\n"
                            "stopped at prog.tov:3 PC $00000014\n");

    m.trace = {{10, opIMS}, {20, opDIV, true}, {30, opEXIT}};
    open();
    ASSERT_TRUE(ParseDebugScript("clear\nrun\nbreak other.tov:4\n", "t.dbg", cmds, error));
    report.str("");
    EXPECT_EQ(RunDebugScript(cmds, session, report, ctx), 64);
    EXPECT_EQ(report.str(), "prog.tov:3:1: runtime error 2: Integer Div by Zero\n"
                            "stopped at prog.tov:3 PC $00000014\n"
                            "t.dbg:3: other.tov is not a source of the program\n");
}
