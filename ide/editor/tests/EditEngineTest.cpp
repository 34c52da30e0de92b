#include "ide/editor/EditEngine.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace atov;

namespace {

constexpr std::uint8_t ctrl(char c) { return static_cast<std::uint8_t>(c - 'A' + 1); }

void type(TEditEngine& e, std::string_view s)
{
    for (char c : s)
        e.KeyPress(static_cast<std::uint8_t>(c));
}

TEditEngine withText(std::string_view text, TKeyMapping map = kmRUK)
{
    TEditEngine e;
    e.KeyMapping = map;
    e.LoadFromBytes(text);
    return e;
}

struct ClipboardFixture : ::testing::Test {
    MemoryClipboard board;
    void SetUp() override { setClipboard(&board); }
    void TearDown() override { setClipboard(nullptr); }
};

} // namespace

TEST(EditEngine, UndoRedoGrouping)
{
    TEditEngine e;
    e.Undo();
    EXPECT_EQ(e.Error, reUndoEmpty);
    e.Error = reNone;
    type(e, "abc");
    e.Undo();
    EXPECT_EQ(e.GetText(), "ab");
    EXPECT_EQ(e.Position(), (TPoint{2, 0}));
    e.Undo();
    e.Redo();
    EXPECT_EQ(e.GetText(), "ab");
    e.Undo();
    type(e, "z"); // new typing clears the redo ring
    EXPECT_EQ(e.GetText(), "az");
    e.Redo();
    EXPECT_EQ(e.Error, reRedoEmpty);

    // A paste is one step; a CR splits and is undone as one step.
    e.InsertString("1\r\n2\n3");
    EXPECT_EQ(e.GetText(), "az1\r\n2\r\n3");
    e.Undo();
    EXPECT_EQ(e.GetText(), "az");
    e.Redo();
    EXPECT_EQ(e.GetText(), "az1\r\n2\r\n3");
    EXPECT_EQ(e.Position(), (TPoint{1, 2}));
}

TEST(EditEngine, LoadAndNewClearBothRings)
{
    TEditEngine e;
    type(e, "secret");
    e.Undo();
    e.LoadFromBytes("other");
    e.Undo();
    EXPECT_EQ(e.Error, reUndoEmpty);
    e.Redo();
    EXPECT_EQ(e.Error, reRedoEmpty);
    EXPECT_EQ(e.GetText(), "other");
    e.ClearBuffer();
    e.Undo();
    EXPECT_EQ(e.GetText(), "");
}

// Undo by word (the standard keys): a word and the blanks after it are one
// step; a caret moved away, a line end or the setting off start new steps.
TEST(EditEngine, UndoByWordStepsOverWordsAndTheirBlanks)
{
    struct Case {
        const char* typed;
        std::vector<const char*> afterEachUndo;
    } cases[] = {
        {"abc def", {"abc ", ""}},
        {"abc  def  ", {"abc  ", ""}},
        {"X:= 1;", {"X:= 1", "X:= ", "X", ""}},
        {"  Go", {"  ", ""}},
        {"a\rb", {"a\r\n", "a", ""}},
    };
    for (const Case& c : cases) {
        TEditEngine e;
        e.KeyMapping = kmDefault;
        e.UndoByWord = true;
        type(e, c.typed);
        for (const char* want : c.afterEachUndo) {
            e.Undo();
            EXPECT_EQ(e.GetText(), want) << c.typed;
        }
        // redo brings the steps back whole
        for (size_t k = 0; k < c.afterEachUndo.size(); ++k)
            e.Redo();
        std::string full = c.typed;
        if (auto cr = full.find('\r'); cr != std::string::npos)
            full.insert(cr + 1, "\n");
        EXPECT_EQ(e.GetText(), full) << c.typed;
    }
    // a caret moved away starts a new step, even inside the word
    TEditEngine e;
    e.KeyMapping = kmDefault;
    e.UndoByWord = true;
    type(e, "abc");
    e.CharBack();
    type(e, "X");
    e.Undo();
    EXPECT_EQ(e.GetText(), "abc");
    // off (the classic keys): every key is a step
    e.UndoByWord = false;
    e.SetText("");
    type(e, "ab");
    e.Undo();
    EXPECT_EQ(e.GetText(), "a");
}

TEST(EditEngine, UndoRecordsMadeStaleByTheRingStayInside)
{
    TEditEngine e;
    e.LoadFromBytes("x");
    // Fill far past the ring so early groups lose their openers.
    for (int i = 0; i < 90000; ++i)
        e.KeyPress('a');
    e.SelectAll();
    e.DeleteHighlighted();
    e.InsertString("short");
    for (int i = 0; i < 100000 && e.Error == reNone; ++i)
        e.Undo();
    EXPECT_EQ(e.Error, reUndoEmpty);
    EXPECT_EQ(e.Buffer().Count(), 1);
    EXPECT_LE(e.Position().X, e.Buffer().LineLength(0));
    EXPECT_EQ(e.Buffer().Line(0).find_first_not_of('a'), e.Buffer().LineLength(0) - 1); // a's, then the "x"
    EXPECT_LE(e.UndoRing().Size(), 0u);
}

TEST(EditEngine, OverwriteAndDeleteBackAtLineEnds)
{
    TEditEngine e = withText("ab\r\ncd");
    e.KeyDown(ekInsert);
    ASSERT_TRUE(e.Overwrite);
    e.SetPosition({1, 0});
    type(e, "XYZ"); // replaces 'b', then appends at the line end
    EXPECT_EQ(e.GetText(), "aXYZ\r\ncd");
    e.KeyPress('\r'); // CR still splits
    EXPECT_EQ(e.GetText(), "aXYZ\r\n\r\ncd");
    e.SetPosition({2, 2});
    type(e, "!"); // at the end of the text: appended
    EXPECT_EQ(e.GetText(), "aXYZ\r\n\r\ncd!");
    e.KeyPress(ctrl('H')); // overwrite delete-back leaves a blank
    EXPECT_EQ(e.GetText(), "aXYZ\r\n\r\ncd ");
    EXPECT_EQ(e.Position(), (TPoint{2, 2}));
    e.SetPosition({0, 2});
    e.KeyPress(ctrl('H')); // at a line start it joins
    EXPECT_EQ(e.GetText(), "aXYZ\r\ncd ");
    e.SetPosition({0, 0});
    e.KeyPress(ctrl('H'));
    EXPECT_EQ(e.Error, reStart);
}

TEST(EditEngine, MovesAndErrorCodesAtTheEnds)
{
    std::string text;
    for (int i = 0; i < 50; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    TEditEngine e = withText(text);
    e.SetViewSize(10, 80);
    e.SetPosition({3, 5});
    e.KeyDown(ekHome);
    EXPECT_EQ(e.Position(), (TPoint{0, 0})); // the start of the text, not of the line
    e.KeyDown(ekHome);
    EXPECT_EQ(e.Error, reStart);
    e.Error = reNone;
    e.KeyDown(ekLeft);
    EXPECT_EQ(e.Error, reStart);
    e.KeyDown(ekPageDown);
    EXPECT_EQ(e.Position(), (TPoint{0, 10}));
    EXPECT_EQ(e.TopRow, 10);
    e.KeyDown(ekEnd);
    EXPECT_EQ(e.Position(), (TPoint{0, 50}));
    e.Error = reNone;
    e.KeyDown(ekRight);
    EXPECT_EQ(e.Error, reEnd);
    e.Error = reNone;
    e.KeyDown(ekPageDown);
    EXPECT_EQ(e.Error, reEnd);
    e.KeyDown(ekPageUp);
    EXPECT_EQ(e.Position(), (TPoint{0, 40}));
    // Up/Down keep the column where vertical movement began.
    e.LoadFromBytes("abcdef\r\nx\r\nabcdef");
    e.SetPosition({5, 0});
    e.KeyDown(ekDown);
    EXPECT_EQ(e.Position(), (TPoint{1, 1}));
    e.KeyDown(ekDown);
    EXPECT_EQ(e.Position(), (TPoint{5, 2}));
    // Single-line style ignores vertical keys.
    e.EditorStyle = esSingleLine;
    e.KeyDown(ekUp);
    EXPECT_EQ(e.Position(), (TPoint{5, 2}));
}

TEST(EditEngine, PositionInputsAreClamped)
{
    TEditEngine e = withText("abc\r\nde");
    e.MoveToLinear(1000);
    EXPECT_EQ(e.Position(), (TPoint{2, 1}));
    e.SetPosition({99, 0}); // bad column ignored, row taken
    EXPECT_EQ(e.Position(), (TPoint{2, 0}));
    e.SetPosition({1, 7}); // bad row ignored
    EXPECT_EQ(e.Position(), (TPoint{1, 0}));
    EXPECT_FALSE(e.SetCursorPosition({3, 1}));
    EXPECT_EQ(e.Error, reBadPosition);
    EXPECT_TRUE(e.SetCursorPosition({3, 0}));
    e.GotoLine(5);
    EXPECT_EQ(e.Position(), (TPoint{3, 0}));
    e.ClickAt({-4, 40});
    EXPECT_EQ(e.Position(), (TPoint{0, 1}));
    e.RowMarks.AddLine("Breaks", 1000, 1); // marks beyond the text are harmless
    e.SetHighlightRow(99);
    EXPECT_EQ(e.HighlightRow, -1);
}

TEST_F(ClipboardFixture, RukControlKeys)
{
    TEditEngine e = withText("    if x\r\nthen y");
    // Ctrl+U: indent like the line above.
    e.SetPosition({2, 1});
    e.KeyPress(ctrl('U'));
    EXPECT_EQ(e.GetText(), "    if x\r\n    then y");
    EXPECT_EQ(e.Position(), (TPoint{4, 1}));
    // Ctrl+Z flips the character after the caret and moves past it.
    e.KeyPress(ctrl('Z'));
    EXPECT_EQ(e.Buffer().Line(1), "    Then y");
    EXPECT_EQ(e.Position(), (TPoint{5, 1}));
    // ... or the selection.
    e.Select({0, 0}, {8, 0});
    e.KeyPress(ctrl('Z'));
    EXPECT_EQ(e.Buffer().Line(0), "    IF X");
    EXPECT_EQ(e.Position(), (TPoint{8, 0}));
    // Ctrl+C without a selection deletes the word before the caret.
    e.KeyPress(ctrl('C'));
    EXPECT_EQ(e.Buffer().Line(0), "    IF ");
    // Ctrl+C with a selection copies it.
    e.Select({4, 0}, {6, 0});
    e.KeyPress(ctrl('C'));
    EXPECT_EQ(board.text(), "IF");
    // Ctrl+X without a selection deletes back to the line start; Shift to the end.
    e.SetPosition({6, 1});
    e.KeyPress(ctrl('X'));
    EXPECT_EQ(e.Buffer().Line(1), "en y");
    e.SetPosition({1, 1});
    e.KeyPress(ctrl('X'), true);
    EXPECT_EQ(e.Buffer().Line(1), "e");
    // Ctrl+^ inserts the next character literally.
    e.KeyPress(30);
    e.KeyPress(ctrl('A'));
    e.KeyPress(30);
    e.KeyPress('\r');
    EXPECT_EQ(e.Buffer().Line(1), std::string("e\x01\r"));
    EXPECT_EQ(e.Buffer().Count(), 2);
    // Ctrl+O undoes, Shift+Ctrl+O redoes.
    e.KeyPress(ctrl('O'));
    EXPECT_EQ(e.Buffer().Line(1), std::string("e\x01"));
    e.KeyPress(ctrl('O'), true);
    EXPECT_EQ(e.Buffer().Line(1), std::string("e\x01\r"));
    // Ctrl+T shows all.
    e.KeyPress(ctrl('T'));
    EXPECT_TRUE(e.ShowAll);
}

TEST(EditEngine, RukMovesAndOtherMaps)
{
    TEditEngine e = withText("alpha beta\r\ngamma");
    e.KeyPress(ctrl('N'));
    EXPECT_EQ(e.Position(), (TPoint{6, 0}));
    e.KeyPress(ctrl('N'));
    EXPECT_EQ(e.Position(), (TPoint{0, 1}));
    e.KeyPress(ctrl('B'));
    EXPECT_EQ(e.Position(), (TPoint{6, 0}));
    e.KeyPress(ctrl('D'));
    EXPECT_EQ(e.Position(), (TPoint{5, 1}));
    e.KeyPress(ctrl('E'));
    EXPECT_EQ(e.Position(), (TPoint{0, 0}));
    e.KeyPress(ctrl('A'));
    EXPECT_EQ(e.Position(), (TPoint{1, 0}));
    e.KeyPress(ctrl('S'));
    EXPECT_EQ(e.Position(), (TPoint{0, 1}));

    EXPECT_EQ(MapKey(kmRUKLite, ctrl('A'), false), ecInsert);
    EXPECT_EQ(MapKey(kmRUKLite, ctrl('O'), true), ecRedo);
    EXPECT_EQ(MapKey(kmDefault, ctrl('A'), false), ecSelectAll);
    EXPECT_EQ(MapKey(kmDefault, ctrl('Z'), false), ecUndo);
    EXPECT_EQ(MapKey(kmDefault, ctrl('Y'), false), ecRedo);
    EXPECT_EQ(MapKey(kmNoMap, ctrl('V'), false), ecInsert);

    TEditEngine ro = withText("abc");
    ro.ReadOnly = true;
    type(ro, "x");
    ro.KeyPress(ctrl('H'));
    ro.KeyDown(ekDelete);
    EXPECT_EQ(ro.GetText(), "abc");
    EXPECT_FALSE(ro.IsModified);
    // The owner may still set the text; nothing undoes it in the view.
    ro.SetText("shown");
    ro.KeyPress(ctrl('O'));
    ro.Undo();
    EXPECT_EQ(ro.GetText(), "shown");
}

TEST_F(ClipboardFixture, ClipboardUsesLfAndCodePageBothWays)
{
    TEditEngine e = withText("a\x82" "b\r\ncd");
    e.SelectAll();
    e.CopyToClipBoard();
    EXPECT_EQ(board.text(), "a\xC3\xA9" "b\ncd"); // CP437 0x82 is U+00E9
    e.ClearBuffer();
    board.setText("x\ny\n\xC3\xA9");
    e.PasteFromClipboard();
    EXPECT_EQ(e.Buffer().Lines, (TLines{"x", "y", "\x82"}));
    e.SelectAll();
    e.CutToClipboard();
    EXPECT_NE(board.html().find("<pre>"), std::string::npos);
    EXPECT_EQ(e.GetText(), "");
}

TEST_F(ClipboardFixture, AltPasteInsertsAColumnBlock)
{
    TEditEngine e = withText("abcd\r\nx\r\nabcd");
    board.setText("12\n34\n56\n78\n");
    e.SetPosition({2, 0});
    e.PasteFromClipboard(true);
    EXPECT_EQ(e.Buffer().Lines, (TLines{"ab12cd", "x 34", "ab56cd", "  78"}));
    e.Undo();
    EXPECT_EQ(e.Buffer().Lines, (TLines{"abcd", "x", "abcd"}));
}

TEST(EditEngine, DragAndDropMoveAndCopy)
{
    TEditEngine e = withText("one two three");
    e.Select({4, 0}, {8, 0}); // "two "
    EXPECT_FALSE(e.MoveSelectionTo({5, 0}, false)); // inside the selection
    ASSERT_TRUE(e.MoveSelectionTo({13, 0}, false));
    EXPECT_EQ(e.GetText(), "one threetwo ");
    EXPECT_EQ(e.GetHighlightedText(), "two ");
    ASSERT_TRUE(e.MoveSelectionTo({0, 0}, true));
    EXPECT_EQ(e.GetText(), "two one threetwo ");
    e.Undo();
    EXPECT_EQ(e.GetText(), "one threetwo ");

    TEditEngine a = withText("left\r\nside"), b = withText("right");
    a.Select({2, 0}, {2, 1});
    ASSERT_TRUE(TEditEngine::DragBetween(a, b, {5, 0}, false));
    EXPECT_EQ(b.Buffer().Lines, (TLines{"rightft", "si"}));
    EXPECT_EQ(a.GetText(), "lede");
    // A read-only target refuses; a read-only source is copied from.
    b.SelectAll();
    a.ReadOnly = true;
    EXPECT_FALSE(TEditEngine::DragBetween(b, a, {0, 0}, false));
    a.SelectAll();
    ASSERT_TRUE(TEditEngine::DragBetween(a, b, {0, 0}, false));
    EXPECT_EQ(a.GetText(), "lede");
    EXPECT_EQ(b.Buffer().Line(0), "lederightft");
}

TEST(EditEngine, RowMarkGroupsInNameOrder)
{
    TRowMarks m;
    m.AddLine("Execute", 3, 0x00FF00);
    m.AddLine("Breaks", 3, 0x0000FF);
    m.AddLine("breaks", 3, 0xFF0000); // case-sensitive: a third group
    m.AddLine("Breaks", 4, 0x0000FF);
    std::vector<std::uint32_t> colours;
    std::uint32_t c = 0;
    for (int start = 0; m.IsMarkedLine(3, c, start);)
        colours.push_back(c);
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x0000FF, 0x00FF00, 0xFF0000}));
    m.DeleteLine("Execute", 3);
    m.DeleteGroup("breaks");
    colours.clear();
    for (int start = 0; m.IsMarkedLine(3, c, start);)
        colours.push_back(c);
    EXPECT_EQ(colours, (std::vector<std::uint32_t>{0x0000FF}));
    int start = 0;
    EXPECT_FALSE(m.IsMarkedLine(7, c, start));
}

TEST(EditEngine, WordsBlocksAndLines)
{
    TEditEngine e = withText("x := my_var+1;\r\n\r\npara one\r\npara two");
    e.SetPosition({7, 0});
    EXPECT_EQ(e.GetNearestWord(), "my_var");
    std::bitset<256> delims;
    delims.set(' ');
    delims.set(';');
    EXPECT_EQ(e.GetAndMarkBlock(delims), "my_var+1");
    e.SelectLineOrParagraph(2);
    EXPECT_EQ(e.GetHighlightedText(), "para one");
    e.SelectLineOrParagraph(2);
    EXPECT_EQ(e.GetHighlightedText(), "para one\r\npara two");
    EXPECT_EQ(e.GetWholeLines(0, 1), "x := my_var+1;\r\n");
    EXPECT_EQ(e.GetCharAfterLoc({14, 0}), 13);
    EXPECT_EQ(e.GetCharAfterLoc({8, 3}), -1);
}

TEST(EditEngine, TabLayoutAndTypingClearsHighlightRow)
{
    TEditEngine e = withText("\tab\tc");
    EXPECT_EQ(e.ExpandedLine(0), "        ab      c");
    EXPECT_EQ(e.VisualColumn(0, 1), 8);
    EXPECT_EQ(e.VisualColumn(0, 4), 16);
    EXPECT_EQ(e.BufferColumn(0, 2), 0);
    EXPECT_EQ(e.BufferColumn(0, 6), 1);
    EXPECT_EQ(e.BufferColumn(0, 9), 2);
    e.SetHighlightRow(0);
    EXPECT_EQ(e.HighlightRow, 0);
    type(e, "x");
    EXPECT_EQ(e.HighlightRow, -1);
    e.SetScale(0.5);
    EXPECT_EQ(e.Scale(), 1.0);
    e.SetScale(100);
    EXPECT_EQ(e.Scale(), TEditEngine::kMaxScale);
}

TEST(EditEngine, SweepsAreReportedForTheMacroRegister)
{
    TEditEngine e = withText("one two\r\nthree");
    struct Ev {
        TScoopCommand cmd;
        TPoint from, to;
        std::string text; // the swept text, read when reported
    };
    std::vector<Ev> events;
    e.OnScoopEvent = [&](TScoopCommand c, TPoint from, TPoint to) {
        events.push_back({c, from, to, c == scAbort ? "" : e.GetMarkedText(from, to)});
    };
    e.KeyDown(ekEnd);
    e.KeyPress(ctrl('B')); // word back: a backward sweep
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].cmd, scScoop);
    EXPECT_EQ(events[1].text, "three");
    e.KeyPress(ctrl('H')); // delete back reports before deleting
    EXPECT_EQ(events.back().cmd, scScoop);
    EXPECT_EQ(events.back().text, "\r\n");
    e.KeyDown(ekRight);
    EXPECT_EQ(events.back().cmd, scUnScoop);
    e.InsertString("x");
    EXPECT_EQ(events.back().cmd, scAbort);
    e.ClickAt({1, 0});
    EXPECT_EQ(events.back().cmd, scAbort);
    // Move marking selects what the caret sweeps.
    e.MoveMarking = true;
    e.KeyDown(ekRight);
    e.KeyDown(ekRight);
    EXPECT_EQ(e.GetHighlightedText(), "ne");
}

TEST(EditEngine, KeyMapsFollowTheirTables)
{
    struct Row {
        std::uint8_t code;
        bool shift;
        TEditCommand ruk, lite, def;
    };
    const Row rows[] = {
        {ctrl('A'), false, ecCharForward, ecInsert, ecSelectAll},
        {ctrl('Q'), false, ecCharBack, ecInsert, ecInsert},
        {ctrl('N'), false, ecWordForward, ecInsert, ecInsert},
        {ctrl('B'), false, ecWordBack, ecInsert, ecInsert},
        {ctrl('S'), false, ecLineStartForward, ecInsert, ecInsert},
        {ctrl('W'), false, ecLineStartBack, ecInsert, ecInsert},
        {ctrl('J'), false, ecPageDown, ecInsert, ecInsert},
        {ctrl('K'), false, ecPageUp, ecInsert, ecInsert},
        {ctrl('D'), false, ecTextEnd, ecInsert, ecInsert},
        {ctrl('E'), false, ecTextStart, ecInsert, ecInsert},
        {ctrl('H'), false, ecDeleteBack, ecDeleteBack, ecDeleteBack},
        {ctrl('C'), false, ecCopyOrDeleteWord, ecCopyOrDeleteWord, ecCopy},
        {ctrl('X'), false, ecCopyDeleteToLineStart, ecCopyDeleteToLineStart, ecCut},
        {ctrl('X'), true, ecCopyDeleteToLineEnd, ecCopyDeleteToLineEnd, ecCut},
        {ctrl('V'), false, ecPaste, ecPaste, ecPaste},
        {ctrl('O'), false, ecUndo, ecUndo, ecInsert},
        {ctrl('O'), true, ecRedo, ecRedo, ecInsert},
        {ctrl('T'), false, ecToggleShowAll, ecInsert, ecInsert},
        {ctrl('U'), false, ecReindent, ecInsert, ecInsert},
        {ctrl('Z'), false, ecFlipCase, ecInsert, ecUndo},
        {ctrl('Y'), false, ecInsert, ecInsert, ecRedo},
        {30, false, ecLiteralNext, ecLiteralNext, ecInsert},
        // Codes no set takes are typed: Tab, CR, Escape, code 0 and letters.
        {9, false, ecInsert, ecInsert, ecInsert},
        {13, false, ecInsert, ecInsert, ecInsert},
        {27, false, ecInsert, ecInsert, ecInsert},
        {0, false, ecInsert, ecInsert, ecInsert},
        {'a', false, ecInsert, ecInsert, ecInsert},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(r.code) << (r.shift ? " with Shift" : ""));
        EXPECT_EQ(MapKey(kmRUK, r.code, r.shift), r.ruk);
        EXPECT_EQ(MapKey(kmRUKLite, r.code, r.shift), r.lite);
        EXPECT_EQ(MapKey(kmDefault, r.code, r.shift), r.def);
        EXPECT_EQ(MapKey(kmNoMap, r.code, r.shift), ecInsert);
    }
    // The moves of the table through the engine: Ctrl+Q back, Ctrl+W and Ctrl+K
    // line-start moves back, Ctrl+J a page of line starts forward.
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "row\r\n";
    TEditEngine e = withText(text);
    e.SetViewSize(5, 40);
    e.SetPosition({2, 3});
    e.KeyPress(ctrl('Q'));
    EXPECT_EQ(e.Position(), (TPoint{1, 3}));
    e.KeyPress(ctrl('W'));
    EXPECT_EQ(e.Position(), (TPoint{0, 3}));
    e.KeyPress(ctrl('W'));
    EXPECT_EQ(e.Position(), (TPoint{0, 2}));
    e.KeyPress(ctrl('J'));
    EXPECT_EQ(e.Position(), (TPoint{0, 7}));
    e.KeyPress(ctrl('K'));
    EXPECT_EQ(e.Position(), (TPoint{0, 2}));
}

TEST(EditEngine, DeletingAWordBackWhileMoveMarkingLeavesNoSelection)
{
    // Move marking (the macro register's scoop) turns caret moves into
    // selections; deleting the word must not leave one behind over text that
    // is gone.
    TEditEngine e = withText("alpha beta");
    e.MoveMarking = true;
    e.KeyDown(ekEnd);
    e.ClearSelection();
    e.DeleteWordBack();
    EXPECT_EQ(e.GetText(), "alpha ");
    EXPECT_FALSE(e.HasSelection());
    type(e, "x");
    EXPECT_EQ(e.GetText(), "alpha x");
    e.Undo();
    e.Undo();
    EXPECT_EQ(e.GetText(), "alpha beta");
}

TEST(EditEngine, WordsAndCaseAreAscii)
{
    // Bytes above 127 are CP437 characters: they neither make words nor have a
    // case, whatever the process locale says.
    EXPECT_FALSE(IsWordChar(0x82));
    EXPECT_FALSE(IsWordChar(0xE9));
    EXPECT_TRUE(IsWordChar('_'));
    EXPECT_FALSE(IsWordChar('-'));
    EXPECT_TRUE(IsWordChar('-', true));
    TEditEngine e = withText("\x82x \x90y");
    e.KeyPress(ctrl('Z'));
    EXPECT_EQ(e.Error, reNoLetter);
    EXPECT_EQ(e.GetText(), "\x82x \x90y");
    e.SetPosition({0, 0});
    e.Searcher.IgnoreCase = true;
    EXPECT_FALSE(e.ForwardSearch("\x90X")); // CP437 \x82 and \x90 are not folded
    ASSERT_TRUE(e.ForwardSearch("\x82X"));
    EXPECT_EQ(e.Marker().Start(), (TPoint{0, 0}));
}

TEST(EditEngine, FlipCaseOfAColumnBlock)
{
    TEditEngine e = withText("abcd\r\nxy\r\nefgh");
    e.ColumnMarking = true;
    e.Select({1, 0}, {3, 2});
    e.KeyPress(ctrl('Z'));
    EXPECT_EQ(e.Buffer().Lines, (TLines{"aBCd", "xY", "eFGh"}));
    EXPECT_FALSE(e.HasSelection());
    EXPECT_EQ(e.Position(), (TPoint{3, 2}));
    e.Undo();
    EXPECT_EQ(e.Buffer().Lines, (TLines{"abcd", "xy", "efgh"}));
}
