// atov profile, and the debug info files of atov debug, run as processes.
#include "cli/tests/ToolProcess.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace atov::clitest;

class ProfileCli : public ToolProcessTest {
protected:
    ProfileCli() : ToolProcessTest("atov-profile-cli-") {}
    // Count per 1-based line of a listed profile; checks the layout.
    static std::map<int, long long> counts(const std::string& list)
    {
        // Parses the tab-separated table: a fixed header row, then rows of index, line number,
        // time, time per call and count. Indexes must run 0, 1, 2 and so on, and line numbers must
        // strictly rise; lines missing from the table are missing from the map.
        std::map<int, long long> c;
        std::istringstream in(list);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "#\tLine Number\tTime\tTime Per Call\tCount");
        int row = 0, last = 0;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string index, number, time, perCall, count;
            std::getline(f, index, '\t');
            std::getline(f, number, '\t');
            std::getline(f, time, '\t');
            std::getline(f, perCall, '\t');
            std::getline(f, count, '\t');
            EXPECT_EQ(index, std::to_string(row++));
            EXPECT_GT(std::stoi(number), last); // in line order
            last = std::stoi(number);
            // Size minus the dot's position is 4 only with exactly three digits after the dot;
            // with no dot, find gives npos and the subtraction wraps to size + 1.
            EXPECT_EQ(perCall.size() - perCall.find('.'), 4u) << perCall;
            c[last] = std::stoll(count);
        }
        return c;
    }
};

} // namespace

TEST_F(ProfileCli, ListsEveryLineOnStandardErrorOrInAFile)
{
    const std::string prog = write("prog.tov", kAdd);
    // The program's own output lands on stdout and the profile table on stderr.
    Outcome r = atov("profile '" + prog + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "7");
    auto c = counts(r.err);
    EXPECT_EQ(c[5], 2);
    EXPECT_EQ(c[9], 1);
    EXPECT_EQ(c[10], 1);
    EXPECT_EQ(c.count(3), 0u);
    EXPECT_EQ(c.rbegin()->first, 12); // the final return is on the last row

    const std::string list = (dir / "list.txt").string();
    // With -o the table goes to the file and stderr stays empty.
    r = atov("profile '" + prog + "' -o '" + list + "' -- a b");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(counts(read(list))[5], 2);
}

TEST_F(ProfileCli, StopsAndErrorsListWhatWasGathered)
{
    const std::string loop = write("loop.tov", "int I;\r\nbegin\r\nI:= 0;\r\nloop [I:= I + 1;\r\nI:= I - 1];\r\nend\r\n");
    Outcome r = atov("profile '" + loop + "' --timeout 0.3");
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("stopped after 0.3 seconds"), std::string::npos) << r.err;
    EXPECT_GT(counts(r.err.substr(0, r.err.find("\n", r.err.rfind("\t")) + 1))[5], 1000);

    const std::string div = write("div.tov", "int A;\r\nbegin\r\nA:= 0;\r\nA:= 10 / A;\r\nend\r\n");
    r = atov("profile '" + div + "'");
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find(div + ":4:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("runtime error 1: Integer Div by Zero"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\t3\t"), std::string::npos) << r.err;

    const std::string bad = write("bad.tov", "begin\r\nX:= 1;\r\nend\r\n");
    // An undeclared name gives 65, a missing file argument or a non-numeric --timeout 64, and a
    // file that does not exist 66.
    EXPECT_EQ(atov("profile '" + bad + "'").status, 65);
    EXPECT_EQ(atov("profile").status, 64);
    EXPECT_EQ(atov("profile '" + loop + "' --timeout x").status, 64);
    EXPECT_EQ(atov("profile '" + (dir / "none.tov").string() + "'").status, 66);
}

TEST_F(ProfileCli, DebugInfoFilesSaveAndLoad)
{
    const std::string prog = write("prog.tov", kAdd);
    const std::string dbg = (dir / "prog.dbg").string();
    // The script sets a plain breakpoint, one with a hit limit and a condition, and a heap entry
    // at $1 read as Integer, then runs and saves all of it to prog.dbg.
    const std::string save = write("save.txt", "break 5\nbreak 9 after 1 if Total = 0\nheap $1 Integer\nrun\nsave " + dbg + "\n");
    Outcome r = atov("debug '" + prog + "' -x '" + save + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The entry's row: the first instruction's bytes as a word.
    EXPECT_NE(r.err.find("0\t\t$00000001\tInteger\tNo\t"), std::string::npos) << r.err;
    const std::string file = read(dbg);
    EXPECT_NE(file.find("<TOVDebug Version=\"1.0\">"), std::string::npos) << file;
    EXPECT_NE(file.find("<HeapArray Count=\"1\">"), std::string::npos) << file;

    const std::string use = write("use.txt", "breaks\nrun\nheap 0 Real\nsave " + dbg + "\n");
    // --load restores the saved breakpoints and heap entry before the script adds a second entry,
    // so the file saved again holds two.
    r = atov("debug '" + prog + "' --load '" + dbg + "' -x '" + use + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Conditions and hit limits come back; hits start again from 0.
    EXPECT_NE(r.err.find("1\t5\t000B\tMain\t\t0\t\n2\t9\t0027\tMain\tTotal = 0\t0\t1\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("stopped at " + prog + ":9 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1\t\t$00000000\tReal\tNo\t"), std::string::npos) << r.err;
    EXPECT_NE(read(dbg).find("<HeapArray Count=\"2\">"), std::string::npos);

    const std::string bad =
        write("bad.dbg", "<TOVDebug><BreakPoints><BreakPoint><Line><String>5</String></Line></BreakPoint>"
                         "</BreakPoints></TOVDebug>");
    r = atov("debug '" + prog + "' --load '" + bad + "' -x '" + use + "'");
    // A Line holding a String where an Integer belongs rejects the file with status 65 and a
    // message naming only the file.
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err, bad + ": Expected Integer. Found: String\n");
    // A file that cannot be written: the output cannot be created.
    r = atov("debug '" + prog + "' -x '" + write("s.txt", "save " + (dir / "no" / "x.dbg").string() + "\nrun\n") + "'");
    EXPECT_EQ(r.status, 73);
    EXPECT_NE(r.err.find("s.txt:1: cannot write "), std::string::npos) << r.err;
    // The failed save stops the script before its run, so nothing reports finishing.
    EXPECT_EQ(r.err.find("finished"), std::string::npos) << r.err;
    r = atov("debug '" + prog + "' -x '" + write("h.txt", "heap 12 Char\n") + "'");
    // Char is not an accepted type: a usage error naming the script, its line and the expected
    // form.
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find("h.txt:1: heap needs ADDRESS String|Integer|Real [indirect]"), std::string::npos) << r.err;
}
