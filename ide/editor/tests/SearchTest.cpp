/*
 * Tests the editor engine's forward, backward and word searches: where a match lands, where the
 * caret and the found marker go, and how the view scrolls to show it. Each test builds a fresh
 * engine from text through withText, so searches respect case unless a test turns IgnoreCase on. A
 * found match becomes a marker that typing does not delete, and the caret ends just after it.
 */
#include "ide/editor/EditEngine.h"

#include <gtest/gtest.h>

using namespace atov;

namespace {

TEditEngine withText(std::string_view text)
{
    TEditEngine e;
    e.LoadFromBytes(text);
    // Case is respected by default here, so only the tests that set IgnoreCase match across case.
    e.Searcher.IgnoreCase = false;
    return e;
}

} // namespace

TEST(Search, WildcardsWholeWordAndCase)
{
    struct Case {
        const char* name;
        std::string text;
        bool ignoreCase, wholeWord;
        // Each expected start is {column, line}, both counted from zero in the CRLF-split body.
        TPoint expect; // {-1,-1} when not found
    };
    const std::string any(1, kWildAny), digit(1, kWildDigit);
    const std::string body = "Cat cats\r\nx1 = a9;\r\ncot";
    // "digit needs digit" fails because "x1 " has a blank where the second digit wildcard needs a
    // digit; "any char" skips "Cat" because its capital C differs from "c" when case is respected.
    const Case cases[] = {
        {"plain", "cats", false, false, {4, 0}},
        {"case respected", "CAT", false, false, {-1, -1}},
        {"case ignored", "CAT", true, false, {0, 0}},
        {"whole word skips cats", "cat", true, true, {0, 0}},
        {"whole word only", "cats", false, true, {4, 0}},
        {"any char", "c" + any + "t", false, false, {4, 0}},
        {"digit", "a" + digit, false, false, {5, 1}},
        {"digit needs digit", "x" + digit + digit, false, false, {-1, -1}},
        {"across lines", "cot", false, false, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEditEngine e = withText(body);
        e.Searcher.IgnoreCase = c.ignoreCase;
        e.Searcher.WholeWordMode = c.wholeWord;
        bool found = e.ForwardSearch(c.text);
        if (c.expect.X < 0) {
            EXPECT_FALSE(found);
            EXPECT_EQ(e.Error, reNotFound);
        } else {
            ASSERT_TRUE(found);
            EXPECT_EQ(e.Marker().Start(), c.expect);
            EXPECT_TRUE(e.Marker().NonDelete);
            // A wildcard stands for one character, so the caret lands at start plus pattern
            // length, e.g. "cats" found at {4,0} leaves it at {8,0}.
            EXPECT_EQ(e.Position(), (TPoint{c.expect.X + static_cast<int>(c.text.size()), c.expect.Y}));
        }
    }
}

TEST(Search, MatchAtCaretCountsFailureChangesNothing)
{
    TEditEngine e = withText("abc abc");
    // A match that starts right at the caret is found, not skipped.
    e.SetPosition({4, 0});
    ASSERT_TRUE(e.ForwardSearch("abc"));
    EXPECT_EQ(e.Marker().Start(), (TPoint{4, 0}));
    e.Select({0, 0}, {2, 0});
    TPoint caret = e.Position();
    // A failed search leaves the caret and the current selection as they were.
    EXPECT_FALSE(e.ForwardSearch("zzz"));
    EXPECT_EQ(e.Position(), caret);
    EXPECT_EQ(e.GetHighlightedText(), "ab");
    // An empty pattern fails in both directions with reNotFound.
    EXPECT_FALSE(e.ForwardSearch(""));
    EXPECT_EQ(e.Error, reNotFound);
    EXPECT_FALSE(e.BackwardSearch(""));
}

TEST(Search, RepeatedBackwardSearchMovesOn)
{
    TEditEngine e = withText("ab ab\r\nab");
    e.KeyDown(ekEnd);
    // Each backward search starts before the previous hit, so the three hits come last to first
    // and a fourth search fails.
    ASSERT_TRUE(e.BackwardSearch("ab"));
    EXPECT_EQ(e.Marker().Start(), (TPoint{0, 1}));
    ASSERT_TRUE(e.BackwardSearch("ab"));
    EXPECT_EQ(e.Marker().Start(), (TPoint{3, 0}));
    ASSERT_TRUE(e.BackwardSearch("ab"));
    EXPECT_EQ(e.Marker().Start(), (TPoint{0, 0}));
    EXPECT_FALSE(e.BackwardSearch("ab"));
    // Typing after a search keeps the found text (it is not a deletable selection).
    e.KeyPress('!');
    EXPECT_EQ(e.Buffer().Line(0), "ab! ab");
}

TEST(Search, WordSearchIsWholeWordIgnoringCase)
{
    TEditEngine e = withText("Count counter COUNT count");
    e.SetPosition({1, 0});
    // From inside "Count", the word search skips "counter" (not a whole word) and matches "COUNT"
    // despite its case.
    ASSERT_TRUE(e.KeyDown(ekWordSearchForward));
    EXPECT_EQ(e.Marker().Start(), (TPoint{14, 0}));
    ASSERT_TRUE(e.WordSearch(true));
    EXPECT_EQ(e.Marker().Start(), (TPoint{20, 0}));
    ASSERT_TRUE(e.WordSearch(false));
    EXPECT_EQ(e.Marker().Start(), (TPoint{14, 0}));
    EXPECT_FALSE(e.Searcher.WholeWordMode); // the searcher's own settings are kept
}

TEST(Search, KeepsTheCaretsScreenRow)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += (i == 80 ? "needle" : "hay") + std::string("\r\n");
    TEditEngine e = withText(text);
    e.SetViewSize(20, 80);
    e.SetPosition({0, 5});
    ASSERT_TRUE(e.ForwardSearch("needle"));
    EXPECT_EQ(e.Position().Y - e.TopRow, 5);
}

TEST(Search, NeverScrollsPastTheEndOfAText)
{
    // A text that fits the view stays whole in it, in either direction.
    TEditEngine e = withText("one\r\ntwo one");
    e.SetViewSize(20, 80);
    ASSERT_TRUE(e.ForwardSearch("one"));
    ASSERT_TRUE(e.ForwardSearch("one"));
    EXPECT_EQ(e.Position(), (TPoint{7, 1}));
    EXPECT_EQ(e.TopRow, 0);
    e.TopRow = 0;
    e.SetPosition({3, 0});
    ASSERT_TRUE(e.ForwardSearch("two"));
    EXPECT_EQ(e.TopRow, 0);
    // Near the end of a long text the last rows fill the view.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += (i == 29 ? "needle" : "hay") + std::string("\r\n");
    e = withText(text);
    e.SetViewSize(20, 80);
    e.SetPosition({0, 5});
    ASSERT_TRUE(e.ForwardSearch("needle"));
    // The trailing CRLF leaves an empty 31st line; keeping row 5 would ask for TopRow 24, but the
    // top is capped at 31 - 20 = 11 so the last rows fill the view.
    EXPECT_EQ(e.TopRow, 31 - 20);
    ASSERT_TRUE(e.BackwardSearch("hay"));
    EXPECT_LE(e.TopRow, 31 - 20);
}
