// The editor widgets in-process under the offscreen platform.
#include "ide/editor/tests/DoubleClick.h"
#include "ide/editor/qt/CodeEditor.h"
#include "platform/EventPump.h"
#include "platform/Ini.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <fstream>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace atov;

namespace {

// Fixture that points the editor's UI services and clipboard at in-process fakes for every test,
// so file-name prompts take queued answers and clipboard keys read and write memory. TearDown
// resets both to null because the fakes are members that are destroyed with the fixture; if they
// stayed installed, the next test would see dangling pointers.
struct Widgets : ::testing::Test {
    // Holds queued answers for file-name prompts; SaveButtonFollowsModifiedFlag pushes its Save As
    // path here before it saves.
    FakeUiServices ui;
    // In-memory clipboard that the paste and copy keys use; tests seed it with setText and check
    // it with text().
    MemoryClipboard board;
    void SetUp() override
    {
        setUiServices(&ui);
        setClipboard(&board);
    }
    void TearDown() override
    {
        setUiServices(nullptr);
        setClipboard(nullptr);
    }
};

// Repaints the viewport before grabbing, so a change made just before, such as a new row mark or
// an OnPaint hook, is in the picture. Only the viewport, which is the text area, is captured.
QImage grabView(TScrollEditor& v)
{
    v.viewport()->repaint();
    return v.viewport()->grab().toImage();
}

} // namespace

TEST_F(Widgets, TypingReachesTheEngineAndStatusShowsIt)
{
    TCodeEditor ed;
    ed.resize(640, 300);
    ed.show();
    TScrollEditor* view = ed.Editor();
    view->setFocus();
    // Return inserts a CR LF pair, so the text becomes "ab\r\nc" with the caret after "c" on the
    // second row.
    QTest::keyClicks(view, "ab");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "c");
    EXPECT_EQ(ed.Engine().GetText(), "ab\r\nc");
    // Rows and columns are counted from zero: the caret at row 1, column 1 reads "Ln:1" and
    // "Col:1".
    EXPECT_EQ(ed.PanelText(TCodeEditor::spLine), "Ln:1");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spColumn), "Col:1");
    // The hex panel shows the character before the caret, here "c" as $63. After Home there is no
    // character before the caret, and the panel shows "-".
    EXPECT_EQ(ed.PanelText(TCodeEditor::spCharHex), "$63");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spOverwrite), "Ins");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spModified), "Mod");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spCmd), "Cmd: 0");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spScoop), "Scoop: Off");
    // The scoop size panel starts at 100,000; the scoop steps in the macro test count down from
    // this value.
    EXPECT_EQ(ed.PanelText(TCodeEditor::spScoopSize), "100,000");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spSearchCase), "S#s");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spSearchDirection), "=>");
    QTest::keyClick(view, Qt::Key_Insert);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spOverwrite), "Ovr");
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spCharHex), "-");

    // The RUK keys arrive as control codes: Ctrl+O undoes, Ctrl+H deletes back.
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    // Ctrl+O undid only the "c" that was typed last and kept the line break. End and one Backspace
    // then remove the whole trailing CR LF, which gives "ab".
    EXPECT_EQ(ed.Engine().GetText(), "ab\r\n");
    QTest::keyClick(view, Qt::Key_End);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(ed.Engine().GetText(), "ab");
    // Tab is a character in the editor, not a focus move.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(ed.Engine().GetText(), "ab\t");
    // High characters are typed as their CP437 bytes.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
    QApplication::sendEvent(view, &accented);
    EXPECT_EQ(ed.Engine().GetText(), "ab\t\x82");
}

TEST_F(Widgets, SaveButtonFollowsModifiedFlag)
{
    TCodeEditor ed;
    ed.show();
    EXPECT_FALSE(ed.SaveAction()->isEnabled());
    QTest::keyClicks(ed.Editor(), "x");
    EXPECT_TRUE(ed.SaveAction()->isEnabled());
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal; the call returns the path of the directory it created.
    char tmpl[] = "/tmp/atov-w-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    ui.fileNames.push_back((dir / "p.tov").string());
    // With no current file name, saving asks for one and gets the path queued above. Afterwards
    // the file name is set, and both the modified flag and the Save action are cleared.
    ASSERT_TRUE(ed.SaveHandler()); // no name yet: Save As
    EXPECT_FALSE(ed.SaveAction()->isEnabled());
    EXPECT_EQ(ed.CurrentFile(), (dir / "p.tov").string());
    EXPECT_EQ(ed.PanelText(TCodeEditor::spModified), "");
    fs::remove_all(dir);
}

TEST_F(Widgets, MarkedRowIsPaintedDifferently)
{
    TScrollEditor v;
    v.resize(300, 200);
    v.show();
    v.Engine().LoadFromBytes("row zero\r\nrow one\r\nrow two");
    QImage before = grabView(v);
    v.Engine().RowMarks.AddLine("Breaks", 1, 0x0000FF);
    v.Refresh();
    QImage after = grabView(v);
    // Rows are bands CellHeight pixels tall, counted from the top of the viewport. rowDiffers
    // compares one band of the two grabs pixel by pixel, so a mark on row 1 must change that band
    // and leave rows 0 and 2 identical.
    const int h = v.CellHeight();
    auto rowDiffers = [&](int row) {
        for (int y = row * h; y < (row + 1) * h; ++y)
            for (int x = 0; x < before.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y))
                    return true;
        return false;
    };
    EXPECT_FALSE(rowDiffers(0));
    EXPECT_TRUE(rowDiffers(1));
    EXPECT_FALSE(rowDiffers(2));

    // Owners draw over the text through OnPaint.
    v.OnPaint = [](QPainter& p) { p.fillRect(0, 0, 4, 4, Qt::green); };
    // OnPaint runs after the text is drawn, so the 4-by-4 green square at the origin shows at
    // pixel (1, 1).
    QImage drawn = grabView(v);
    EXPECT_EQ(drawn.pixelColor(1, 1), QColor(Qt::green));
}

TEST_F(Widgets, MouseClickSelectsAndWheelZoomIsCapped)
{
    TScrollEditor v;
    v.StandAlone = true;
    v.resize(400, 200);
    v.show();
    v.Engine().LoadFromBytes("alpha beta\r\ngamma");
    const int w = v.CellWidth(), h = v.CellHeight();
    // Worked example: x = GutterSize + 7 cells + 1 pixel falls inside column 7, and the extra
    // pixel keeps it off the cell boundary. y = 1.5 rows falls in row 1. "gamma" has five
    // characters, so the click lands at column 5.
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(v.GutterSize + 7 * w + 1, h + h / 2));
    EXPECT_EQ(v.Engine().Position(), (TPoint{5, 1})); // past the end of "gamma": clamped
    // On row 0, column 7 is the "e" of "beta" in "alpha beta", so the double click selects that
    // word.
    QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, QPoint(v.GutterSize + 7 * w + 1, h / 2));
    EXPECT_EQ(v.Engine().GetHighlightedText(), "beta");
    // Two hundred Ctrl+wheel notches of 120 each zoom far past the limit; the scale stops at
    // kMaxScale instead of growing further.
    for (int i = 0; i < 200; ++i) {
        QWheelEvent wheel(QPointF(10, 10), v.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.viewport(), &wheel);
    }
    EXPECT_EQ(v.Engine().Scale(), TEditEngine::kMaxScale);
}

TEST_F(Widgets, EscapeOpensTheCommandLineAndSlotsPersistOnlyWithAFile)
{
    char tmpl[] = "/tmp/atov-w-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    std::string ini = (dir / "TOVEdit1.ini").string();
    {
        // The editor is destroyed at the end of this block, after Finalize has written the ini, so
        // the reads below see what was saved.
        TCodeEditor ed;
        ed.IniFile = ini;
        ed.Initialize();
        ed.show();
        ed.Editor()->setFocus();
        QTest::keyClick(ed.Editor(), Qt::Key_Escape);
        // Escape in the view opens command slot 1 and puts an Escape in it; keys typed into the
        // command editor are added after it.
        EXPECT_EQ(ed.Macros().CmdArrayInx, 1);
        EXPECT_EQ(ed.CmdEditor()->Engine().GetText(), "\x1B");
        QTest::keyClicks(ed.CmdEditor(), "3i");
        ed.Finalize();
    }
    IniFile back(ini);
    // The expected value is split into two literals because "\x1B3i" would read 1B3 as a single
    // hex escape.
    EXPECT_EQ(back.readEncoded("CurrentMacros", "Macro1"), "\x1B" "3i");
    EXPECT_EQ(back.readInteger("CurrentMacros", "CurrentInx", -1), 1);
    {
        TCodeEditor ed;
        ed.IniFile = ini;
        // A fresh editor given the same ini restores the text of slot 1 when Initialize runs.
        ed.Initialize();
        EXPECT_EQ(ed.CmdEditor()->Engine().GetText(), "\x1B" "3i");
    }
    {
        // No IniFile is set here; the check is that no file named "ConEdit" appears in the working
        // directory.
        TCodeEditor ed; // "ConEdit": nothing is written anywhere
        ed.Initialize();
        ed.Finalize();
        EXPECT_FALSE(fs::exists("ConEdit"));
    }
    fs::remove_all(dir);
}

TEST_F(Widgets, ReadOnlyViewRefusesEditsAndAltPasteIsAColumn)
{
    TScrollEditor v;
    v.StandAlone = true;
    v.show();
    v.Engine().LoadFromBytes("ab\r\ncd");
    v.Engine().KeyMapping = kmRUK;
    board.setText("1\n2");
    v.Engine().SetPosition({1, 0});
    // Under kmRUK, Ctrl+Alt+V pastes the clipboard lines as a column that starts at the caret: "1"
    // goes in at (1, 0) and "2" at (1, 1).
    QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(v.Engine().GetText(), "a1b\r\nc2d");
    // Once ReadOnly is set, neither typed characters nor Delete change the text.
    v.Engine().ReadOnly = true;
    QTest::keyClicks(&v, "zz");
    QTest::keyClick(&v, Qt::Key_Delete);
    EXPECT_EQ(v.Engine().GetText(), "a1b\r\nc2d");
}

TEST_F(Widgets, EditorSettingsComeFromTheScreenSection)
{
    IniFile ini;
    // The ini is parsed from memory. FontColor is absent and stays 0, and the font name matches no
    // installed font.
    ASSERT_TRUE(ini.parse("[Screen]\nScreenColor=255\nHiLiteColor=$00FF00\nSpacesPerTab=4\nShadowLine=0\n"
                          "CursorWidth=999\nFontName=No Such Font\n"));
    TScrollEditor v;
    ApplyEditorSettings(ini, v);
    // Colors use a 0x00BBGGRR layout, so ScreenColor=255 is pure red; the "$" prefix in
    // HiLiteColor marks a hex value.
    EXPECT_EQ(v.Color, 0x0000FFu);
    EXPECT_EQ(v.HighlightColor, 0x00FF00u);
    EXPECT_EQ(v.FontColor, 0x000000u);
    EXPECT_EQ(v.Engine().SpacesPerTab, 4);
    EXPECT_FALSE(v.ShadowLine);
    // The value CursorWidth=999 comes out as 20.
    EXPECT_EQ(v.CursorWidth, 20);
    // An unknown font name still leaves the editor with a fixed-pitch font.
    EXPECT_TRUE(IsFixedPitch(v.EditorFont()));
    // Worked example: 0x800000 has 0x80 in the blue byte, which gives QColor(0, 0, 128).
    // QColor(230, 240, 250) packs E6 into the low byte, F0 into the middle and FA into the top,
    // which gives 0xFAF0E6.
    EXPECT_EQ(colorFromRef(0x800000), QColor(0, 0, 128));
    EXPECT_EQ(refFromColor(QColor(230, 240, 250)), 0xFAF0E6u);
}

namespace {

// Records what the code editor hands to the macro language.
class RecordingHost : public TMacroHost {
public:
    // Records every text passed to Run, in call order.
    std::vector<std::string> runs;
    // Records the names of the F-key and clipboard entry points, in call order.
    std::vector<std::string> calls;
    void Run(const std::string& text) override { runs.push_back(text); }
    bool ImmediateKey(std::uint8_t code, bool) override
    {
        if (code != 0x1C) // Ctrl+\ stands in for an immediate command
            return false;
        calls.push_back("immediate");
        return true;
    }
    void InsertRegister() override { calls.push_back("F5"); }
    void ClearRegister() override { calls.push_back("F8"); }
    void DropMarker() override { calls.push_back("F9"); }
    void ReturnToMarker() override { calls.push_back("F10"); }
    void RegisterFromClipboard() override { calls.push_back("Ctrl+F1"); }
    void RegisterToClipboard() override { calls.push_back("Ctrl+F2"); }
};

} // namespace

TEST_F(Widgets, MacroEntryPointsReachTheHost)
{
    TCodeEditor ed;
    // SetMacroHost takes ownership of the host, so a raw pointer is kept first in order to inspect
    // the host after the move.
    auto owned = std::make_unique<RecordingHost>();
    RecordingHost* host = owned.get();
    ed.SetMacroHost(std::move(owned));
    ed.show();
    TScrollEditor* view = ed.Editor();
    view->setFocus();
    // Escape opens the command line with an Escape in it; a second Escape there runs it.
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClicks(ed.CmdEditor(), "5i");
    // The first Escape in the command line is only appended, because "\x1B5i" did not end with
    // one. The next Escape finds the line ending in Escape and runs it.
    QTest::keyClick(ed.CmdEditor(), Qt::Key_Escape);
    EXPECT_TRUE(host->runs.empty()); // the line did not end with an Escape
    QTest::keyClick(ed.CmdEditor(), Qt::Key_Escape);
    ASSERT_EQ(host->runs.size(), 1u);
    EXPECT_EQ(host->runs[0], "\x1B" "5i\x1B");
    // Ctrl+G runs the command line from the view.
    QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(host->runs.size(), 2u);
    // Shift+Ctrl+V inserts the command line's text.
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Shift+Ctrl+V copies the command line's text into the main text at the caret.
    EXPECT_EQ(ed.Engine().GetText(), "\x1B" "5i\x1B\x1B");
    // F-keys and immediate commands.
    for (Qt::Key k : {Qt::Key_F5, Qt::Key_F8, Qt::Key_F9, Qt::Key_F10})
        QTest::keyClick(view, k);
    // Ctrl+F1 and Ctrl+F2 also write the status panel, with the same leading space that the other
    // status texts have.
    QTest::keyClick(view, Qt::Key_F1, Qt::ControlModifier);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), " Pasted");
    QTest::keyClick(view, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), " Copied");
    QKeyEvent immediate(QEvent::KeyPress, Qt::Key_Backslash, Qt::ControlModifier, QString(QChar(0x1C)));
    QApplication::sendEvent(view, &immediate);
    EXPECT_EQ(host->calls,
              (std::vector<std::string>{"F5", "F8", "F9", "F10", "Ctrl+F1", "Ctrl+F2"}));
    // F1/F2 walk the slots; clicks on the case and direction panels toggle them.
    const int slot = host->CmdArrayInx;
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_EQ(host->CmdArrayInx, (slot + 1) % 32);
    QTest::keyClick(view, Qt::Key_F1);
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_EQ(host->CmdArrayInx, (slot + 31) % 32);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spCmd), QString("Cmd: %1").arg((slot + 31) % 32));
    // A slot shown afresh has no undo history: Undo there keeps the slot's text.
    QTest::keyClick(view, Qt::Key_F2);
    // F2 returns to the original slot, whose text is loaded into the command editor with no undo
    // history.
    TEditEngine& cmd = ed.CmdEditor()->Engine();
    EXPECT_EQ(cmd.GetText(), "\x1B" "5i\x1B\x1B");
    cmd.Undo();
    EXPECT_EQ(cmd.Error, reUndoEmpty);
    EXPECT_EQ(cmd.GetText(), "\x1B" "5i\x1B\x1B");
    // Pause breaks a running macro.
    QTest::keyClick(view, Qt::Key_Pause);
    EXPECT_TRUE(host->BreakFlag);
}

TEST_F(Widgets, FindDialogSearchesBothWays)
{
    TCodeEditor ed;
    ed.Engine().LoadFromBytes("Alpha beta\r\nalpha");
    // The first search matches "Alpha" at (0, 0) despite its capital letter. The next call, with
    // its last argument set to true, lands on the "alpha" in row 1.
    EXPECT_TRUE(ed.FindNext("alpha", true, false, false));
    EXPECT_EQ(ed.Engine().Marker().Start(), (TPoint{0, 0}));
    EXPECT_TRUE(ed.FindNext("alpha", true, false, true));
    EXPECT_EQ(ed.Engine().Marker().Start(), (TPoint{0, 1}));
    // A miss returns false and puts " Not Found" in the status panel.
    EXPECT_FALSE(ed.FindNext("gamma", true, false, false));
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), " Not Found");
    EXPECT_TRUE(ed.FindNext("ALPHA", false, true, false));
    EXPECT_EQ(ed.Engine().Marker().Start(), (TPoint{0, 0}));
    // After these searches the engine's Searcher.IgnoreCase is true again, whatever flags the
    // calls passed.
    EXPECT_TRUE(ed.Engine().Searcher.IgnoreCase); // the editor's own setting is back
}

TEST_F(Widgets, DroppedTextIsInsertedUnlessReadOnly)
{
    TScrollEditor v;
    v.resize(300, 100);
    v.show();
    v.Engine().LoadFromBytes("abcd");
    QMimeData data;
    data.setText(QString::fromUtf8("x\ny"));
    // The drop point is column 2 of row 0, half a row down.
    const QPointF at(v.GutterSize + 2 * v.CellWidth(), v.CellHeight() / 2);
    // Qt delivers a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt delivers a drop only to the widget that accepted the drag enter, so the enter event is
    // sent first and must be accepted.
    QApplication::sendEvent(v.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &drop);
    // The dropped "x\ny" goes in at column 2 with its LF turned into CR LF, and the inserted text
    // is left selected.
    EXPECT_EQ(v.Engine().GetText(), "abx\r\nycd");
    EXPECT_EQ(v.Engine().GetHighlightedText(), "x\r\ny");
    v.Engine().ReadOnly = true;
    // Once ReadOnly is set, the view refuses the drag enter and the drop changes nothing.
    QDragEnterEvent refusedEnter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &refusedEnter);
    EXPECT_FALSE(refusedEnter.isAccepted());
    QDropEvent refused(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v.viewport(), &refused);
    EXPECT_EQ(v.Engine().GetText(), "abx\r\nycd");

    bool taken = false;
    // OnMouseDown receives the click's buffer position and returns true for row 0; the click at
    // (2, 2) lies in row 0, so taken becomes true.
    v.OnMouseDown = [&](QMouseEvent*, TPoint p) { return taken = p.Y == 0; };
    QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(taken);
}

TEST_F(Widgets, AltKeysDoNotTypeAndWheelPartsAddUp)
{
    TCodeEditor ed;
    ed.resize(500, 200);
    ed.show();
    TScrollEditor* view = ed.Editor();
    view->setFocus();
    std::string text;
    // Forty lines, each ending in CR LF, give rows 0 to 40, and row 40 is empty.
    for (int i = 0; i < 40; ++i)
        text += "alpha beta\r\n";
    ed.Engine().LoadFromBytes(text);
    // Alt with a letter is a menu key, not typing.
    QTest::keyClick(view, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(ed.Engine().GetText(), text);
    // Ctrl+Shift+Right selects by words.
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    // From (0, 0), Ctrl+Shift+Right selects the first word together with its trailing space.
    EXPECT_EQ(ed.Engine().GetHighlightedText(), "alpha ");
    // A fine wheel sends a notch in parts: four quarter notches scroll one line.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -30),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    EXPECT_EQ(ed.Engine().TopRow, 1);
    // Points far outside the view land inside the text.
    EXPECT_EQ(view->ScreenToBufferPos(-500, 100000), (TPoint{0, 40}));
    // Positions are clamped into the text. The point far below and to the left, above, lands at
    // column 0 of the last row, 40. A point far to the right and above lands on row 0 at its end,
    // column 10 of "alpha beta".
    EXPECT_EQ(view->ScreenToBufferPos(100000, -500), (TPoint{10, 0}));
}

TEST_F(Widgets, ControlCodesFromTheKeyboard)
{
    TCodeEditor ed;
    ed.show();
    TScrollEditor* view = ed.Editor();
    view->setFocus();
    // Ctrl+^ (Ctrl+Shift+6) makes the next key literal: Escape goes into the text.
    QTest::keyClick(view, Qt::Key_AsciiCircum, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+6 produces Ctrl+^, which makes the next key literal, so this Escape is inserted
    // as a character.
    QTest::keyClick(view, Qt::Key_Escape);
    // Ctrl+Shift+2 types the code 0.
    QTest::keyClick(view, Qt::Key_At, Qt::ControlModifier | Qt::ShiftModifier);
    // The std::string is built with an explicit length of 2 so it keeps the NUL byte, where the
    // const char* constructor would stop.
    EXPECT_EQ(ed.Engine().GetText(), std::string("\x1B\0", 2));
    EXPECT_EQ(ed.Macros().CmdArrayInx, 0); // the literal Escape did not open the command line
    // Ctrl+O undoes, Ctrl+Shift+O redoes.
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    // Ctrl+O undoes only the NUL; Ctrl+Shift+O then puts it back.
    EXPECT_EQ(ed.Engine().GetText(), "\x1B");
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ed.Engine().GetText(), std::string("\x1B\0", 2));
}

namespace {
// Passes the same counter by reference on every call, so SendDoubleClick can read and advance one
// shared clock for successive double clicks.
void doubleClick(QWidget* w, QPoint at, quint64& time)
{
    atov::test::SendDoubleClick(w, at, time);
}
} // namespace

TEST_F(Widgets, DoubleClicksSelectWordLineThenParagraph)
{
    TScrollEditor v;
    v.StandAlone = true;
    v.resize(400, 200);
    v.show();
    v.Engine().LoadFromBytes("one two\r\nthree more\r\n\r\nfour");
    const int h = v.CellHeight();
    // gutter is a point left of the text in row 1; word is column 1 of row 1, inside "three".
    const QPoint gutter(1, h + h / 2), word(v.GutterSize + v.CellWidth() + 1, h + h / 2);
    quint64 t = 1000;
    doubleClick(v.viewport(), word, t);
    EXPECT_EQ(v.Engine().GetHighlightedText(), "three");
    // Double clicks in the gutter grow the selection: first the row without its line break, then
    // the paragraph, which is the rows up to the blank row 2.
    doubleClick(v.viewport(), gutter, t);
    EXPECT_EQ(v.Engine().GetHighlightedText(), "three more"); // the line
    doubleClick(v.viewport(), gutter, t);
    EXPECT_EQ(v.Engine().GetHighlightedText(), "one two\r\nthree more"); // then its paragraph
    // In the text, a double click on a line that is wholly selected also takes the paragraph.
    v.Engine().Select(TPoint{0, 0}, TPoint{7, 0});
    // Row 0 is wholly selected, columns 0 to 7 of "one two", so a double click in the text takes
    // the paragraph instead of the word.
    doubleClick(v.viewport(), QPoint(v.GutterSize + 1, h / 2), t);
    EXPECT_EQ(v.Engine().GetHighlightedText(), "one two\r\nthree more");
}

TEST_F(Widgets, KeyMappingsDecideWhichControlKeysTheViewTakes)
{
    TCodeEditor ed;
    ed.show();
    TScrollEditor* view = ed.Editor();
    const struct {
        TKeyMapping mapping;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool taken;
    } cases[] = {
        {kmRUK, Qt::Key_S, Qt::ControlModifier, true},        // line-start move
        {kmRUK, Qt::Key_O, Qt::ControlModifier, true},        // undo
        {kmRUK, Qt::Key_F, Qt::ControlModifier, false},       // left to Find
        {kmRUK, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, false},
        {kmRUK, Qt::Key_G, Qt::ControlModifier, true},        // runs the command line
        {kmRUK, Qt::Key_F2, Qt::ControlModifier, false},
        {kmDefault, Qt::Key_Z, Qt::ControlModifier, true},    // undo
        {kmDefault, Qt::Key_S, Qt::ControlModifier, false},   // left to Save
        {kmDefault, Qt::Key_N, Qt::ControlModifier, false},
        {kmDefault, Qt::Key_O, Qt::ControlModifier, false},
        {kmDefault, Qt::Key_Delete, Qt::ShiftModifier, true}, // cut
        {kmDefault, Qt::Key_Insert, Qt::ControlModifier, true},
        {kmDefault, Qt::Key_A, Qt::NoModifier, false},
    };
    // For each row of the table, the mapping is switched and a ShortcutOverride event is passed to
    // TakesKey. TakesKey decides whether the view claims the key ahead of window shortcuts such as
    // Find and Save. A failing check names the mapping, the key and the modifiers.
    for (const auto& c : cases) {
        ed.SetKeyMapping(c.mapping);
        QKeyEvent k(QEvent::ShortcutOverride, c.key, c.mods);
        EXPECT_EQ(view->TakesKey(&k), c.taken) << c.mapping << " key " << c.key << " mods " << c.mods;
    }
}

TEST_F(Widgets, StandardKeysKeepHomeOnTheLineAndClipboardKeysTakeTheSelection)
{
    TCodeEditor ed;
    ed.show();
    TScrollEditor* view = ed.Editor();
    ed.setFocus(); // the text view takes it
    EXPECT_EQ(ed.focusWidget(), view);
    TEditEngine& e = ed.Engine();
    e.LoadFromBytes("abcd\r\nefgh");
    ed.SetKeyMapping(kmDefault);
    e.SetCursorPosition(TPoint{2, 1});
    // Under kmDefault, Home goes to the start of the caret's own row, from (2, 1) to (0, 1).
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(e.Position(), (TPoint{0, 1}));
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(e.GetHighlightedText(), "efgh");
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(e.Position(), (TPoint{0, 0}));
    // Ctrl+Insert copies and Shift+Delete cuts exactly the selection, in both sets.
    for (TKeyMapping m : {kmDefault, kmRUK}) {
        // Under both mappings, Ctrl+Insert copies "bc", columns 1 to 3 of row 0, without changing
        // the text. Shift+Delete then cuts it, leaving "ad", and Shift+Insert pastes it at the
        // start of row 1.
        ed.SetKeyMapping(m);
        e.LoadFromBytes("abcd\r\nefgh");
        e.Select(TPoint{1, 0}, TPoint{3, 0});
        QTest::keyClick(view, Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(board.text(), "bc");
        EXPECT_EQ(e.GetText(), "abcd\r\nefgh");
        QTest::keyClick(view, Qt::Key_Delete, Qt::ShiftModifier);
        EXPECT_EQ(e.GetText(), "ad\r\nefgh");
        e.SetCursorPosition(TPoint{0, 1});
        QTest::keyClick(view, Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(e.GetText(), "ad\r\nbcefgh");
    }
    ed.SetKeyMapping(kmRUK);
    e.SetCursorPosition(TPoint{2, 1});
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(e.Position(), (TPoint{0, 0})); // classic Home: start of the text
}

TEST_F(Widgets, StandardCaretKeysEndTheSelection)
{
    TCodeEditor ed;
    ed.show();
    TScrollEditor* view = ed.Editor();
    ed.setFocus();
    TEditEngine& e = ed.Engine();
    ed.SetKeyMapping(kmDefault);
    // The selection runs from (1, 1) to (3, 2), the caret at its end or start.
    const char* const text = "abcd\r\nefgh\r\nijkl\r\nmnop";
    // Each case reloads the text and selects (1, 1) to (3, 2). Select puts the caret on its second
    // point, so caretAtEnd decides the order of the arguments. One unshifted key must then clear
    // the selection and place the caret at the expected point.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool caretAtEnd;
        TPoint to;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, false, {3, 2}},   // to the selection's end
        {Qt::Key_Left, Qt::NoModifier, true, {1, 1}},     // to its start
        {Qt::Key_Right, Qt::NoModifier, true, {3, 2}},
        {Qt::Key_Home, Qt::NoModifier, true, {0, 2}},
        {Qt::Key_End, Qt::NoModifier, true, {4, 2}},
        {Qt::Key_Up, Qt::NoModifier, true, {3, 1}},
        {Qt::Key_Down, Qt::NoModifier, true, {3, 3}},
        {Qt::Key_PageUp, Qt::NoModifier, true, {0, 0}},
        {Qt::Key_PageDown, Qt::NoModifier, true, {0, 3}},
        {Qt::Key_Home, Qt::ControlModifier, true, {0, 0}},
        {Qt::Key_End, Qt::ControlModifier, true, {4, 3}},
        {Qt::Key_Left, Qt::ControlModifier, true, {0, 2}},
        {Qt::Key_Right, Qt::ControlModifier, true, {0, 3}},
    };
    // Worked example: from the caret at (3, 2), Up goes to (3, 1), Ctrl+Left goes to the start of
    // "ijkl" at (0, 2), and Ctrl+Right goes to the start of "mnop" at (0, 3).
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << c.key << " mods " << c.mods << " caret at end " << c.caretAtEnd);
        e.LoadFromBytes(text);
        if (c.caretAtEnd)
            e.Select(TPoint{1, 1}, TPoint{3, 2});
        else
            e.Select(TPoint{3, 2}, TPoint{1, 1});
        QTest::keyClick(view, c.key, c.mods);
        EXPECT_FALSE(e.HasSelection());
        EXPECT_EQ(e.Position(), c.to);
    }
    // Where the caret cannot move (the whole text selected, the caret at its
    // end), the key still ends the selection: typing then adds, and a paste
    // goes after the text.
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_End, Qt::Key_Down, Qt::Key_PageDown}) {
        SCOPED_TRACE(::testing::Message() << "key " << key);
        e.LoadFromBytes("ab\r\ncd");
        // Ctrl+A selects the whole text with the caret at its end, (2, 1). End is sent with Ctrl
        // so that it aims at the end of the text.
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, key, key == Qt::Key_End ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyClicks(view, "Z");
        EXPECT_EQ(e.GetText(), "ab\r\ncdZ");
    }
    e.LoadFromBytes("ab");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Home, Qt::NoModifier);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.GetText(), "abab");
    // Shift still extends it.
    e.Select(TPoint{0, 0}, TPoint{1, 0});
    // With Shift held, the selection from (0, 0) to (1, 0) grows by one column to "ab".
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(e.GetHighlightedText(), "ab");

    // The classic keys move from the caret: one character on from the caret.
    ed.SetKeyMapping(kmRUK);
    e.LoadFromBytes(text);
    // Under kmRUK the caret sits at (1, 1), the selection's start, so Right moves one column from
    // the caret to (2, 1) and not to the selection's end.
    e.Select(TPoint{3, 2}, TPoint{1, 1});
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_FALSE(e.HasSelection());
    EXPECT_EQ(e.Position(), (TPoint{2, 1}));
}

TEST_F(Widgets, AMacroStatusBelongsToTheTextItWasAbout)
{
    char tmpl[] = "/tmp/atov-status-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    // The temporary std::ofstream writes and closes the file at the end of the statement, before
    // OpenFile reads it.
    std::ofstream(dir / "other.tov") << "other\r\n";
    TCodeEditor ed;
    ed.show();
    ed.Engine().LoadFromBytes("one\r\ntwo");
    // The macro's search for "missing" fails and leaves a status that mentions Not Found.
    ed.Macros().Run("Smissing\x1b");
    EXPECT_TRUE(ed.PanelText(TCodeEditor::spStatus).contains("Not Found")) << ed.PanelText(TCodeEditor::spStatus).toStdString();
    // Another file, or a new text: the status is empty again.
    ASSERT_TRUE(ed.OpenFile((dir / "other.tov").string()));
    // Opening a file clears the status; NewHandler below does the same for a new text.
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), "");
    ed.Macros().Run("Smissing\x1b");
    ASSERT_TRUE(ed.PanelText(TCodeEditor::spStatus).contains("Not Found"));
    ed.NewHandler();
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), "");
    fs::remove_all(dir);
}

TEST_F(Widgets, FindDialogLabelNamesItsField)
{
    TCodeEditor ed;
    ed.show();
    // Opens the find dialog; the loop below then finds its label among the editor's child widgets
    // by its text.
    ed.FindExecuteHandler();
    QLabel* label = nullptr;
    for (QLabel* l : ed.findChildren<QLabel*>())
        if (l->text() == "Fi&nd what:")
            label = l;
    ASSERT_NE(label, nullptr);
    // With a buddy the "&" marks Alt+N instead of being drawn.
    EXPECT_NE(qobject_cast<QLineEdit*>(label->buddy()), nullptr);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // InitGoogleTest has already removed its own flags from argv before QApplication reads it. The
    // application is built before any test runs so that widgets can be created, and the offscreen
    // platform needs no display.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The Qt event loop as the macros' pump, as the IDE installs it.
class TestQtPump : public EventPump {
public:
    // Runs pending Qt events so that key presses and timers reach the widgets while a macro keeps
    // control.
    void processEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
    // Blocks the calling thread for the given number of milliseconds.
    void sleepMs(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
};

} // namespace

TEST_F(Widgets, MacrosRunFromTheCommandLineAndAnswerPauseAndKeys)
{
    TestQtPump pump;
    // ScopedPump installs the Qt pump for the lifetime of this test, so the waits inside a running
    // macro process Qt events.
    ScopedPump scoped(pump);
    TCodeEditor ed;
    ed.show();
    // Making the editor the active window lets focus and key events behave as they do in a running
    // application.
    QApplication::setActiveWindow(&ed);
    TScrollEditor* view = ed.Editor();
    view->setFocus();

    // Esc, the macro, Esc, Esc: it runs in the view, which has the focus again.
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClicks(ed.CmdEditor(), "3Iab");
    QTest::keyClick(ed.CmdEditor(), Qt::Key_Escape);
    QTest::keyClick(ed.CmdEditor(), Qt::Key_Escape);
    // The count 3 repeats the insertion of "ab" three times.
    EXPECT_EQ(ed.Engine().GetText(), "ababab");
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(ed.PanelText(TCodeEditor::spCmd), "Cmd: 1");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), " Ok");

    // Pause ends an endless macro; Ctrl+G meanwhile starts no second one.
    ed.Engine().SetText("");
    ed.CmdEditor()->Engine().SetText("#{Ia\x1b}");
    // The Ctrl+G below does not return until the endless macro stops, so this timer fires from
    // inside the macro's event pumping. There, the second Ctrl+G is refused and Pause breaks the
    // run.
    QTimer::singleShot(30, view, [&] {
        // Refused: a second run would not return before the Pause below.
        QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_Pause);
    });
    QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
    // Every character the loop inserted is "a", and at least one went in before the break.
    const std::string text = ed.Engine().GetText();
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spStatus), " Break");
    EXPECT_FALSE(ed.MacroRunning());

    // "K" takes the next character typed into the view, which the view does not insert.
    ed.Engine().SetText("");
    ed.CmdEditor()->Engine().SetText("(K)BA");
    // At 20 ms the macro is waiting on K, which the expression panel shows as " Waiting". The "z"
    // typed then goes to the macro, and the text ends up holding exactly one "z".
    QTimer::singleShot(20, view, [&] {
        EXPECT_EQ(ed.PanelText(TCodeEditor::spExpression), " Waiting");
        QTest::keyClicks(view, "z");
    });
    QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(ed.Engine().GetText(), "z");
    EXPECT_EQ(ed.PanelText(TCodeEditor::spExpression), " ok");

    // Ctrl+R turns scoop on (status bar), Backspace collects, Ctrl+F2 copies it.
    ed.Engine().SetText("xyz");
    ed.Engine().SetPosition({3, 0});
    // Ctrl+R turns scoop on with the caret at the end of "xyz". Each Backspace collects one
    // character, so the size panel drops from 100,000 to 99,998.
    QTest::keyClick(view, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spScoop), "Scoop: On");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(ed.PanelText(TCodeEditor::spScoopSize), "99,998");
    // Ctrl+F2 copies the collected characters to the clipboard in text order, which gives "yz".
    QTest::keyClick(view, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(board.text(), "yz");
    // Ctrl+] and Ctrl+_ reach the decoder: case and direction.
    QTest::keyClick(view, Qt::Key_BracketRight, Qt::ControlModifier);
    EXPECT_TRUE(ed.Macros().CaseSensitive);
    // The underscore key needs Shift, so Ctrl+_ is sent as Ctrl+Shift+Underscore.
    QTest::keyClick(view, Qt::Key_Underscore, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(ed.Macros().FwdSearch);
}
