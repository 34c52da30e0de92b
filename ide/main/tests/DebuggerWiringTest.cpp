// The Debug Console as the main window opens it.
#include "WindowFixture.h"

#include "compiler/Disasm.h"
#include "debugger/qt/DebugConsole.h"
#include "compiler/qt/CompilerWindows.h"
#include "ide/editor/qt/FindDialog.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/qt/HelpService.h"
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
    form->CompileBtnClick();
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
    const int i2lRow = PCToDisasmLine(dbg->Machine().PC());
    ASSERT_GE(i2lRow, 0);
    EXPECT_TRUE(marked(dbg->I2LView(), i2lRow, 0x800000));

    // Off the breakpoint the execution row carries the "Execute" mark.
    dbg->StepOverClick();
    EXPECT_EQ(dbg->Session().SourceInfo.Line, 5);
    EXPECT_TRUE(marked(src, 5, 0x800000));
    EXPECT_FALSE(marked(src, 4, 0x800000));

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
    EXPECT_FALSE(form->InDebugMode());
    ui.shown.clear();
    form->CompileBtnClick();
    EXPECT_TRUE(ui.shown.empty()) << ui.lastText();

    // Reopened on the same file: the breakpoint stays, with its PC afresh.
    form->action("DebugConsole1")->trigger();
    EXPECT_EQ(dbg->Session().Breaks().Count(), 1u);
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
