// The IDE runs examples/scene3d.tov under a virtual X server: the 3D viewer
// appears over the console and a left drag of 40 pixels turns the scene by 40
// degrees. With an output folder it also takes the README's screenshot.
//   viewer3d_test SOURCE_DIR [OUT_DIR]
#include "ide/main/qt/MainWindow.h"
#include "scene3d/intrinsics/Intrinsics3D.h"
#include "scene3d/qt/GLViewerWidget.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer3d_test SOURCE_DIR [OUT_DIR]\n");
        return 64;
    }
    // Absolute: opening the main file changes the current folder.
    const fs::path src = fs::absolute(argv[1]);
    const fs::path outDir = argc > 2 ? fs::absolute(argv[2]) : fs::path();
    ScratchSettings settings("atov_3d_");
    QSurfaceFormat::setDefaultFormat(scene3d::GLViewerWidget::ViewerSurfaceFormat());
    QApplication app(argc, argv);
    IdeServices services;
    int rc = 0;
    {
        TForm1 form(createIdeEngine(), createConsoleHost(), {(src / "examples" / "scene3d.tov").string()});
        form.setGeometry(0, 0, 1000, 720);
        form.show();
        QTest::qWait(400);
        form.firstActivation();
        form.activateWindow();
        QApplication::setActiveWindow(&form);
        QTest::qWait(200);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &form, Qt::Key_F9);
        QTest::qWait(800);
        if (argc > 2) {
            QTest::qWait(300);
            const std::string out = (outDir / "viewer-3d.png").string();
            if (QProcess::execute("import", {"-window", "root", QString::fromStdString(out)}) != 0)
                rc = 1;
        }
        auto* viewer = form.findChild<scene3d::GLViewerWidget*>();
        if (!viewer || !viewer->isVisible()) {
            std::printf("no 3D viewer on the console\n");
            rc = 1;
        } else {
            std::printf("viewer: %dx%d at %d,%d\n", viewer->width(), viewer->height(), viewer->x(), viewer->y());
            const double before = scene3d::ConsoleViewer().BaseFrame.GetYaw();
            const QPoint a(100, 100), b(140, 100);
            QTest::mousePress(viewer, Qt::LeftButton, {}, a);
            QMouseEvent move(QEvent::MouseMove, QPointF(b), viewer->mapToGlobal(QPointF(b)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &move);
            QTest::mouseRelease(viewer, Qt::LeftButton, {}, b);
            QTest::qWait(200);
            const double yaw = scene3d::ConsoleViewer().BaseFrame.GetYaw() - before;
            std::printf("yaw after a 40 pixel drag: %.6f\n", yaw);
            if (std::abs(yaw - 40) > 1e-9)
                rc = 1;
            if (viewer->ContextFailed())
                rc = 1;
        }
        form.close();
        form.shutdown();
    }
    return rc;
}
