// atov debug, run as a process the way scripts use it.
#include "cli/tests/ToolProcess.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <sstream>

namespace {

using namespace atov::clitest;

class DebugCli : public ToolProcessTest {
protected:
    DebugCli() : ToolProcessTest("atov-debug-cli-") {}
    // Callers pass one string of arguments, so every path in it is wrapped in single quotes.
    Outcome debug(const std::string& args) { return atov("debug " + args); }
};

TEST_F(DebugCli, BreakpointsStepsAndTheirReports)
{
    const std::string prog = write("prog.tov", kAdd);
    const std::string script = write("s.dbg", "# stop in Add each time\nbreak 5\nrun\nrun\nbreaks\nclear\nnext\nrun\n");
    // -x runs the commands of a script file in order and ends when the script does.
    const Outcome r = debug("'" + prog + "' -x '" + script + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The program's own output goes to standard output; every debugger report goes to standard
    // error.
    EXPECT_EQ(r.out, "7");
    const std::string p = prog;
    // Lines are 1-based everywhere here, the break list's too; the end is
    // the program's last row.
    EXPECT_NE(r.err.find("stopped at " + p + ":5 PC $0000000B\n"
                         "stopped at " + p + ":5 PC $0000000B\n"
                         "1\t5\t000B\tMain\t\t2\t\n"
                         "stopped at " + p + ":6 PC $00000019\n"
                         "finished at " + p + ":12\n"),
              std::string::npos)
        << r.err;
}

TEST_F(DebugCli, ConditionsHitLimitsAndHitCounts)
{
    const std::string prog = write("loop.tov", "int I, K;\r\nbegin\r\nK:= 0;\r\nfor I:= 1 to 10 do\r\n"
                                               "    K:= K + I;\r\nIntOut(0, K);\r\nend\r\n");
    const std::string script = write("c.dbg", "break 5 if I = 4\nbreak 5 after 6 if I # 9\nbreak 5 if Nope > 1\n"
                                              "run\nwatch I\nrun\nbreaks\nrun\nclear\nrun\n");
    const Outcome r = debug("'" + prog + "' -x '" + script + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // 55 is the sum 1 + ... + 10, so the last run reaches the end without stopping.
    EXPECT_EQ(r.out, "55");
    const std::string p = prog;
    // Hits count the passes on which the condition held; "after 6" stops
    // from the sixth such pass on (I = 6, then 7). A condition that cannot
    // be read is reported once and holds nowhere.
    EXPECT_EQ(r.err, script + ":4: breakpoint condition at " + p + ":5: \"Nope\" is not a variable here\n"
                     "stopped at " + p + ":5 PC $0000001E\n"
                     "1\tI\tI=4\n"
                     "stopped at " + p + ":5 PC $0000001E\n"
                     "1\tI\tI=6\n"
                     "1\t5\t001E\tMain\tI = 4\t1\t\n"
                     "2\t5\t001E\tMain\tI # 9\t6\t6\n"
                     "3\t5\t001E\tMain\tNope > 1\t0\t\n"
                     "stopped at " + p + ":5 PC $0000001E\n"
                     "1\tI\tI=7\n"
                     "finished at " + p + ":7\n"
                     "1\tI\tI=Out of Scope\n");
}

TEST_F(DebugCli, WatchesFollowEveryStop)
{
    const std::string prog = write("prog.tov", kAdd);
    // Each of watch, format and eval prints its result at once. Here eval gives N*2+$10 = 3*2+16 =
    // 22. format 2 changes only watch 2. After delwatch 1, the remaining watch becomes number 1,
    // as the check further down shows.
    const std::string script = write("w.dbg", "break 5\nrun\nwatch N\nwatch Total\nformat 2 hex\n"
                                              "eval N*2+$10\nrun\nformat 2 default\ndelwatch 1\nrun\n");
    const Outcome r = debug("'" + prog + "' -x '" + script + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string p = prog;
    EXPECT_NE(r.err.find("stopped at " + p + ":5 PC $0000000B\n"
                         "1\tN\tN=3\n"
                         "2\tTotal\tTotal=0\n"
                         "2\tTotal\tTotal=$00000000\n"
                         "22\n"
                         "stopped at " + p + ":5 PC $0000000B\n"
                         "1\tN\tN=4\n"
                         "2\tTotal\tTotal=$00000003\n"
                         "2\tTotal\tTotal=3\n"
                         "finished at " + p + ":"),
              std::string::npos)
        << r.err;
    // At the end of the program the surviving watch, now numbered 1, can no longer be read.
    EXPECT_NE(r.err.find("\n1\tTotal\tTotal=Out of Scope\n"), std::string::npos) << r.err;

    // Each bad command ends the run with status 64. Watch 3 does not exist, and purple is not a
    // format. Watch numbers start at 1. A watch needs a name, and format needs a kind. The leading
    // watch N makes watch 1 exist.
    for (const char* bad : {"format 3 hex\n", "format 1 purple\n", "delwatch 0\n", "watch\n", "format 1\n"}) {
        const std::string b = write("bad.dbg", std::string("watch N\n") + bad);
        EXPECT_EQ(debug("'" + prog + "' -x '" + b + "'").status, 64) << bad;
    }
}

TEST_F(DebugCli, WatchpointsStopWhereAValueChanges)
{
    const std::string prog = write("loop.tov", "int I, K;\r\nbegin\r\nK:= 0;\r\nfor I:= 1 to 3 do\r\n"
                                               "    K:= K + I;\r\nK:= K;\r\nIntOut(0, K);\r\nend\r\n");
    const std::string saved = (dir / "wp.dbg").string();
    // The script saves the debugger's state after the second stop, then runs twice more: once to
    // the third change and once to the end.
    const std::string script = write("w.dbg", "watchpoint K\nrun\nrun\nsave " + saved + "\nrun\nrun\n");
    Outcome r = debug("'" + prog + "' -x '" + script + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "6");
    const std::string p = prog;
    // "K:= 0" and "K:= K" store the value already there: no stop.
    const std::string stops = "watchpoint 1 K changed at " + p + ":5: 0 -> 1\n"
                              "stopped at " + p + ":5 PC $00000027\n"
                              "1\tK\tK=1\n"
                              "watchpoint 1 K changed at " + p + ":5: 1 -> 3\n"
                              "stopped at " + p + ":5 PC $00000027\n"
                              "1\tK\tK=3\n";
    // The watchpoint command also adds a watch of K, which it prints right away as K=0, before the
    // program runs.
    EXPECT_EQ(r.err, "1\tK\tK=0\n" + stops +
                         "watchpoint 1 K changed at " + p + ":5: 3 -> 6\n"
                         "stopped at " + p + ":5 PC $00000027\n"
                         "1\tK\tK=6\n"
                         "finished at " + p + ":8\n"
                         "1\tK\tK=Out of Scope\n");

    // Saved with the watch, the data breakpoint comes back with --load.
    r = debug("'" + prog + "' -x '" + write("l.dbg", "run\nrun\n") + "' --load '" + saved + "'");
    // Loading prints nothing itself, so only the two stops appear. A script that ends while the
    // program is stopped still exits with status 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, stops);

    const std::string bad = write("bad.dbg", "run\nwatchpoint Nope\n");
    r = debug("'" + prog + "' -x '" + bad + "'");
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find(bad + ":2: watchpoint: \"Nope\" is not a variable here\n"), std::string::npos) << r.err;
    r = debug("'" + prog + "' -x '" + write("bad2.dbg", "watchpoint\n") + "'");
    EXPECT_EQ(r.status, 64);
}

TEST_F(DebugCli, RuntimeErrorsBadScriptsAndTimeouts)
{
    const std::string div = write("div.tov", "int A;\r\nbegin\r\nA:= 0;\r\nA:= 10 / A;\r\nA:= 1\r\nend\r\n");
    const std::string run = write("run.dbg", "run\n");
    Outcome r = debug("'" + div + "' -x '" + run + "'");
    // A runtime error ends the run with status 70, and the report names the source line of the
    // error.
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find(div + ":4:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": runtime error 1: Integer Div by Zero\nstopped at " + div + ":4 PC $"), std::string::npos)
        << r.err;
    // The program has ended there: nothing more runs until reset.
    const std::string again = write("again.dbg", "run\nrun\nstepi\nreset\nbreak 5\nrun\n");
    r = debug("'" + div + "' -x '" + again + "'");
    EXPECT_EQ(r.status, 70);
    const std::size_t first = r.err.find("stopped at " + div + ":4 PC $");
    ASSERT_NE(first, std::string::npos) << r.err;
    // This is the first stop line, including its newline. Later reports of the same place are
    // compared against it.
    const std::string at = r.err.substr(first, r.err.find('\n', first) - first + 1);
    // The second run and the stepi are refused, each one naming its script line and repeating the
    // stop. The reset reports a stop at the program's first line.
    const std::string ended = again + ":2: the program has ended (reset starts it again)\n" + at + again +
                              ":3: the program has ended (reset starts it again)\n" + at +
                              "stopped at " + div + ":2 PC $00000001\n";
    EXPECT_EQ(r.err.substr(first + at.size(), ended.size()), ended) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - at.size()), at) << "the same error again";
    // Reset after the error and stopping before it again: nothing failed.
    r = debug("'" + div + "' -x '" + write("fixed.dbg", "run\nreset\nbreak 3\nrun\n") + "'");
    EXPECT_EQ(r.status, 0) << r.err;

    const std::string bad = write("bad.dbg", "run\nbreak here\n");
    r = debug("'" + div + "' -x '" + bad + "'");
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, bad + ":2: break needs [FILE:]LINE with a line from 1\n");

    const std::string broken = write("broken.tov", "begin X:= 1 end\r\n");
    r = debug("'" + broken + "' -x '" + run + "'");
    // A program that fails to compile exits with 65.
    EXPECT_EQ(r.status, 65);

    const std::string loop = write("loop.tov", "begin\r\nloop [];\r\nend\r\n");
    r = debug("'" + loop + "' -x '" + run + "' --timeout 0.3");
    // When the timeout passes, the run is stopped with status 124 and the place where it was
    // interrupted is reported.
    EXPECT_EQ(r.status, 124);
    EXPECT_NE(r.err.find("stopped at " + loop + ":2 PC $"), std::string::npos) << r.err;

    r = debug("'" + loop + "'");
    // Without a script, the debug command exits with status 64.
    EXPECT_EQ(r.status, 64);
}

} // namespace
