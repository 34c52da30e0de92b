// Takes the README's screenshots of the IDE under Xvfb: the IDE page with
// examples/hello.tov, then the Console page after F9 ran it (and after
// examples/graphics.tov ran), the tabs and a hint, the VGA palette. Each picture is
// taken of the whole X screen with ImageMagick's `import -window root`.
//   ide_screenshots SOURCE_DIR OUT_DIR
#include "ide/main/qt/MainWindow.h"
#include "ide/main/qt/HelpService.h"
#include "ide/main/qt/VgaPalDialog.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

// The whole screen, or only `area` of it.
static bool snap(const std::string& out, QRect area = {})
{
    QApplication::processEvents();
    QTest::qWait(300);
    return ImportScreen(out, area);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ide_screenshots SOURCE_DIR OUT_DIR\n");
        return 64;
    }
    // Absolute: opening the main file changes the current folder.
    fs::path src = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
    ScratchSettings settings("atov_shots_");
    QApplication app(argc, argv);
    IdeServices services;
    int rc = 0;
    {
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "hello.tov").string()});
        form.setGeometry(0, 0, 1200, 720);
        form.show();
        QTest::qWait(500);
        form.firstActivation();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QTest::qWait(200);
        std::string caption = form.windowTitle().toStdString();
        std::printf("caption: %s\n", caption.c_str());
        if (caption != "A-TOV32 - hello.tov")
            rc = 1;
        if (!snap((out / "ide-page.png").string()))
            rc = 1;
        // F9 is Compile/Run; the program's output stays on the Console page.
        QWidget* focus = QApplication::focusWidget();
        std::printf("focus: %s\n", focus ? focus->metaObject()->className() : "none");
        QTest::keyClick(focus ? focus : &form, Qt::Key_F9);
        QTest::qWait(300);
        std::string screen = form.console().text();
        std::printf("console: %s\n", screen.substr(0, screen.find('\r')).c_str());
        if (screen.find("Hello, world!") == std::string::npos)
            rc = 1;
        if (!snap((out / "console-page.png").string()))
            rc = 1;
        // The IDE page with two auxiliary tabs and an editor hint.
        form.docs().FindOrCreateEditor((src / "examples" / "mathlib.tov").string());
        form.docs().FindOrCreateEditor((src / "examples" / "strings.tov").string());
        form.IDEPageControl->setCurrentWidget(form.IDEPage);
        form.docs().EditorPageControl->setCurrentWidget(form.docs().MainPage);
        QTest::qWait(200);
        QWidget* view = form.docs().SourceEdit->textView();
        int row = 0, col = 0;
        QPoint at;
        for (int y = 2; y < view->height() && at.isNull(); y += 2)
            for (int x = 2; x < 120; x += 4)
                if (form.docs().SourceEdit->bufferPosAt(x, y, row, col) && row == 2 && col == 1) {
                    at = QPoint(x, y);
                    break;
                }
        std::string hint = form.services().EditorHint(form.docs().SourceEdit, 2, 1, view->mapToGlobal(at));
        std::printf("hint: %s\n", hint.c_str());
        if (hint.empty() || !snap((out / "editor-tabs-hint.png").string()))
            rc = 1;
        // Tools > "VGA Modes/Palettes...": both pages, mode 19's palette with RGB values.
        form.help().hideHint();
        form.action("VGAModes1")->trigger();
        auto* pal = dynamic_cast<TVGAPalDlg*>(form.findChild<QDialog*>("VGAPalDlg"));
        if (!pal) {
            rc = 1;
        } else {
            pal->move(40, 40);
            QTest::qWait(200);
            const QRect area = pal->frameGeometry();
            if (!snap((out / "vga-modes.png").string(), area))
                rc = 1;
            pal->ShowModeRow(pal->model().RowOfMode(19));
            pal->ShowRGBChk->setChecked(true);
            if (!snap((out / "vga-palette.png").string(), area))
                rc = 1;
            pal->close();
        }
        // examples/graphics.tov on the Console page.
        if (!form.docs().OpenMainSource((src / "examples" / "graphics.tov").string())) {
            rc = 1;
        } else {
            form.build().RunBtnClick();
            QTest::qWait(300);
            if (!snap((out / "console-graphics.png").string()))
                rc = 1;
        }
        form.close();
        form.shutdown();
    }
    return rc;
}
