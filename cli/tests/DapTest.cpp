// atov dap driven as an editor drives it: a process spoken to over its
// standard input and output.
#include "cli/tests/ProtocolClient.h"
#include "cli/tests/ToolProcess.h"

#include <gtest/gtest.h>

namespace atov::clitest {
namespace {

// Lines from 1, as the protocol counts them by default.
const char* const kProgram = "type Point = record int X, Y; end;\r\n"   // 1
                             "int Total, A(3);\r\n"                     // 2
                             "Point P, Path(2);\r\n"                    // 3
                             "proc Add(N);\r\n"                         // 4
                             "int N;\r\n"                               // 5
                             "begin\r\n"                                // 6
                             "Total:= Total + N;\r\n"                   // 7
                             "end;\r\n"                                 // 8
                             "begin\r\n"                                // 9
                             "Total:= 0; A(0):= 5; A(1):= 6;\r\n"       // 10
                             "P.X:= 1; P.Y:= 2; Path(1).Y:= 9;\r\n"     // 11
                             "Text(0, \"Start\"); CrLf(0);\r\n"         // 12
                             "Add(3);\r\n"                              // 13
                             "Add(4);\r\n"                              // 14
                             "IntOut(0, Total); CrLf(0);\r\n"           // 15
                             "Total:= 10 / (Total - 7);\r\n"            // 16
                             "end\r\n";                                 // 17

// DapClient drives an `atov dap` process over the debug adapter protocol. Each request gets its
// own sequence number, and its response is picked out by that number, so events that arrive in
// between are not taken for the answer.
class DapClient : public ProtocolClient {
public:
    // The adapter is started with the single argument "dap". Whether the process came up is
    // checked later through started(), either in start() or by the test itself.
    DapClient() : ProtocolClient(ATOV_EXE, {"dap"}) {}
    // Sends a request and returns its response (events before it are kept in log).
    Json request(const std::string& command, const Json& arguments = Json::object())
    {
        // The pre-increment numbers the first request 1, and every later request of this client
        // gets a new number, which the response must echo as request_seq.
        const int seq = ++seq_;
        Json r = {{"seq", seq}, {"type", "request"}, {"command", command}};
        // An empty object means the request has no arguments, so the key is left out instead of
        // being sent as {}; configurationDone and disconnect go this way.
        if (!arguments.empty()) r["arguments"] = arguments;
        send(r);
        // Reading through value() with defaults lets the predicate pass over messages that lack
        // "type" or "request_seq" without throwing. The text names what was being awaited.
        return waitFor([seq](const Json& m) { return m.value("type", "") == "response" && m.value("request_seq", -1) == seq; },
                       "response to " + command);
    }
    Json event(const std::string& name)
    {
        // Only messages whose type is "event" count, so a response that happens to carry an
        // "event" key cannot match.
        return waitFor([&name](const Json& m) { return m.value("type", "") == "event" && m.value("event", "") == name; },
                       name + " event");
    }
    // The text of every output event of a category seen so far.
    std::string output(const std::string& category) const
    {
        std::string s;
        // Texts are joined in log order, so a later call returns a longer string: "Start\r\n" at
        // the first breakpoint, "Start\r\n7\r\n" at the division error.
        for (const Json& m : log)
            if (m.value("event", "") == "output" && m["body"].value("category", "") == category)
                s += m["body"].value("output", "");
        return s;
    }
    // Initialize, launch, breakpoints on `lines` of `file`, configurationDone.
    void start(const std::string& file, const std::vector<Json>& breakpoints, Json launch = Json::object())
    {
        // The order follows the protocol handshake: initialize, wait for initialized, launch,
        // setBreakpoints, configurationDone. An ASSERT failure here returns only from start(); the
        // calling test goes on and fails at its own later waits.
        ASSERT_TRUE(started());
        ASSERT_TRUE(request("initialize", {{"adapterID", "atov"}}).value("success", false));
        event("initialized");
        // The program path always comes from `file` and overrides any "program" key. The caller's
        // launch object carries only extras such as stopOnEntry or stdin.
        launch["program"] = file;
        const Json l = request("launch", launch);
        ASSERT_TRUE(l.value("success", false)) << l.dump();
        // Breakpoints are sent as one list per source path. The second test relies on a later
        // empty list clearing them.
        const Json b = request("setBreakpoints", {{"source", {{"path", file}}}, {"breakpoints", breakpoints}});
        ASSERT_TRUE(b.value("success", false)) << b.dump();
        ASSERT_TRUE(request("configurationDone").value("success", false));
    }
    // The variables under a reference, by name.
    std::map<std::string, Json> variables(int reference)
    {
        std::map<std::string, Json> out;
        const Json r = request("variables", {{"variablesReference", reference}});
        // Each variable is keyed by its name, so tests look up "A(0)" or "Y" directly; if two
        // entries share a name, the later one wins.
        for (const Json& v : r["body"]["variables"]) out[v.value("name", "")] = v;
        return out;
    }
    int topLine()
    {
        // Thread 1 is the only thread the adapter reports; the pause test expects exactly one.
        const Json st = request("stackTrace", {{"threadId", 1}});
        // Returns -1 when the stack has no frames, as after the program has ended.
        return st["body"]["stackFrames"].empty() ? -1 : st["body"]["stackFrames"][0].value("line", -1);
    }

private:
    int seq_ = 0;
};

class DapTest : public ToolProcessTest {
protected:
    DapTest() : ToolProcessTest("atov-dap-test-") {}
};

TEST_F(DapTest, BreakpointStackVariablesStepsOutputAndRuntimeError)
{
    const std::string file = write("prog.tov", kProgram);
    DapClient dap;
    dap.start(file, {{{"line", 7}}});

    Json stop = dap.event("stopped");
    EXPECT_EQ(stop["body"].value("reason", ""), "breakpoint");
    EXPECT_EQ(dap.output("stdout"), "Start\r\n"); // what ran before the stop came first

    // Two frames: Add, called from the main program's line 13.
    Json st = dap.request("stackTrace", {{"threadId", 1}});
    ASSERT_EQ(st["body"]["stackFrames"].size(), 2u) << st.dump();
    const Json top = st["body"]["stackFrames"][0], caller = st["body"]["stackFrames"][1];
    EXPECT_EQ(top.value("name", ""), "Add");
    EXPECT_EQ(top.value("line", 0), 7);
    // The reported path is compared in weakly canonical form, so the adapter hands back the
    // normalized file name rather than the text it was given.
    EXPECT_EQ(top["source"].value("path", ""), fs::weakly_canonical(file).string());
    EXPECT_EQ(caller.value("name", ""), "Main");
    EXPECT_EQ(caller.value("line", 0), 13);

    // Scopes: the procedure's locals, then the globals.
    Json sc = dap.request("scopes", {{"frameId", top.value("id", 0)}});
    ASSERT_EQ(sc["body"]["scopes"].size(), 2u) << sc.dump();
    auto locals = dap.variables(sc["body"]["scopes"][0].value("variablesReference", 0));
    EXPECT_EQ(locals["N"].value("value", ""), "3");
    auto globals = dap.variables(sc["body"]["scopes"][1].value("variablesReference", 0));
    EXPECT_EQ(globals["Total"].value("value", ""), "0");
    // An array expands into its elements, a record into its components,
    // an array of records into records.
    ASSERT_GT(globals["A"].value("variablesReference", 0), 0);
    // A(3) has the elements 0 to 2, so three indexed children are reported.
    EXPECT_EQ(globals["A"].value("indexedVariables", 0), 3);
    auto a = dap.variables(globals["A"].value("variablesReference", 0));
    EXPECT_EQ(a["A(0)"].value("value", ""), "5");
    EXPECT_EQ(a["A(1)"].value("value", ""), "6");
    ASSERT_GT(globals["P"].value("variablesReference", 0), 0);
    auto p = dap.variables(globals["P"].value("variablesReference", 0));
    EXPECT_EQ(p["X"].value("value", ""), "1");
    EXPECT_EQ(p["Y"].value("value", ""), "2");
    // evaluateName is the expression that reads this component back, built from the record's name
    // and the field.
    EXPECT_EQ(p["Y"].value("evaluateName", ""), "P.Y");
    auto path = dap.variables(globals["Path"].value("variablesReference", 0));
    ASSERT_GT(path["Path(1)"].value("variablesReference", 0), 0);
    auto path1 = dap.variables(path["Path(1)"].value("variablesReference", 0));
    EXPECT_EQ(path1["Y"].value("value", ""), "9");

    // Evaluate: watch texts in the frame's scope, expressions, formats.
    auto eval = [&](const std::string& text) {
        // The frame id is fixed at 1 here, and "hover" is the context an editor sends when the
        // pointer rests on a name.
        return dap.request("evaluate", {{"expression", text}, {"frameId", 1}, {"context", "hover"}});
    };
    EXPECT_EQ(eval("N")["body"].value("result", ""), "3");
    // With N = 3 and A(1) = 6, the result is 3 * 2 + 6 = 12.
    EXPECT_EQ(eval("N * 2 + A(1)")["body"].value("result", ""), "12");
    // The ", hex" suffix formats the value as $ and eight hex digits, so 5 becomes $00000005.
    EXPECT_EQ(eval("A(0), hex")["body"].value("result", ""), "$00000005");
    EXPECT_GT(eval("P")["body"].value("variablesReference", 0), 0);
    const Json bad = eval("Nope + 1");
    EXPECT_FALSE(bad.value("success", true));
    // An unknown name makes the request fail, and its message names the culprit.
    EXPECT_NE(bad.value("message", "").find("Nope"), std::string::npos) << bad.dump();

    // next stays in Add; stepping on leaves it for the main program; stepIn
    // enters the second call.
    ASSERT_TRUE(dap.request("next", {{"threadId", 1}}).value("success", false));
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "step");
    EXPECT_EQ(dap.topLine(), 8);
    ASSERT_TRUE(dap.request("next", {{"threadId", 1}}).value("success", false));
    dap.event("stopped");
    EXPECT_EQ(dap.topLine(), 14);
    ASSERT_TRUE(dap.request("stepIn", {{"threadId", 1}}).value("success", false));
    dap.event("stopped");
    EXPECT_EQ(dap.topLine(), 6);

    // Continue: past the breakpoint once more, then to the division by zero.
    ASSERT_TRUE(dap.request("continue", {{"threadId", 1}}).value("success", false));
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "breakpoint");
    EXPECT_EQ(dap.request("evaluate", {{"expression", "N"}, {"frameId", 1}})["body"].value("result", ""), "4");
    dap.request("continue", {{"threadId", 1}});
    stop = dap.event("stopped");
    EXPECT_EQ(stop["body"].value("reason", ""), "exception");
    EXPECT_NE(stop["body"].value("text", "").find("Div"), std::string::npos) << stop.dump();
    EXPECT_EQ(dap.topLine(), 16);
    EXPECT_EQ(dap.output("stdout"), "Start\r\n7\r\n");
    EXPECT_NE(dap.output("stderr").find(":16:"), std::string::npos) << dap.output("stderr");

    // After the error the program is over.
    dap.request("continue", {{"threadId", 1}});
    // Exit code 70 is the same status the command-line run gives for a runtime error.
    EXPECT_EQ(dap.event("exited")["body"].value("exitCode", 0), 70);
    dap.event("terminated");
    EXPECT_TRUE(dap.request("disconnect").value("success", false));
    // The adapter process must end by itself with status 0 after disconnect.
    EXPECT_EQ(dap.wait(5000), 0);
}

TEST_F(DapTest, ConditionsHitCountsEntryStopStepOutAndTheEnd)
{
    const std::string file = write("loop.tov", "int I, S;\r\n"            // 1
                                               "proc Inc;\r\n"            // 2
                                               "begin\r\n"                // 3
                                               "S:= S + I;\r\n"           // 4
                                               "end;\r\n"                 // 5
                                               "begin\r\n"                // 6
                                               "S:= 0;\r\n"               // 7
                                               "for I:= 1 to 10 do\r\n"   // 8
                                               "  Inc;\r\n"               // 9
                                               "IntOut(0, S);\r\n"        // 10
                                               "end\r\n");                // 11
    DapClient dap;
    // stopOnEntry stops before the first statement. The condition I > 5 holds from I = 6, and the
    // hit condition 2 waits for its second true pass.
    dap.start(file, {{{"line", 4}, {"condition", "I > 5"}, {"hitCondition", "2"}}}, {{"stopOnEntry", true}});
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "entry");
    dap.request("continue", {{"threadId", 1}});
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "breakpoint");
    // The second pass on which I > 5 held: I = 7.
    EXPECT_EQ(dap.request("evaluate", {{"expression", "I"}, {"frameId", 1}})["body"].value("result", ""), "7");
    dap.request("stepOut", {{"threadId", 1}});
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "step");
    const Json st = dap.request("stackTrace", {{"threadId", 1}});
    // stepOut leaves Inc for the loop in the main program, so one frame remains.
    EXPECT_EQ(st["body"]["stackFrames"].size(), 1u);
    EXPECT_EQ(st["body"]["stackFrames"][0].value("name", ""), "Main");
    // Without breakpoints the program runs to its end.
    dap.request("setBreakpoints", {{"source", {{"path", file}}}, {"breakpoints", Json::array()}});
    dap.request("continue", {{"threadId", 1}});
    EXPECT_EQ(dap.event("exited")["body"].value("exitCode", -1), 0);
    dap.event("terminated");
    // 1 + 2 + ... + 10 = 55, printed without CrLf, so there is no line end.
    EXPECT_EQ(dap.output("stdout"), "55");
    // Requests after the end are answered, not ignored.
    EXPECT_FALSE(dap.request("stackTrace", {{"threadId", 1}})["body"]["stackFrames"].size() > 0);
    // A step request after the end fails rather than going unanswered.
    EXPECT_FALSE(dap.request("next", {{"threadId", 1}}).value("success", true));
    dap.request("disconnect");
    EXPECT_EQ(dap.wait(5000), 0);
}

TEST_F(DapTest, PauseStopsAnEndlessLoopAndTerminateEndsIt)
{
    // The loop has no exit and prints nothing, so only pause or terminate can end it.
    const std::string file = write("spin.tov", "int I;\r\nbegin\r\nI:= 0;\r\nloop I:= I + 1;\r\nend\r\n");
    DapClient dap;
    dap.start(file, {});
    // The request is answered while the program runs, without waiting for a stop.
    EXPECT_TRUE(dap.request("threads")["body"]["threads"].size() == 1u); // answered while running
    ASSERT_TRUE(dap.request("pause", {{"threadId", 1}}).value("success", false));
    EXPECT_EQ(dap.event("stopped")["body"].value("reason", ""), "pause");
    EXPECT_EQ(dap.topLine(), 4);
    dap.request("continue", {{"threadId", 1}});
    // terminate is sent while the program runs again after continue.
    ASSERT_TRUE(dap.request("terminate").value("success", false));
    dap.event("terminated");
    dap.request("disconnect");
    EXPECT_EQ(dap.wait(5000), 0);
}

TEST_F(DapTest, TheProgramReadsTheFileNamedAsItsInput)
{
    const std::string file = write("in.tov", "int N;\r\nbegin\r\nN:= IntIn(0);\r\nIntOut(0, N * 2);\r\nend\r\n");
    const std::string input = write("input.txt", "21\n");
    DapClient dap;
    // The launch option "stdin" names the file that IntIn reads. With no breakpoints the run goes
    // straight to terminated, turning 21 into 42.
    dap.start(file, {}, {{"stdin", input}});
    dap.event("terminated");
    EXPECT_EQ(dap.output("stdout"), "42");
    dap.request("disconnect");
    EXPECT_EQ(dap.wait(5000), 0);
}

TEST_F(DapTest, BadInputIsAnsweredOrPassedOver)
{
    const std::string file = write("bad.tov", "begin\r\nIntOut(0, 1 +);\r\nend\r\n");
    DapClient dap;
    ASSERT_TRUE(dap.started());
    // Garbage, a header without a length, a body that is no JSON, a request
    // that is no object: none of them ends the adapter.
    dap.sendRaw("garbage\r\n\r\nContent-Type: x\r\n\r\nContent-Length: 5\r\n\r\n{oops");
    // An array is valid JSON but not a request, and no response is expected for it.
    dap.send(Json::array({1, 2}));
    EXPECT_FALSE(dap.request("noSuchRequest").value("success", true));
    // A program that is not a string, and a file that does not exist, each fail the launch.
    EXPECT_FALSE(dap.request("launch", {{"program", 5}}).value("success", true));
    EXPECT_FALSE(dap.request("launch", {{"program", (dir / "missing.tov").string()}}).value("success", true));
    // A program with a compile error: the launch fails with the messages.
    const Json l = dap.request("launch", {{"program", file}});
    EXPECT_FALSE(l.value("success", true));
    EXPECT_NE(l.value("message", "").find("bad.tov:2:"), std::string::npos) << l.dump();
    // Reference 99 was never handed out, so the request fails.
    EXPECT_FALSE(dap.request("variables", {{"variablesReference", 99}}).value("success", true));
    // A stackTrace without a threadId still gets a response.
    EXPECT_FALSE(dap.request("stackTrace", Json::object()).empty());
    // The end of the input ends the adapter.
    dap.closeInput();
    EXPECT_EQ(dap.wait(5000), 0);
}

} // namespace
} // namespace atov::clitest
