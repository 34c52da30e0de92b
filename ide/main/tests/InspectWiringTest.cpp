// The inspection windows as the main window and the Debug Console open them:
// Profiler, Stack Dump, PC/Line Number List, the heap-analysis tab, debug
// info files and System Resources.
#include "WindowFixture.h"

#include "compiler/CodeMap.h"
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/HeapPanel.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/ProfilerWindow.h"
#include "debugger/Watches.h"
#include "debugger/qt/SystemDialog.h"
#include "debugger/qt/WatchViews.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

namespace atov::ide::testing {
namespace {

// Rows counted from 0: row 4 is Add's body, rows 8 and 9 are the two calls and row 10 prints. Add
// runs twice, so the body's count is 2 and the console shows 3 + 4 = 7.
const char* const kAdd = "int Total;\r\nproc Add(N);\r\nint N;\r\nbegin\r\nTotal:= Total + N;\r\nend;\r\n"
                         "begin\r\nTotal:= 0;\r\nAdd(3);\r\nAdd(4);\r\nIntOut(0, Total);\r\nend\r\n";

// Reads a cell through the default display role. An index outside the model is invalid, and its
// data converts to an empty QString.
QString cell(QAbstractItemModel* m, int row, int column) { return m->index(row, column).data().toString(); }

// The count of a line in the profiler's list, or -1.
int countOf(TProfilerDlg* p, int line)
{
    // Scans every row for the first whose line column matches. The -1 result lets the tests tell a
    // line the profile never reached apart from a counted one.
    for (int r = 0; r < p->Model()->rowCount(); ++r)
        if (cell(p->Model(), r, pcLine).toInt() == line) return cell(p->Model(), r, pcCount).toInt();
    return -1;
}

} // namespace

TEST_F(WindowTest, ProfilerRunsSortsAndGoesToALine)
{
    program(kAdd);
    // The menu action only opens the profiler window and does not run anything, so its list starts
    // empty.
    form->action("Profiler1")->trigger();
    auto* prof = FindWindow<TProfilerDlg>(form.get());
    ASSERT_NE(prof, nullptr);
    ASSERT_TRUE(prof->isVisible()) << ui.lastText();
    EXPECT_EQ(prof->Model()->rowCount(), 0);
    RunState during = RunState::Idle;
    // The window's own start hook is wrapped so the run state can be sampled while profiling is
    // under way. The original hook still runs first, so the profile starts as before.
    auto start = prof->OnRunStart;
    prof->OnRunStart = [&] {
        start();
        during = form->context().runs.state();
    };
    // RunClick returns only when the profile ends. The program has no waits, so by the next check
    // the build is no longer running.
    prof->RunClick();
    EXPECT_EQ(during, RunState::Profiling);
    EXPECT_FALSE(form->build().running());
    // Row 4, Add's body, runs once per call, so it counts 2. Each of rows 8 and 9 makes one call.
    EXPECT_EQ(countOf(prof, 4), 2);
    EXPECT_EQ(countOf(prof, 8), 1);
    EXPECT_EQ(countOf(prof, 9), 1);
    // The 7 that IntOut prints (3 + 4) shows the program ran to its end under the profiler.
    EXPECT_NE(screen().find('7'), std::string::npos);

    // "Time Per Call": ascending, then descending.
    prof->List()->horizontalHeader()->sectionClicked(pcTimePerCall);
    // Only the first and last rows are compared. That is enough to see the order flip between the
    // two header clicks without needing every measured time to differ.
    const int n = prof->Model()->rowCount();
    EXPECT_LE(cell(prof->Model(), 0, pcTimePerCall).toDouble(), cell(prof->Model(), n - 1, pcTimePerCall).toDouble());
    prof->List()->horizontalHeader()->sectionClicked(pcTimePerCall);
    EXPECT_GE(cell(prof->Model(), 0, pcTimePerCall).toDouble(), cell(prof->Model(), n - 1, pcTimePerCall).toDouble());

    // A double-click takes the main editor to the row.
    int row = 0;
    while (cell(prof->Model(), row, pcLine) != "9") ++row;
    emit prof->List()->doubleClicked(prof->Model()->index(row, 0));
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 9);
    // The jump also brings the editor page to the front.
    EXPECT_EQ(form->IDEPageControl->currentWidget(), form->IDEPage);

    // Run after the end profiles the program again from its start.
    prof->RunClick();
    // Run after the program has finished starts a fresh profile, so row 4 counts 2 again, not 4.
    EXPECT_EQ(countOf(prof, 4), 2);
}

TEST_F(WindowTest, ProfilerStopsListsAndContinues)
{
    // Row 2 is the loop head, and rows 3 and 4 are its body. The test relies on the stop arriving
    // long before the bound is reached, so the profile is left unfinished.
    program("int I, J;\r\nbegin\r\nfor I:= 1, 2000000000 do\r\n  [J:= J + 1;\r\n  J:= J - 1];\r\nend\r\n");
    form->action("Profiler1")->trigger();
    auto* prof = FindWindow<TProfilerDlg>(form.get());
    ASSERT_NE(prof, nullptr);
    // The callback fires while the RunClick below is still profiling. Its own RunClick must be
    // ignored, and StopClick then ends the profile without finishing the program.
    after(200, [&] {
        prof->RunClick(); // nothing while a profile runs
        prof->StopClick();
    });
    prof->RunClick();
    EXPECT_FALSE(prof->Profiler().Finished());
    // By the time of the stop, the loop body on row 3 has run more than ten times.
    EXPECT_GT(countOf(prof, 3), 10);
    const int first = countOf(prof, 2);
    EXPECT_GT(first, 0); // the loop's head
    // The main window's Stop (Ctrl+F2) stops a profile too.
    after(100, [&] { form->build().StopBtnClick(); });
    // Run on an unfinished profile continues it. The Ctrl+F2 scheduled just above is what ends
    // this continuation.
    prof->RunClick();
    EXPECT_FALSE(prof->Profiler().Finished());
    EXPECT_GT(countOf(prof, 3), 0);
    EXPECT_EQ(countOf(prof, 1), -1); // the start is not run again

    // A run in between takes the machine: the profile starts again.
    after(100, [&] { form->build().StopBtnClick(); });
    // A plain run between profiles is ended by the stop scheduled just before it. After it, the
    // profiler cannot continue its old state and starts from the beginning, so row 1 is counted
    // this time.
    form->build().RunBtnClick();
    after(100, [&] { prof->StopClick(); });
    prof->RunClick();
    EXPECT_GT(countOf(prof, 1), 0);
    prof->CloseProfiler();
}

TEST_F(WindowTest, ProfilerAndLineListRefuseCompileErrors)
{
    // X is never declared, so the compile fails before either window can open.
    program("begin\r\nX:= 1;\r\nend\r\n");
    form->action("Profiler1")->trigger();
    EXPECT_EQ(ui.lastText(), "Compile Errors, Cannot Debug.");
    auto* prof = FindWindow<TProfilerDlg>(form.get());
    // A refusal means either that no profiler window exists or that it stays hidden.
    EXPECT_TRUE(!prof || !prof->isVisible());
    // Clearing the shown list makes lastText below report only the line list's refusal, not the
    // profiler's identical message.
    ui.shown.clear();
    form->action("LineNumbers1")->trigger();
    EXPECT_EQ(ui.lastText(), "Compile Errors, Cannot Debug.");
    EXPECT_EQ(FindWindow<TLineNumberDlg>(form.get()), nullptr);
}

TEST_F(WindowTest, LineNumberListAndStackDump)
{
    program(kAdd);
    form->action("LineNumbers1")->trigger();
    auto* lines = FindWindow<TLineNumberDlg>(form.get());
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(lines->isVisible());
    QAbstractItemModel* m = lines->Grid()->model();
    ASSERT_GT(m->rowCount(), 5);
    EXPECT_EQ(cell(m, 0, 0), "1");
    EXPECT_EQ(cell(m, 0, 3), "0001");
    lines->CopyClick();
    EXPECT_EQ(board.text().rfind("1\tMain\t", 0), 0u);
    EXPECT_EQ(board.text().substr(board.text().size() - 2), "\r\n");

    // No program: an empty dump.
    form->action("StackDump1")->trigger();
    auto* stack = FindWindow<TStackDumpDlg>(form.get());
    ASSERT_NE(stack, nullptr);
    // Before any debugging run there is no stack, so the count reads 0.
    EXPECT_EQ(stack->CountText(), "Stack Entries Count: 0");

    // It follows the debugger's stops.
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_NE(dbg, nullptr);
    dbg->Session().Breaks().AddAtRow("Main", 4);
    dbg->RunClick();
    EXPECT_EQ(stack->CountText(), "Stack Entries Count: 2");
    EXPECT_EQ(cell(stack->Grid()->model(), 0, 2), "Add");
    EXPECT_EQ(cell(stack->Grid()->model(), 1, 4), "9");
    // Double-clicking the caller's entry moves the main editor to the line that entry lists.
    emit stack->Grid()->doubleClicked(stack->Grid()->model()->index(1, 0));
    EXPECT_EQ(form->docs().SourceEdit->cursorRow(), 9);
    // The debugger keeps its program: no profile while it is open.
    form->action("Profiler1")->trigger();
    // While the debug console is open it keeps the compiled program, so the profiler menu refuses
    // to compile.
    EXPECT_EQ(ui.lastText(), "In debug mode. Close debugger to compile.");
    dbg->close();
    // With the console closed the profiler opens. Reopening the console then makes the profiler's
    // own Run refuse the same way, leaving its list empty.
    form->action("Profiler1")->trigger();
    auto* prof = FindWindow<TProfilerDlg>(form.get());
    ASSERT_NE(prof, nullptr);
    form->action("DebugConsole1")->trigger();
    ui.shown.clear();
    prof->RunClick();
    EXPECT_EQ(ui.lastText(), "In debug mode. Close debugger to compile.");
    EXPECT_EQ(prof->Model()->rowCount(), 0);
    dbg->close();
}

TEST_F(WindowTest, HeapAnalysisAndDebugInfoFiles)
{
    program(kAdd);
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_NE(dbg, nullptr);
    THeapPanel* heap = dbg->HeapPanel();
    ASSERT_NE(heap, nullptr);
    dbg->Session().Breaks().AddAtRow("Main", 4);
    // Stopping at the breakpoint gives a live machine whose memory the heap panel can read.
    dbg->RunClick();

    // The spins are linked and range over the image (beyond 64535 too).
    heap->DecSpin()->setValue(1);
    EXPECT_EQ(heap->HexSpin()->value(), 1);
    EXPECT_GE(heap->DecSpin()->maximum(), dbg->Machine().HeapLow());
    // The new entry's type comes from the checked button in the group, looked up by its id
    // dtInteger.
    heap->TypeGroup()->button(dtInteger)->setChecked(true);
    // EnterNewWatch adds one entry at the spins' current address, 1.
    heap->EnterNewWatch();
    ASSERT_EQ(dbg->Heap().Items.size(), 1u);
    QAbstractItemModel* g = heap->Grid()->model();
    // The columns checked are: 2, the address as $ and eight hex digits; 3, the type name; 5, the
    // value, which must be readable at address 1.
    EXPECT_EQ(cell(g, 0, 2), "$00000001");
    EXPECT_EQ(cell(g, 0, 3), "Integer");
    EXPECT_FALSE(cell(g, 0, 5).isEmpty());
    EXPECT_NE(cell(g, 0, 5), "Inaccessible");
    // Selecting the row, then changing the hex spin moves the entry.
    heap->SelectEntry(0);
    // 0x10 in the hex spin becomes 16 both in the selected entry and in the decimal spin.
    heap->HexSpin()->setValue(0x10);
    EXPECT_EQ(dbg->Heap().Items[0].Address, 16);
    EXPECT_EQ(heap->DecSpin()->value(), 16);
    // The memory pop-up's places set the spins too.
    dbg->ShowMemoryAt(dbg->Machine().HeapLow());
    EXPECT_EQ(heap->DecSpin()->value(), dbg->Machine().HeapLow());
    // Editing the name column writes straight through to the heap item.
    g->setData(g->index(0, 1), "total");
    EXPECT_EQ(dbg->Heap().Items[0].Name, "total");
    // Entries 0 to 28 are added here, which with the first entry makes 30 in all.
    for (int i = 0; i < 29; ++i) dbg->Heap().AddHeapInfo(i, dtChar);
    WatchArray& watches = dbg->WatchContext().Watches; // the IDE's one list
    // The watch list is cleared first, so the saved file holds only the single watch on Total.
    ClearWatches(watches);
    SetWatchItem(dbg->WatchContext(), watches, "Total", "Main", 5);

    // Save and load: the 30th entry survives though 29 rows show.
    const std::string file = (dir / "prog.dbg").string();
    // The queued name is handed to the save dialog, whose options are recorded for the two checks
    // below.
    ui.fileNames.push_back(file);
    dbg->SaveDebugInfoClick();
    EXPECT_EQ(ui.dialogs.back().fileName, (dir / "prog.dbg").string());
    EXPECT_EQ(ui.dialogs.back().filter, "Debug Info Files|*.dbg|Any File|*.*");
    // Answering No to the confirmation keeps all 30 entries. The second call answers Yes and
    // empties the list.
    ui.answers.push_back(MsgAnswer::No);
    heap->ClearAllWatches();
    EXPECT_EQ(ui.lastText(), "About to delete all times?");
    EXPECT_EQ(dbg->Heap().Items.size(), 30u);
    ui.answers.push_back(MsgAnswer::Yes);
    heap->ClearAllWatches();
    EXPECT_TRUE(dbg->Heap().Items.empty());
    // Breakpoints and watches are cleared as well, so everything counted after loading must come
    // from the file.
    dbg->Session().Breaks().ClearBreaks();
    ClearWatches(watches);
    ui.fileNames.push_back(file);
    dbg->LoadDebugInfoClick();
    ASSERT_EQ(watches.size(), 1u);
    EXPECT_EQ(watches[0].VarText, "Total");
    ASSERT_EQ(dbg->Heap().Items.size(), 30u);
    EXPECT_EQ(dbg->Heap().Items[0].Name, "total");
    EXPECT_EQ(g->rowCount(), 29);
    ASSERT_EQ(dbg->Session().Breaks().Count(), 1u);
    // The loaded breakpoint sits at the address the current code map gives for row 4 of Main.
    EXPECT_EQ(dbg->Session().Breaks().Items()[0].PC, form->engine().codeMap().LineNumberToPC("Main", 4, 1));

    // A bad file is shown and changes nothing.
    const std::string bad = write("bad.dbg", "<TOVDebug><HeapArray><HeapInfo><Address><String>5</String>"
                                             "</Address></HeapInfo></HeapArray></TOVDebug>");
    // The Address element holds a String where an Integer is expected. LoadDebugInfo returns
    // false, puts the file's path in front of the message and leaves the 30 entries as they were.
    EXPECT_FALSE(dbg->LoadDebugInfo(bad));
    EXPECT_EQ(ui.lastText(), bad + ": Expected Integer. Found: String");
    EXPECT_EQ(dbg->Heap().Items.size(), 30u);
    ClearWatches(watches);
    dbg->close();
}

TEST_F(WindowTest, SystemResourcesShowTheMachine)
{
    // Row 5 holds the breakpoint. By then the video mode is set, a bitmap is allocated and out.txt
    // is open for writing, and B := B leaves a line to step over.
    program("int B, F;\r\nbegin\r\nSetVid($13);\r\nB:= AllocateBitmap;\r\nF:= FOpen(\"out.txt\", 1);\r\n"
            "B:= B;\r\nend\r\n");
    form->action("DebugConsole1")->trigger();
    auto* dbg = FindWindow<TDebugDlg>(form.get());
    ASSERT_NE(dbg, nullptr);
    dbg->Session().Breaks().AddAtRow("Main", 5);
    dbg->RunClick();
    // The dialog reads the stopped machine: the mode as $ and four hex digits, and the resolution
    // that goes with it.
    dbg->ShowSystemDlg();
    TSystemDlg* sys = dbg->SystemDlg();
    ASSERT_TRUE(sys->isVisible());
    EXPECT_EQ(sys->windowTitle(), "System Resources");
    EXPECT_EQ(sys->Field("Mode"), "$0013");
    EXPECT_EQ(sys->Field("Resolution"), "320 X 200");
    EXPECT_EQ(sys->Field("Heap Start").left(1), "$");
    EXPECT_EQ(sys->ConsoleAttributes()->Field("Pen Mode"), "Copy");
    // The bitmap table has 10 rows here, and the third one is blank.
    QAbstractItemModel* b = sys->BitmapGrid()->model();
    EXPECT_EQ(b->rowCount(), 10);
    EXPECT_EQ(cell(b, 0, 0), "-1");
    EXPECT_EQ(cell(b, 1, 1), "Valid");
    EXPECT_EQ(cell(b, 2, 0), "");
    // The open file, and its details when selected.
    QAbstractItemModel* f = sys->FileGrid()->model();
    // The file table also has ten rows. The open file is row 0, opened with mode 1 and listed as
    // Write.
    EXPECT_EQ(f->rowCount(), 10);
    EXPECT_EQ(cell(f, 0, 1), "out.txt");
    EXPECT_EQ(cell(f, 0, 3), "Write");
    // Selecting a file's row fills in its details: the canonical full path, its attributes and a
    // write date ending in M.
    sys->FileGrid()->selectRow(0);
    EXPECT_EQ(sys->Field("Full Path").toStdString(), fs::canonical(dir / "out.txt").string());
    EXPECT_EQ(sys->Field("Attributes"), "Normal");
    EXPECT_TRUE(sys->Field("Write Date").endsWith("M"));
    // Selecting an empty row clears the details.
    sys->FileGrid()->selectRow(3);
    EXPECT_EQ(sys->Field("Write Date"), "");
    // Steps update it.
    dbg->StepOverClick();
    // A step refreshes the open dialog, and the mode it shows is unchanged.
    EXPECT_EQ(sys->Field("Mode"), "$0013");

    // "Show As Bitmap Handle": the bitmap whose handle the watch's B holds.
    WatchArray& watches = dbg->WatchContext().Watches; // the IDE's one list
    ClearWatches(watches);
    // The program declares no variable called Nothing, so Show As Bitmap on that row opens no
    // window. B holds the allocated handle, so its window is titled B: 0 and shows a valid bitmap.
    SetWatchItem(dbg->WatchContext(), watches, "Nothing", "Main", 6);
    SetWatchItem(dbg->WatchContext(), watches, "B", "Main", 6);
    // Refresh evaluates both watches against the stopped program before any row is selected.
    dbg->WatchPanel()->Refresh();
    dbg->WatchPanel()->Select(0);
    dbg->WatchPanel()->ShowAsBitmap();
    EXPECT_EQ(FindWindow<TBitmapDlg>(dbg), nullptr);
    dbg->WatchPanel()->Select(1);
    dbg->WatchPanel()->ShowAsBitmap();
    TBitmapDlg* bmp = dbg->BitmapDlg();
    ASSERT_TRUE(bmp->isVisible());
    EXPECT_EQ(bmp->windowTitle(), "B: 0");
    EXPECT_EQ(bmp->View().Status, bmValid);
    EXPECT_NE(bmp->SizeText(), "?");
    ClearWatches(watches);
    dbg->close();
}

} // namespace atov::ide::testing
