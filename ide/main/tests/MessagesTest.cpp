/*
 * Tests TMessageList: how its handler formats, counts, filters and limits compiler messages, how
 * MessagePostCompile reorders rows and picks the row to select, and how a new compilation replaces
 * the old rows while search rows stay. The two helpers build a TMessageInfo whose file defaults to
 * Main and list the Description of each stored row in order. The handler's results depend on
 * MaxErrors and IsWarningEnabled, so each test sets these before sending messages.
 */
#include "ide/main/model/IdeMessages.h"

#include <gtest/gtest.h>

using namespace atov::ide;

namespace {

// Only the fields the list reads are filled; line and error number default to 0, and the error
// number is what IsWarningEnabled is asked about.
TMessageInfo msg(TTOVMessageType t, const std::string& text, int line = 0, int number = 0,
                 const std::string& file = "Main")
{
    TMessageInfo m;
    m.MessageType = t;
    m.Description = text;
    m.ErrorNumber = number;
    m.Info.Filename = file;
    m.Info.Line = line;
    return m;
}

// Reads the description kept inside each row, not the formatted Text, so ordering checks do not
// depend on prefixes.
std::vector<std::string> texts(const TMessageList& l)
{
    std::vector<std::string> out;
    for (const auto& m : l.items())
        out.push_back(m.Info.Description);
    return out;
}

} // namespace

TEST(Messages, HandlerTextsCountsAndLimit)
{
    TMessageList l;
    l.MaxErrors = 2;
    // Warning number 8 is switched off, so the first message below is counted but gets no row.
    l.IsWarningEnabled = [](int n) { return n != 8; };
    EXPECT_TRUE(l.IDEMessageHandler(msg(xmWarning, "Declared But Not Used ", 4, 8)));
    EXPECT_TRUE(l.IDEMessageHandler(msg(xmWarning, "Control Character ", 5, 3, "/tmp/lib/inc.tov")));
    EXPECT_TRUE(l.IDEMessageHandler(msg(xmError, "Undeclared Name ", 12, 10)));
    // The second error brings ErrorCount to MaxErrors (2), and from then on the handler returns
    // false to say the limit is reached.
    EXPECT_FALSE(l.IDEMessageHandler(msg(xmError, "Illegal Factor ", 13, 26)));
    EXPECT_FALSE(l.IDEMessageHandler(msg(xmInfo, "Errors Detected: 2"))); // still at the limit
    EXPECT_EQ(l.ErrorCount, 2);
    EXPECT_EQ(l.WarningCount, 2); // the disabled warning counts but is not listed
    ASSERT_EQ(l.count(), 4);
    // Row 0 is the second warning because the disabled one was never listed, and only the file's
    // name is shown, not its folder.
    EXPECT_EQ(l.at(0).Text, "Warning: inc.tov(Ln:5) Control Character ");
    EXPECT_EQ(l.at(1).Text, "Error: Main(Ln:12) Undeclared Name ");
    EXPECT_EQ(l.at(3).Text, "Info: Errors Detected: 2");
    EXPECT_EQ(GetMessageTypeStr(7), "Unknown");
}

TEST(Messages, PostCompileOrdersInfoFirstSearchLastAndSelectsFirstError)
{
    TMessageList l;
    TMessageInfo s = msg(xmSearch, "S1");
    l.InsertMessage(s, "s1");
    l.InsertMessage(msg(xmWarning, "W1"), "w1");
    l.InsertMessage(msg(xmInfo, "I1"), "i1");
    l.InsertMessage(msg(xmError, "E1"), "e1");
    l.InsertMessage(msg(xmInfo, "I2"), "i2");
    // The result is the index of the row to select: after reordering to I1, I2, W1, E1, S1 the
    // error sits at index 3.
    EXPECT_EQ(l.MessagePostCompile(), 3);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"I1", "I2", "W1", "E1", "S1"}));
    EXPECT_EQ(l.selected(), 3);

    // An information row that is already first ends up after the ones moved ahead of it.
    TMessageList k;
    k.InsertMessage(msg(xmInfo, "I0"), "");
    k.InsertMessage(msg(xmRuntime, "R"), "");
    k.InsertMessage(msg(xmInfo, "I1"), "");
    k.InsertMessage(msg(xmInfo, "I2"), "");
    // A runtime row is also chosen: with no error present, R at index 3 is returned.
    EXPECT_EQ(k.MessagePostCompile(), 3);
    EXPECT_EQ(texts(k), (std::vector<std::string>{"I1", "I2", "I0", "R"}));

    TMessageList none;
    none.InsertMessage(msg(xmWarning, "W"), "");
    // With no error or runtime row the result is -1.
    EXPECT_EQ(none.MessagePostCompile(), -1);
}

TEST(Messages, CompilationsReplaceEachOtherButSearchRowsStay)
{
    TMessageList l;
    l.IDEMessageHandler(msg(xmError, "first"));
    l.InsertSearchMsg(msg(xmSearch, "x := Count;", 2, 0, "/a/b.tov"), 5);
    // Drops the first compilation's error row but keeps the search row inserted after it.
    l.InitializeMessages();
    l.IDEMessageHandler(msg(xmError, "second"));
    l.MessagePostCompile();
    EXPECT_EQ(texts(l), (std::vector<std::string>{"second", "x := Count;"}));
    // Rows are joined with CR LF; a search row shows its line in parentheses without the "Ln:"
    // used for errors.
    EXPECT_EQ(l.CopyAll(), "Error: Main(Ln:0) second\r\nSearch: b.tov(2) x := Count;\r\n");
    // With these arguments the search row is removed and the error row stays.
    l.ClearMessages(true, false);
    EXPECT_EQ(texts(l), (std::vector<std::string>{"second"}));
}
