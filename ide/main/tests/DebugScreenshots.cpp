// Takes the README's screenshots of the I2L/Disassembly window and the Debug
// Console under Xvfb: examples/procedures.tov disassembled with its source
// lines, then stopped at a breakpoint with "Show I2L" ticked.
//   debug_screenshots SOURCE_DIR OUT_DIR
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: debug_screenshots SOURCE_DIR OUT_DIR\n");
        return 64;
    }
    // Both paths are made absolute at once, against the working directory at start.
    fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    ScratchSettings settings("atov_disasm_shot_");
    QApplication app(argc, argv);
    IdeServices services;
    // rc starts at failure, becomes 0 only when the disassembly picture is written, and any
    // failure with the Debug Console sets it back to 1.
    int rc = 1;
    {
        // The form lives in this block so it is destroyed before main returns.
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "procedures.tov").string()});
        form.setGeometry(0, 0, 1200, 720);
        form.show();
        // The wait lets the window paint and process pending events before firstActivation runs.
        QTest::qWait(300);
        form.firstActivation();
        form.action("Disassembly1")->trigger();
        if (auto* dlg = FindWindow<TI2LDisasmDlg>(&form)) {
            dlg->setGeometry(120, 60, 900, 620);
            dlg->SourceBox()->setChecked(true);
            dlg->OnDisassemble();
            QTest::qWait(300);
            const QString text = dlg->DisassemblyPage()->toPlainText();
            // Only the listing up to the first line end after character 400 is printed; when there
            // is none, left(-1) gives the whole text.
            std::printf("%s\n", text.left(text.indexOf('\n', 400)).toStdString().c_str());
            QApplication::processEvents();
            // ImportScreen captures the screen into the named file.
            rc = ImportScreen((out / "disassembly.png").string()) ? 0 : 1;
            dlg->close();
        }
        // The Debug Console stopped at a breakpoint in Hanoi, "Show I2L" ticked.
        form.docs().SourceEdit->setCursor(0, 0);
        form.action("DebugConsole1")->trigger();
        QTest::qWait(300);
        if (auto* dbg = FindWindow<TDebugDlg>(&form)) {
            dbg->setGeometry(60, 10, 1100, 700);
            // A breakpoint goes on row 14 of Main before Run is clicked twice.
            dbg->Session().Breaks().AddAtRow("Main", 14);
            dbg->RunClick();
            dbg->RunClick();
            dbg->SetShowI2L(true);
            // The geometry is set again after Show I2L is ticked, so the capture has the intended
            // size.
            dbg->setGeometry(60, 10, 1100, 700);
            QTest::qWait(400);
            std::printf("debugger: %s %s\n", dbg->StateText().toStdString().c_str(),
                        dbg->StatusText().toStdString().c_str());
            QApplication::processEvents();
            const bool ok = ImportScreen((out / "debug-console.png").string());
            if (!ok) rc = 1;
            dbg->close();
        } else {
            rc = 1;
        }
        form.close();
        // shutdown follows close, still inside the block that owns the form.
        form.shutdown();
    }
    return rc;
}
