// The language assist in a source view, offscreen, with a clock the test
// fires: colours by token (and exactly the plain look when off), marks under
// the token of a typed mistake that go when it is fixed, the completion list
// and the signature tip.
#include "ide/editor/qt/CodeEditor.h"
#include "ide/editor/qt/SourceAssist.h"
#include "platform/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

using namespace atov;
using namespace atov::language;

namespace {

class FakeClock : public TAssistClock {
public:
    void start(int, std::function<void()> f) override
    {
        fire_ = std::move(f);
        ++starts;
    }
    void stop() override { fire_ = nullptr; }
    bool pending() const { return static_cast<bool>(fire_); }
    void fire()
    {
        auto f = std::move(fire_);
        fire_ = nullptr;
        if (f)
            f();
    }
    int starts = 0;

private:
    std::function<void()> fire_;
};

struct Assist : ::testing::Test {
    FakeUiServices ui;
    MemoryClipboard board;
    TCodeEditor ed;
    FakeClock* clock = nullptr;
    std::unique_ptr<TSourceAssist> assist;
    TScrollEditor* view = nullptr;
    void SetUp() override
    {
        setUiServices(&ui);
        setClipboard(&board);
        ed.SetKeyMapping(kmDefault);
        ed.resize(700, 400);
        ed.show();
        view = ed.Editor();
        view->setFocus();
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        assist = std::make_unique<TSourceAssist>(view, std::move(c));
    }
    void TearDown() override
    {
        assist.reset();
        setUiServices(nullptr);
        setClipboard(nullptr);
    }
    void compileNow()
    {
        ASSERT_TRUE(clock->pending());
        clock->fire();
        assist->WaitForAnalysis();
    }
    std::string selected() const { return view->Engine().GetHighlightedText(); }
};

QImage grab(TScrollEditor& v)
{
    v.viewport()->repaint();
    return v.viewport()->grab().toImage();
}

TEST_F(Assist, ColoursByTokenAndThePlainLookWhenOff)
{
    view->Engine().SetText("begin \\ note \\\r\nIntOut(0, $1F); Text(0, \"hi\")\r\nend");
    std::vector<TTextDecorator::Span> spans;
    assist->colours(1, spans);
    const TSyntaxColors& c = assist->Colors();
    auto colourOf = [&](int col) {
        for (const auto& s : spans)
            if (col >= s.Start && col < s.Start + s.Length)
                return s.Color;
        return 0xFFFFFFFFu;
    };
    EXPECT_EQ(colourOf(0), c[static_cast<size_t>(TokenClass::Intrinsic)]);
    EXPECT_EQ(colourOf(10), c[static_cast<size_t>(TokenClass::Number)]);
    EXPECT_EQ(colourOf(25), c[static_cast<size_t>(TokenClass::String)]);
    EXPECT_EQ(colourOf(8), 0xFFFFFFFFu); // punctuation keeps the text colour
    spans.clear();
    assist->colours(0, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].Color, c[static_cast<size_t>(TokenClass::Comment)]);

    const QImage coloured = grab(*view);
    assist->SetColouring(false);
    const QImage off = grab(*view);
    view->Decorator = nullptr;
    const QImage plain = grab(*view);
    view->Decorator = assist.get();
    EXPECT_NE(coloured, plain);
    EXPECT_EQ(off, plain);
}

TEST_F(Assist, AMistakeIsUnderlinedAfterAPauseAndTheMarkGoesWhenFixed)
{
    QTest::keyClicks(view, "int Count;");
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClicks(view, "begin Count:= Cuont + 1 end");
    EXPECT_FALSE(assist->CompletionVisible()); // "end" is typed out: no list in the way of Enter
    EXPECT_TRUE(assist->Marks().empty()); // nothing compiled while typing
    compileNow();
    ASSERT_EQ(assist->Marks().size(), 1u);
    const TSourceAssist::Mark m = assist->Marks()[0];
    EXPECT_EQ(m.Line, 1);
    EXPECT_EQ(m.Start, 14);
    EXPECT_EQ(m.Length, 5);
    EXPECT_TRUE(m.Error);
    EXPECT_NE(assist->MessageAt({15, 1}).find("Undeclared Name"), std::string::npos);
    EXPECT_TRUE(assist->MessageAt({3, 1}).empty());
    std::vector<TTextDecorator::Span> waves;
    assist->underlines(1, waves);
    ASSERT_EQ(waves.size(), 1u);
    EXPECT_EQ(waves[0].Color, assist->ErrorColor);

    // a line typed above moves the mark with its line
    view->Engine().SetCursorPosition({0, 0});
    QTest::keyClick(view, Qt::Key_Return);
    view->viewport()->repaint();
    ASSERT_EQ(assist->Marks().size(), 1u);
    EXPECT_EQ(assist->Marks()[0].Line, 2);

    compileNow();
    // a character deleted and typed again: the mark is back at the pause
    // (the text is the one compiled last: no new compile is needed)
    view->Engine().SetCursorPosition({19, 2});
    QTest::keyClick(view, Qt::Key_Backspace);
    view->viewport()->repaint();
    EXPECT_TRUE(assist->Marks().empty());
    QTest::keyClicks(view, "t");
    clock->fire();
    ASSERT_EQ(assist->Marks().size(), 1u);
    EXPECT_EQ(assist->Marks()[0].Line, 2);

    // fixed: the mark goes at the next pause
    view->Engine().SetCursorPosition({15, 2});
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClick(view, Qt::Key_Delete);
    QTest::keyClicks(view, "ou");
    EXPECT_EQ(view->Engine().Buffer().Line(2), "begin Count:= Count + 1 end");
    compileNow();
    EXPECT_TRUE(assist->Marks().empty());
    EXPECT_EQ(assist->LastAnalysis()->Result.Errors, 0);
}

TEST_F(Assist, ANewerTextReplacesTheCompileWaitingForIt)
{
    QTest::keyClicks(view, "begin X end");
    clock->fire();
    QTest::keyClicks(view, "\b\b\b");
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClick(view, Qt::Key_Backspace);
    QTest::keyClicks(view, " end");
    compileNow();
    EXPECT_EQ(assist->LastAnalysis()->Text, view->Engine().GetText());
}

TEST_F(Assist, CompletionAfterThreeLettersInsertsTheArgumentListWithTheFirstSelected)
{
    QTest::keyClicks(view, "begin ");
    QTest::keyClicks(view, "In");
    EXPECT_FALSE(assist->CompletionVisible());
    QTest::keyClicks(view, "tO");
    ASSERT_TRUE(assist->CompletionVisible());
    const auto labels = assist->CompletionLabels();
    EXPECT_EQ(labels.front(), "IntOut");
    // an intrinsic's hint is its help page: the prototype, then what it does
    const QString hint = assist->CompletionHint(0);
    EXPECT_TRUE(hint.startsWith("IntOut(")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Example")) << hint.toStdString();
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(assist->CompletionVisible());
    EXPECT_EQ(view->Engine().Buffer().Line(0), "begin IntOut(device, value)");
    EXPECT_EQ(selected(), "device");
    // the signature tip: the argument the caret is in, in bold, moving with commas
    EXPECT_TRUE(assist->SignatureText().contains("<b>device</b>"));
    QTest::keyClicks(view, "0, ");
    EXPECT_EQ(view->Engine().Buffer().Line(0), "begin IntOut(0, , value)");
    EXPECT_TRUE(assist->SignatureText().contains("<b>value</b>"));
    EXPECT_FALSE(assist->SignatureText().contains("<b>device</b>"));
    // the caret put outside the call (as a click does) takes the tip away
    view->Engine().SetCursorPosition({2, 0});
    view->Engine().Changed();
    EXPECT_FALSE(assist->SignatureVisible());
    view->Engine().SetCursorPosition({16, 0});
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_TRUE(assist->SignatureVisible());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(assist->SignatureVisible());
}

// Standard keys: Ctrl+Z takes back a typed word with its blanks; the classic
// keys (Ctrl+O) take back one key.
TEST_F(Assist, UndoByWordWithTheStandardKeysByKeyWithTheClassic)
{
    QTest::keyClicks(view, "Alpha Beta");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->Engine().GetText(), "Alpha ");
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view->Engine().GetText(), "");
    ed.SetKeyMapping(kmRUK);
    QTest::keyClicks(view, "Alpha");
    QTest::keyClick(view, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(view->Engine().GetText(), "Alph");
}

TEST_F(Assist, CtrlSpaceListsTheNamesInScopeAndTheFieldsAfterARecordName)
{
    view->Engine().SetText("type Pt = record int X, Y; end;\r\nPt Where; int Count;\r\nproc Show;\r\nint Local;\r\n"
                           "[Local:= 1];\r\nbegin\r\n\r\nend");
    view->Engine().Changed();
    compileNow();
    view->Engine().SetCursorPosition({0, 4});
    view->Engine().SetCursorPosition({1, 4}); // in Show's body, after "["
    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(assist->CompletionVisible());
    auto labels = assist->CompletionLabels();
    for (const char* n : {"Local", "Where", "Count", "Show", "Pt", "IntOut"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), n), labels.end()) << n;
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(assist->CompletionVisible());

    view->Engine().SetCursorPosition({0, 6});
    QTest::keyClicks(view, "Where.");
    ASSERT_TRUE(assist->CompletionVisible());
    EXPECT_EQ(assist->CompletionLabels(), (std::vector<std::string>{"X", "Y"}));
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->Engine().Buffer().Line(6), "Where.Y");
    // at the main level Show's locals are not offered
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
    labels = assist->CompletionLabels();
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Local"), labels.end());
    // the program's names come before the intrinsics
    EXPECT_EQ(labels.front(), "Count");
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
