// Takes the README's screenshots of the inspection windows under Xvfb: the
// Profiler after a run of examples/procedures.tov (sorted by "Time"), the
// Stack Dump and the heap-analysis tab inside Hanoi, and System Resources
// (Console and Bitmaps pages)
// with examples/images.tov stopped on its last line.
//   inspect_screenshots SOURCE_DIR OUT_DIR
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/HeapPanel.h"
#include "debugger/qt/InspectWindows.h"
#include "debugger/qt/ProfilerWindow.h"
#include "debugger/qt/SystemDialog.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

namespace {

// Waits 400 ms, then drains pending events so the windows have painted before the whole screen is
// captured to out/name. The result is ImportScreen's success flag.
bool shot(const fs::path& out, const char* name)
{
    QTest::qWait(400);
    QApplication::processEvents();
    return ImportScreen((out / name).string());
}

} // namespace

int main(int argc, char** argv)
{
    // Too few arguments ends the program with 64 before any window is made.
    if (argc < 3) {
        std::fprintf(stderr, "usage: inspect_screenshots SOURCE_DIR OUT_DIR\n");
        return 64;
    }
    // Both paths are made absolute before any file is opened, so the later joins do not depend on
    // the current folder.
    fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    ScratchSettings settings("atov_inspect_shot_");
    QApplication app(argc, argv);
    IdeServices services;
    bool ok = true;
    {
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "procedures.tov").string()});
        form.setGeometry(0, 0, 1200, 720);
        form.show();
        QTest::qWait(300);
        form.firstActivation();

        // The Profiler after a run, the largest times first.
        form.action("Profiler1")->trigger();
        QTest::qWait(300);
        auto* prof = FindWindow<TProfilerDlg>(&form);
        // A missing window ends the program at once with 1, and the remaining pictures are not
        // taken.
        if (!prof) return 1;
        prof->setGeometry(640, 60, 520, 560);
        prof->RunClick();
        // Emits the header's click signal for the Time column, as a user's click would, so the
        // list is sorted by that column before the shot.
        prof->List()->horizontalHeader()->sectionClicked(pcTime);
        std::printf("profiler: %d rows\n", prof->Model()->rowCount());
        // shot is called before ok is tested, so a failed picture still lets every later one be
        // taken.
        ok = shot(out, "profiler.png") && ok;
        prof->hide();

        // The stack dump inside Hanoi.
        form.docs().SourceEdit->setCursor(0, 0);
        form.action("DebugConsole1")->trigger();
        QTest::qWait(300);
        auto* dbg = FindWindow<TDebugDlg>(&form);
        if (!dbg) return 1;
        dbg->setGeometry(20, 10, 1000, 680);
        dbg->Session().Breaks().AddAtRow("Main", 14);
        dbg->RunClick();
        // The second Run goes on past the breakpoint's first stop, so the dump is taken at a later
        // stop.
        dbg->RunClick();
        form.action("StackDump1")->trigger();
        auto* stack = FindWindow<TStackDumpDlg>(&form);
        if (!stack) return 1;
        stack->setGeometry(660, 380, 500, 300);
        stack->raise();
        std::printf("stack: %s\n", stack->CountText().toStdString().c_str());
        ok = shot(out, "stack-dump.png") && ok;
        stack->hide();

        // The heap-analysis tab with a few cells.
        dbg->SetShowI2L(true);
        dbg->setGeometry(20, 10, 1000, 900);
        const std::int32_t global = dbg->Machine().HeapLow();
        // Four cells are added by hand: the heap's low address read as integer and as real, plus
        // two fixed addresses. The first two are named so their rows carry labels.
        dbg->Heap().AddHeapInfo(global, dtInteger);
        dbg->Heap().Items.back().Name = "globals";
        dbg->Heap().AddHeapInfo(1, dtInteger);
        dbg->Heap().Items.back().Name = "first code";
        dbg->Heap().AddHeapInfo(global, dtReal);
        dbg->Heap().AddHeapInfo(0x7FFFFF00, dtChar);
        // The panel's grandparent is the tab widget holding it. If that cast fails, the tab is
        // left as it was.
        if (auto* tabs = qobject_cast<QTabWidget*>(dbg->HeapPanel()->parentWidget()->parentWidget()))
            tabs->setCurrentWidget(dbg->HeapPanel());
        dbg->HeapPanel()->ShowHeapData();
        ok = shot(out, "heap-analysis.png") && ok;
        dbg->SetShowI2L(false);
        dbg->close();
        QTest::qWait(200);

        // System Resources on images.tov stopped on its last line.
        form.docs().OpenMainSource((src / "examples" / "images.tov").string());
        QTest::qWait(200);
        form.docs().SourceEdit->setCursor(0, 0);
        form.action("DebugConsole1")->trigger();
        QTest::qWait(300);
        // Breakpoints from the earlier program's session are cleared, so only row 13 of the new
        // main file stops the run.
        dbg->Session().Breaks().ClearBreaks();
        dbg->Session().Breaks().AddAtRow("Main", 13);
        dbg->RunClick();
        dbg->ShowSystemDlg();
        TSystemDlg* sys = dbg->SystemDlg();
        sys->setGeometry(200, 80, 820, 560);
        sys->raise();
        std::printf("system: mode %s, heap %s\n", sys->Field("Mode").toStdString().c_str(),
                    sys->Field("Heap Pointer").toStdString().c_str());
        ok = shot(out, "system-resources.png") && ok;
        // Page 1 is the Bitmaps page; row 1 is selected so that page shows a chosen bitmap.
        sys->Pages()->setCurrentIndex(1);
        sys->BitmapGrid()->selectRow(1);
        ok = shot(out, "system-bitmaps.png") && ok;
        sys->hide();
        dbg->close();
        form.close();
        form.shutdown();
    }
    // 0 only if every shot succeeded, otherwise 1.
    return ok ? 0 : 1;
}
