// The Debug Console as the main window opens it.
#include "WindowFixture.h"

#include "compiler/Disasm.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/WatchViews.h"
#include "debugger/VariableLookup.h"
#include "debugger/Watches.h"
#include "compiler/qt/CompilerWindows.h"
#include "ide/editor/qt/FindDialog.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/qt/HelpService.h"
#include "ide/editor/qt/HintWindow.h"
#include <QMouseEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <cmath>
#include "platform/Clock.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTableView>

#include <algorithm>

namespace atov::ide::testing {
namespace {

bool marked(TScrollEditor* v, int row, std::uint32_t colour)
{
    std::uint32_t c = 0;
    for (int start = 0; v->Engine().RowMarks.IsMarkedLine(row, c, start);)
        if (c == colour) return true;
    return false;
}

const char* const kAdd = "int Total;\r\nproc Add(N);\r\nint N;\r\nbegin\r\nTotal:= Total + N;\r\nend;\r\n"
                         "begin\r\nTotal:= 0;\r\nAdd(3);\r\nAdd(4);\r\nIntOut(0, Total);\r\nend\r\n";

TEST_F(WindowTest, DebugConsoleStopsAtABreakAndFinishes)
{
    program(kAdd);
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_NE(dbg, nullptr);
    ASSERT_TRUE(dbg->isVisible()) << ui.lastText();
    EXPECT_EQ(dbg->StateText(), "Stopped");
    // "Progress" went through its steps and is closed.
    auto* progress = dbg->findChild<QDialog*>("ProgressDlg");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->findChild<QProgressBar*>()->value(), 100);
    EXPECT_EQ(progress->findChild<QLabel*>()->text(), "Done");
    EXPECT_TRUE(dbg->StatusText().startsWith(" PC:$00000001 Op:$07")) << dbg->StatusText().toStdString();

    // While the debugger is open the main window does not compile.
    form->build().CompileBtnClick();
    EXPECT_EQ(ui.lastText(), "In debug mode. Close debugger to compile.");

    TScrollEditor* src = dbg->VisibleEditor();
    src->Engine().SetCursorPosition({0, 4});
    dbg->SetBreakAtCursor();
    EXPECT_TRUE(marked(src, 4, 0x0000FF));
    // " Time:" shows the run's span on the process clock, scaled like the IDE's timers.
    {
        FakeClock clock;
        setCurrentClock(&clock);
        auto end = dbg->OnRunEnd;
        dbg->OnRunEnd = [&] { clock.advance(2'500'000); end(); };
        dbg->RunClick();
        dbg->OnRunEnd = end;
        setCurrentClock(nullptr);
        EXPECT_EQ(dbg->TimeText().toStdString(), " Time: 2.500 Sec.");
    }
    EXPECT_EQ(dbg->StateText(), "Stopped");
    EXPECT_EQ(dbg->Session().SourceInfo.Line, 4);
    EXPECT_EQ(src->property("atovExecRow").toInt(), 4);
    const int i2lRow = dbg->I2LRowOf(dbg->Machine().PC());
    ASSERT_GE(i2lRow, 0);
    // The "Execute" mark: on the white page, the inverse of navy, so that the
    // row's text comes out navy.
    const std::uint32_t execute = 0x7FFFFF;
    EXPECT_TRUE(marked(dbg->I2LView(), i2lRow, execute));

    // Off the breakpoint the execution row carries the "Execute" mark.
    dbg->StepOverClick();
    EXPECT_EQ(dbg->Session().SourceInfo.Line, 5);
    EXPECT_TRUE(marked(src, 5, execute));
    EXPECT_FALSE(marked(src, 4, execute));

    // Another file in a tab of its own; the memory pop-up's addresses.
    const std::string lib = write("lib.tov", "proc Nothing;\r\n[];\r\n");
    ui.fileNames.push_back(lib);
    dbg->OpenFileClick();
    EXPECT_EQ(dbg->VisibleEditor()->Engine().Filename, lib);
    EXPECT_EQ(dbg->VisibleEditor()->objectName(), "DebugEdit2");
    dbg->ShowMemoryAt(0x25);
    EXPECT_EQ(dbg->MemoryGrid()->currentIndex().row(), 2);
    EXPECT_EQ(dbg->MemoryGrid()->currentIndex().column(), 6);
    // A display vector entry, double-clicked, shows the memory it points at.
    const std::int32_t frame = dbg->Machine().Display()[1];
    ASSERT_GT(frame, 0x25);
    emit dbg->VectorGrid()->doubleClicked(dbg->VectorGrid()->model()->index(1, 0));
    EXPECT_EQ(dbg->MemoryGrid()->currentIndex().row(), frame / 16);
    EXPECT_EQ(dbg->MemoryGrid()->currentIndex().column(), frame % 16 + 1);

    // "Show I2L" on a work area too small for both bands: the window takes the
    // work area and the three bands share it; unticked, the height comes back.
    {
        const int before = dbg->height();
        dbg->ShowI2LBox()->setChecked(true);
        const int avail = dbg->screen()->availableGeometry().height();
        if (before + 380 > avail) {
            EXPECT_LE(dbg->height(), avail);
            const QList<int> s = dbg->Bands()->sizes();
            ASSERT_EQ(s.size(), 3);
            // Equal thirds, except that no band goes below the height its
            // contents need in the window's font (then the others share the rest).
            const int least = *std::min_element(s.begin(), s.end());
            for (int i = 0; i < 3; ++i) {
                if (s[i] > least + 2) {
                    EXPECT_LE(s[i], dbg->Bands()->widget(i)->minimumSizeHint().height())
                        << "band " << i << ": " << s[0] << " " << s[1] << " " << s[2];
                }
            }
        } else {
            EXPECT_GT(dbg->height(), before);
        }
        dbg->ShowI2LBox()->setChecked(false);
        EXPECT_EQ(dbg->height(), before);
    }

    // A press on the sixth character of the ASCII column selects byte 5 of that row.
    {
        dbg->ShowI2LBox()->setChecked(true);
        QCoreApplication::processEvents();
        QTableView* mem = dbg->MemoryGrid();
        const QModelIndex ascii = mem->model()->index(3, 17);
        mem->scrollTo(ascii);
        const QRect r = mem->visualRect(ascii);
        const int blank = mem->fontMetrics().horizontalAdvance(QLatin1Char(' '));
        QTest::mouseClick(mem->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 3 + blank * 5 + blank / 2, r.center().y()));
        EXPECT_EQ(mem->currentIndex().row(), 3);
        EXPECT_EQ(mem->currentIndex().column(), 6);
        // The box around that character leaves with the current byte.
        const QPoint edge(r.left() + 3 + blank * 5, r.center().y());
        const QRgb boxed = mem->viewport()->grab().toImage().pixel(edge);
        mem->setCurrentIndex(mem->model()->index(3, 1));
        const QRgb plain = mem->viewport()->grab().toImage().pixel(edge);
        EXPECT_NE(boxed, plain);
    }

    // "Search" finds in the visible source view, forwards and back, whole words and case.
    {
        dbg->SetDebugEditor(dbg->FindEditor("Main"));
        TScrollEditor* v = dbg->VisibleEditor();
        v->Engine().SetCursorPosition({0, 0});
        dbg->Button("Search")->click();
        ASSERT_NE(dbg->SearchDialog(), nullptr);
        EXPECT_TRUE(dbg->SearchDialog()->isVisible());
        dbg->SearchDialog()->text->setText("add");
        for (QPushButton* b : dbg->SearchDialog()->findChildren<QPushButton*>())
            if (b->text() == "&Find Next") b->click();
        EXPECT_EQ(v->Engine().Marker().Start(), (TPoint{5, 1}));
        EXPECT_TRUE(dbg->FindText("Add", true, false, true));
        EXPECT_EQ(v->Engine().Marker().Start(), (TPoint{0, 8}));
        EXPECT_FALSE(dbg->FindText("Tot", true, true, false)); // only inside "Total"
        EXPECT_TRUE(dbg->FindText("total", false, true, false));
        EXPECT_EQ(v->Engine().Marker().Start(), (TPoint{0, 7}));
        dbg->SearchDialog()->close();
    }

    // "Help" opens the window's own page; it leads to the opcodes.
    dbg->Button("Help")->click();
    EXPECT_EQ(form->help().currentPage().toStdString(), "debugger");
    EXPECT_TRUE(HelpPageHtml("debugger").contains("href=\"opcodes\""));
    EXPECT_TRUE(HelpPageHtml("contents").contains("href=\"debugger\""));

    dbg->RunClick();
    dbg->RunClick();
    EXPECT_EQ(dbg->StateText(), "Finished");
    EXPECT_FALSE(dbg->Button("Run")->isEnabled());
    EXPECT_TRUE(dbg->Button("Reset")->isEnabled());
    EXPECT_NE(screen().find('7'), std::string::npos) << screen();

    dbg->close();
    EXPECT_FALSE(form->tools().InDebugMode());
    ui.shown.clear();
    form->build().CompileBtnClick();
    EXPECT_TRUE(ui.shown.empty()) << ui.lastText();

    // Reopened on the same file: the breakpoint stays, with its PC afresh.
    form->action("DebugConsole1")->trigger();
    EXPECT_EQ(dbg->Session().Breaks().Count(), 1u);
    dbg->close();
}

TEST_F(WindowTest, BreakGridColumnsFitAtTheFirstSize)
{
    // With a font wider than the test machine's, every column, the hit
    // limit last, shows at the console's first size without scrolling:
    // the line and file columns give way, their titles whole in the tool
    // tip.
    program("int I;\r\nbegin\r\nI:= 1;\r\nend\r\n");
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    const QSize first = dbg->size();
    QTableView* grid = dbg->BreakGrid();
    QFont wide = grid->font();
    wide.setPixelSize(12);
    wide.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    grid->setFont(wide);
    grid->horizontalHeader()->setFont(wide);
    dbg->WatchTabs()->setCurrentWidget(grid->parentWidget());
    dbg->VisibleEditor()->Engine().SetCursorPosition({0, 2});
    dbg->SetBreakAtCursor();
    QApplication::processEvents();
    EXPECT_EQ(dbg->size(), first);
    QAbstractItemModel* m = grid->model();
    const int last = m->columnCount() - 1;
    EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(grid->columnViewportPosition(last) + grid->horizontalHeader()->sectionSizeHint(last),
              grid->viewport()->width());
    const QAbstractItemView* cells = grid;
    for (int c = 0; c <= last; ++c) // the cells are never cut
        EXPECT_GE(grid->columnWidth(c), cells->sizeHintForColumn(c)) << c;
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), "Line (from 0)");
    dbg->close();
}

TEST_F(WindowTest, BreakGridConditionsStopALoopAtTheRightPass)
{
    program("int I, K;\r\nbegin\r\nK:= 0;\r\nfor I:= 1 to 10 do\r\n    K:= K + I;\r\nIntOut(0, K);\r\nend\r\n");
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    TScrollEditor* src = dbg->VisibleEditor();
    src->Engine().SetCursorPosition({0, 4});
    dbg->SetBreakAtCursor();
    QTableView* grid = dbg->BreakGrid();
    QAbstractItemModel* m = grid->model();
    EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "Condition");
    EXPECT_EQ(m->headerData(5, Qt::Horizontal).toString(), "Hits");
    EXPECT_EQ(m->headerData(6, Qt::Horizontal).toString(), "Hit Limit");

    // Typed into the Condition cell as a user would: a double click opens
    // its editor, Enter commits.
    auto type = [&](int column, const QString& text) {
        const QModelIndex at = m->index(0, column);
        grid->scrollTo(at);
        const QRect r = grid->visualRect(at);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QWidget* editor = grid->indexWidget(at);
        ASSERT_TRUE(editor) << "no editor for column " << column;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents(); // the commit is queued
    };
    type(4, "I = 6");
    EXPECT_EQ(dbg->Session().Breaks().Items()[0].Condition, "I = 6");
    EXPECT_EQ(dbg->VisibleEditor(), src); // editing does not jump to the source
    dbg->RunClick();
    EXPECT_EQ(dbg->StateText(), "Stopped");
    EXPECT_EQ(dbg->Session().SourceInfo.Line, 4);
    EXPECT_EQ(EvaluateExpression(dbg->WatchContext(), "I", "Main", 5), 6);
    EXPECT_EQ(m->data(m->index(0, 5)).toString(), "1"); // Hits
    EXPECT_EQ(dbg->BreakMessage(), "");

    // A hit limit: from the second hit on. The hit on pass 6 counts, so
    // "I > 7" stops on its first pass, 8.
    type(4, "I > 7");
    type(6, "2");
    EXPECT_EQ(dbg->Session().Breaks().Items()[0].HitLimit, 2);
    dbg->RunClick();
    EXPECT_EQ(EvaluateExpression(dbg->WatchContext(), "I", "Main", 5), 8);
    EXPECT_EQ(m->data(m->index(0, 5)).toString(), "2");

    // A condition that cannot be read: said once beside the grid, and the
    // run goes on to the end.
    type(4, "Nope = 1");
    ui.shown.clear();
    dbg->RunClick();
    EXPECT_EQ(dbg->StateText(), "Finished");
    EXPECT_EQ(dbg->BreakMessage().toStdString(),
              " Condition at Main:4 (row from 0): \"Nope\" is not a variable here - taken as false");
    EXPECT_EQ(ui.shown.size(), 0u) << ui.lastText(); // no message box stopped the run
    dbg->close();
}

TEST_F(WindowTest, DebugConsoleRefusesAProgramWithErrors)
{
    program("begin X:= 1 end\r\n");
    form->action("DebugConsole1")->trigger();
    EXPECT_EQ(ui.lastText(), "Compile Errors, Cannot Debug.");
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    EXPECT_TRUE(!dbg || !dbg->isVisible());
    if (dbg) {
        auto* progress = dbg->findChild<QDialog*>("ProgressDlg");
        ASSERT_NE(progress, nullptr);
        EXPECT_FALSE(progress->isVisible());
        EXPECT_EQ(progress->findChild<QLabel*>()->text(), "Compiling");
    }
}

} // namespace
} // namespace atov::ide::testing

namespace atov::ide::testing {
namespace {

TEST_F(WindowTest, DebugStopWakesAWaitingReadWithKey3)
{
    program("int K;\r\nbegin\r\nK:= ChIn(1);\r\nIntOut(0, K)\r\nend\r\n");
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    after(300, [&] { dbg->StopClick(); });
    dbg->RunClick(); // waits in ChIn until Stop
    EXPECT_EQ(dbg->StateText(), "Stopped");
    EXPECT_FALSE(dbg->Session().Finished());
    dbg->RunClick();
    EXPECT_EQ(dbg->StateText(), "Finished");
    EXPECT_NE(screen().find('3'), std::string::npos) << screen();
    dbg->close();
}

TEST_F(WindowTest, ClosingTheIdeEndsAnOpenDebugSession)
{
    program("int K;\r\nbegin\r\nK:= 1;\r\nK:= 2\r\nend\r\n");
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_TRUE(dbg && dbg->isVisible());
    dbg->StepIntoClick();
    form->shutdown();
    EXPECT_FALSE(dbg->isVisible());
    EXPECT_EQ(dbg->Machine().Image(), nullptr); // finalised while the console still exists
}

} // namespace
} // namespace atov::ide::testing

namespace atov::ide::testing {
namespace {

// A mouse move (no button) over the character at (column, row) of a view.
void hover(TScrollEditor* v, int column, int row)
{
    const QPoint at(v->GutterSize + column * v->CellWidth() + 1,
                    (row - v->Engine().TopRow) * v->CellHeight() + v->CellHeight() / 2);
    QMouseEvent e(QEvent::MouseMove, at, v->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &e);
}

// The Debug Console on kAdd, run to a breakpoint on `row`.
class DebugHover : public WindowTest {
protected:
    TDebugDlg* openAtBreak(int row)
    {
        program(kAdd);
        form->action("DebugConsole1")->trigger();
        auto* dbg = FindWindow<TDebugDlg>(form.get());
        if (dbg && dbg->isVisible()) {
            dbg->Session().Breaks().AddAtRow("Main", row);
            dbg->RunClick();
        }
        return dbg;
    }
};

TEST_F(DebugHover, DebugSourceViewsHintTheValueUnderTheMouse)
{
    TDebugDlg* dbg = openAtBreak(9);
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    ASSERT_EQ(dbg->Session().SourceInfo.Line, 9);
    TScrollEditor* v = dbg->VisibleEditor();
    // The view reports moves without a pressed button.
    EXPECT_TRUE(v->viewport()->hasMouseTracking());
    THinter* hint = dbg->Hint();
    ASSERT_NE(hint, nullptr);

    hover(v, 2, 7); // "Total:= 0;"
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Total=3");
    // Placed 3 characters right of and a row below the mouse's cell.
    const QPoint cell = v->viewport()->mapToGlobal(QPoint(v->GutterSize + 2 * v->CellWidth(), (7 - v->Engine().TopRow) * v->CellHeight()));
    EXPECT_EQ(hint->pos(), cell + QPoint(3 * v->CellWidth(), v->CellHeight()));
    // No identifier: hidden. Leaving the view: hidden.
    hover(v, 7, 7);
    EXPECT_FALSE(hint->isVisible());
    hover(v, 0, 7);
    EXPECT_TRUE(hint->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(v->viewport(), &leave);
    EXPECT_FALSE(hint->isVisible());
    dbg->close();
}

// Hints that come and go for a long hover settle: a hint is shown once per
// identifier, and what the view and the hint window do to each other (the
// pointer leaving the view for the hint and coming back) posts nothing that
// keeps the event loop busy. The X server's part is played by hand: every
// hint that appears under the pointer makes the view see the mouse leave,
// and it comes back when the hint goes.
TEST_F(DebugHover, LongHoversOverTheEditorsKeepTheEventQueueSmall)
{
    TDebugDlg* dbg = openAtBreak(9);
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    TScrollEditor* v = dbg->VisibleEditor();
    THinter* hint = dbg->Hint();
    ASSERT_TRUE(form->build().DoCompileOnly()); // the main editor's hints know the program's symbols
    struct Counter : QObject {
        int events = 0;
        bool eventFilter(QObject*, QEvent*) override
        {
            ++events;
            return false;
        }
    } counter;
    // Moves over "Total", "N", a blank and "Add", again and again, for the
    // equivalent of a minute of hovering at 20 moves a second.
    const int shownBefore = hint->ShowCount();
    const QPoint spots[] = {{2, 4}, {2, 4}, {17, 4}, {6, 4}, {1, 8}, {1, 8}, {2, 7}};
    for (int i = 0; i < 1200; ++i) {
        const QPoint s = spots[i % std::size(spots)];
        hover(v, s.x(), s.y());
        if (hint->isVisible() && (i % 3) == 0) {
            // The hint went under the pointer: the view sees the mouse leave,
            // then come back with a move at the same place.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(v->viewport(), &leave);
            QEvent enter(QEvent::Enter);
            QApplication::sendEvent(v->viewport(), &enter);
            hover(v, s.x(), s.y());
        }
        QApplication::processEvents();
    }
    // Each pass shows one hint per identifier it reaches after a blank.
    EXPECT_LE(hint->ShowCount() - shownBefore, 1200 / static_cast<int>(std::size(spots)) * 4);
    // Once the mouse rests, nothing keeps coming.
    qApp->installEventFilter(&counter);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_LT(counter.events, 50);
    dbg->close();

    // The main editor: its hint is shown once per word, however long the mouse rests.
    IdeEditor* ed = form->docs().SourceEdit;
    THinter& mainHint = form->help().hinter();
    const int mainBefore = mainHint.ShowCount();
    for (int i = 0; i < 1200; ++i) {
        form->services().EditorHint(ed, 4, (i / 100) % 2 ? 1 : 16, QPoint(200, 200));
        QApplication::processEvents();
    }
    EXPECT_LE(mainHint.ShowCount() - mainBefore, 12);
    counter.events = 0;
    qApp->installEventFilter(&counter);
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    qApp->removeEventFilter(&counter);
    EXPECT_LT(counter.events, 50);
}

} // namespace
} // namespace atov::ide::testing

namespace atov::ide::testing {
namespace {

// WCAG contrast of two colours.
double contrast(QColor a, QColor b)
{
    auto lum = [](QColor c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a user reads in the Debug Console at its first size: the execution
// line stands out and is readable on the white page, every grid's columns
// fit, row numbers say how they count, F5 shows the breakpoints, and "Add"
// on a blank says why nothing was added.
TEST_F(WindowTest, DebugConsoleReadsWellAtItsFirstSize)
{
    program(kAdd);
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
    dbg->StepIntoClick();
    TScrollEditor* v = dbg->VisibleEditor();
    const int row = dbg->Session().SourceInfo.Line;
    ASSERT_GE(row, 0);
    // The darkest pixel of the execution row's text against the page.
    {
        const QImage img = v->viewport()->grab().toImage();
        const int top = (row - v->Engine().TopRow) * v->CellHeight();
        QColor ink = Qt::white;
        for (int y = top; y < top + v->CellHeight() && y < img.height(); ++y)
            for (int x = v->GutterSize + 1; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.lightnessF() < ink.lightnessF()) ink = c;
            }
        EXPECT_GE(contrast(ink, colorFromRef(v->Color)), 4.5) << ink.name().toStdString();
        EXPECT_NE(ink, QColor(Qt::black)); // and it differs from the other rows
    }

    dbg->SetShowI2L(true);
    QApplication::processEvents();
    for (QTableView* g : dbg->findChildren<QTableView*>()) {
        if (!g->isVisible() || g == dbg->MemoryGrid()) continue;
        // Every column at least as wide as its title, and the last one in view.
        QHeaderView* h = g->horizontalHeader();
        int needed = 0;
        for (int c = 0; c + 1 < h->count(); ++c) {
            EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c));
            needed += h->sectionSize(c);
        }
        needed += h->sectionSizeHint(h->count() - 1);
        EXPECT_LE(needed, g->viewport()->width()) << g->model()->headerData(0, Qt::Horizontal).toString().toStdString()
                                                  << " of " << h->count() << " columns";
    }
    EXPECT_EQ(dbg->BreakGrid()->model()->headerData(1, Qt::Horizontal).toString(), "Line (from 0)");

    dbg->WatchTabs()->setCurrentIndex(0);
    v->Engine().SetCursorPosition({0, 4});
    QTest::keyClick(dbg, Qt::Key_F5);
    EXPECT_EQ(dbg->WatchTabs()->currentIndex(), 1);
    EXPECT_EQ(dbg->Session().Breaks().Count(), 1u);

    const std::size_t watches = dbg->WatchContext().Watches.size();
    v->Engine().SetCursorPosition({14, 4}); // the "+" of "Total:= Total + N;"
    ui.shown.clear();
    QTest::mouseClick(dbg->WatchPanel()->findChild<QPushButton*>("Set Watch At Cursor"), Qt::LeftButton);
    ASSERT_EQ(dbg->WatchContext().Watches.size(), watches) << dbg->WatchContext().Watches.back().VarText;
    EXPECT_NE(ui.lastText().find("not on a name"), std::string::npos) << ui.lastText();
    dbg->close();
}

} // namespace
} // namespace atov::ide::testing

namespace atov::ide::testing {
namespace {

// Breakpoints and watches are rows of the text they were set on: after an
// edit of the main file they go, rather than sit on other statements; an
// include file that changed takes its own with it; an unchanged text keeps them.
TEST_F(WindowTest, BreakpointsAndWatchesGoWhenTheirSourceChanged)
{
    write("inc.tov", "proc Two;\r\nbegin\r\nIntOut(0, 2);\r\nend;\r\n");
    const std::string main = "int Total;\r\ninclude inc.tov;\r\nbegin\r\nTotal:= 1;\r\nTwo;\r\nIntOut(0, Total);\r\nend\r\n";
    program(main);
    auto open = [&] {
        form->action("DebugConsole1")->trigger();
        auto* dbg = FindWindow<TDebugDlg>(form.get());
        EXPECT_TRUE(dbg && dbg->isVisible()) << ui.lastText();
        return dbg;
    };
    TDebugDlg* dbg = open();
    ASSERT_NE(dbg, nullptr);
    const std::string inc = (dir / "inc.tov").string();
    dbg->Session().Breaks().AddAtRow("Main", 3);
    TScrollEditor* incView = dbg->GetDebugEditor(inc);
    dbg->Session().Breaks().AddAtRow(incView->Engine().Filename, 2);
    SetWatchItem(dbg->WatchContext(), dbg->WatchContext().Watches, "Total", "Main", 4);
    dbg->close();

    // Unchanged: everything stays.
    dbg = open();
    EXPECT_EQ(dbg->Session().Breaks().Count(), 2u);
    EXPECT_EQ(dbg->WatchContext().Watches.size(), 1u);
    dbg->close();

    // The include file changed on disk: its breakpoint goes, the main file's stays.
    write("inc.tov", "proc Two;\r\nbegin\r\n\r\nIntOut(0, 2);\r\nend;\r\n");
    dbg = open();
    ASSERT_EQ(dbg->Session().Breaks().Count(), 1u);
    EXPECT_EQ(dbg->Session().Breaks().Items()[0].Filename, "Main");
    EXPECT_EQ(dbg->WatchContext().Watches.size(), 1u);
    dbg->close();

    // A line inserted above the main file's breakpoint: breakpoints and watches go.
    program("\r\n" + main);
    dbg = open();
    EXPECT_EQ(dbg->Session().Breaks().Count(), 0u);
    EXPECT_EQ(dbg->WatchContext().Watches.size(), 0u);
    dbg->close();
}

} // namespace
} // namespace atov::ide::testing
