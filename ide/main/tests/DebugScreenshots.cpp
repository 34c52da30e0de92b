// Takes the README's screenshots of the I2L/Disassembly window and the Debug
// Console under Xvfb: examples/procedures.tov disassembled with its source
// lines, then stopped at a breakpoint with "Show I2L" ticked.
//   debug_screenshots SOURCE_DIR OUT_DIR
#include "compiler/qt/CompilerWindows.h"
#include "debugger/qt/DebugConsole.h"
#include "ide/editor/qt/ScrollEditor.h"
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/QtPump.h"
#include "platform/qt/QtUiServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: debug_screenshots SOURCE_DIR OUT_DIR\n");
        return 64;
    }
    fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    fs::path cfg = fs::temp_directory_path() / ("atov_disasm_shot_" + std::to_string(::getpid()));
    fs::create_directories(cfg);
    ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    QApplication app(argc, argv);
    QtPump pump;
    setCurrentPump(&pump);
    QtUiServices ui;
    setUiServices(&ui);
    int rc = 1;
    {
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "procedures.tov").string()});
        form.setGeometry(0, 0, 1200, 720);
        form.show();
        QTest::qWait(300);
        form.firstActivation();
        form.action("Disassembly1")->trigger();
        if (auto* dlg = FindWindow<TI2LDisasmDlg>(&form)) {
            dlg->setGeometry(120, 60, 900, 620);
            dlg->SourceBox()->setChecked(true);
            dlg->OnDisassemble();
            QTest::qWait(300);
            const QString text = dlg->DisassemblyPage()->toPlainText();
            std::printf("%s\n", text.left(text.indexOf('\n', 400)).toStdString().c_str());
            QApplication::processEvents();
            const std::string file = (out / "disassembly.png").string();
            rc = QProcess::execute("import", {"-window", "root", QString::fromStdString(file)}) == 0 ? 0 : 1;
            std::printf("%s: %s\n", file.c_str(), rc == 0 ? "written" : "FAILED");
            dlg->close();
        }
        // The Debug Console stopped at a breakpoint in Hanoi, "Show I2L" ticked.
        form.SourceEdit->setCursor(0, 0);
        form.action("DebugConsole1")->trigger();
        QTest::qWait(300);
        if (auto* dbg = FindWindow<TDebugDlg>(&form)) {
            dbg->setGeometry(60, 10, 1100, 700);
            dbg->Session().Breaks().AddAtRow("Main", 14);
            dbg->RunClick();
            dbg->RunClick();
            dbg->SetShowI2L(true);
            dbg->setGeometry(60, 10, 1100, 700);
            QTest::qWait(400);
            std::printf("debugger: %s %s\n", dbg->StateText().toStdString().c_str(),
                        dbg->StatusText().toStdString().c_str());
            QApplication::processEvents();
            const std::string file = (out / "debug-console.png").string();
            const bool ok = QProcess::execute("import", {"-window", "root", QString::fromStdString(file)}) == 0;
            std::printf("%s: %s\n", file.c_str(), ok ? "written" : "FAILED");
            if (!ok) rc = 1;
            dbg->close();
        } else {
            rc = 1;
        }
        form.close();
        form.shutdown();
    }
    setUiServices(nullptr);
    setCurrentPump(nullptr);
    fs::remove_all(cfg);
    return rc;
}
