// Takes the README's screenshot of the Debug Console with watches and the
// Variables tab under Xvfb: examples/arrays.tov stopped near its end.
//   watch_screenshots SOURCE_DIR OUT_DIR
#include "compiler/qt/CompilerWindows.h"
#include "debugger/Watches.h"
#include "debugger/qt/DebugConsole.h"
#include "debugger/qt/WatchViews.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

int main(int argc, char** argv)
{
    // Both directories are required. Exit status 64 is the conventional code for a command-line
    // usage error.
    if (argc < 3) {
        std::fprintf(stderr, "usage: watch_screenshots SOURCE_DIR OUT_DIR\n");
        return 64;
    }
    fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    ScratchSettings settings("atov_watch_shot_");
    QApplication app(argc, argv);
    IdeServices services;
    // Stays 1 if the Debug Console window is not found or the capture fails; only a successful
    // ImportScreen makes it 0.
    int rc = 1;
    {
        // The form lives in an inner block, so it is destroyed before the IDE services, the
        // scratch settings and the QApplication declared above it.
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "arrays.tov").string()});
        form.setGeometry(0, 0, 1200, 720);
        form.show();
        QTest::qWait(300);
        form.firstActivation();
        form.docs().SourceEdit->setCursor(0, 0);
        form.action("DebugConsole1")->trigger();
        QTest::qWait(300);
        if (auto* dbg = FindWindow<TDebugDlg>(&form)) {
            dbg->setGeometry(20, 10, 1240, 1000);
            // Breakpoint at row 40 of Main. RunClick runs to it, so the watches added below are
            // evaluated at that stop.
            dbg->Session().Breaks().AddAtRow("Main", 40);
            dbg->RunClick();
            WatchArray& w = dbg->WatchContext().Watches;
            const int line = dbg->Session().SourceInfo.Line + 1;
            for (const char* t : {"Total", "Squares(I-1)", "Grid", "Word", "Weights(3)", "P", "Path(2).Y", "S.Area", "Total"})
                SetWatchItem(dbg->WatchContext(), w, t, "Main", line);
            std::string error;
            // The indices follow the list above: w[2] is Grid, w[4] is Weights(3) and w[8] is the
            // second Total. Rejected format words land in error, which is not checked.
            ApplyFormatWords(w[2], {"dims=3,4"}, error);
            ApplyFormatWords(w[4], {"real", "engineering", "digits=3"}, error);
            ApplyFormatWords(w[8], {"hex"}, error);
            dbg->SetShowI2L(true);
            dbg->setGeometry(20, 10, 1240, 1000);
            // Switches every tab widget in the console that has a tab titled Variables to that
            // tab.
            for (QTabWidget* tabs : dbg->findChildren<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i)
                    if (tabs->tabText(i) == "Variables") tabs->setCurrentIndex(i);
            dbg->WatchTabs()->setCurrentWidget(dbg->WatchPanel());
            dbg->WatchPanel()->Refresh();
            dbg->WatchPanel()->Select(2);
            dbg->WatchPanel()->Grid()->setColumnWidth(1, 110);
            // The band heights are applied only when the console has a splitter.
            if (auto* split = dbg->Bands()) split->setSizes({430, 230, 300});
            dbg->ShowExecutionPoint();
            QTest::qWait(400);
            // The debugger state, status line and watch values are printed next to the saved
            // image.
            std::printf("debugger: %s %s\n", dbg->StateText().toStdString().c_str(), dbg->StatusText().toStdString().c_str());
            std::printf("%s", CopyValuesText(dbg->WatchContext(), w).c_str());
            // Handles pending paint events so the grab sees the final layout.
            QApplication::processEvents();
            rc = ImportScreen((out / "debug-watches.png").string()) ? 0 : 1;
            dbg->close();
        }
        form.close();
        form.shutdown();
    }
    return rc;
}
