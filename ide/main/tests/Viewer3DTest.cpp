// The IDE runs examples/scene3d.tov under a virtual X server: the 3D viewer
// appears over the console, its picture follows the console's zoom, a left
// drag of 40 pixels turns the scene by 40 degrees, once turned the right and
// middle buttons still move it along the screen, and Copy Image and the
// console image hold the viewer. With an output folder it also takes the
// README's screenshot.
//   viewer3d_test SOURCE_DIR [OUT_DIR]
#include "ide/main/qt/MainWindow.h"
#include "scene3d/intrinsics/Intrinsics3D.h"
#include "scene3d/qt/GLViewerWidget.h"
#include "ide/main/tests/ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace atov;
using namespace atov::ide;

namespace {

void Drag(QWidget* w, Qt::MouseButton button, QPoint a, QPoint b)
{
    QTest::mousePress(w, button, {}, a);
    QMouseEvent move(QEvent::MouseMove, QPointF(b), w->mapToGlobal(QPointF(b)), Qt::NoButton, button, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QTest::mouseRelease(w, button, {}, b);
    QTest::qWait(100);
}

bool Near(QRgb a, QRgb b, int tol = 8)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// Share of a grid of points on the scene (not the back colour) of the
// unzoomed picture that look the same at twice the size.
double SameAtTwice(const QImage& one, const QImage& two, QRgb back)
{
    int same = 0, all = 0;
    for (int y = 4; y < one.height() - 4; y += 8)
        for (int x = 4; x < one.width() - 4; x += 8) {
            if (Near(one.pixel(x, y), back))
                continue;
            ++all;
            same += Near(one.pixel(x, y), two.pixel(2 * x, 2 * y), 24) ? 1 : 0;
        }
    return all ? static_cast<double>(same) / all : 0;
}

} // namespace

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
            const double before = scene3d::ConsoleViewer(form.engine().machine()).BaseFrame.GetYaw();
            const QPoint a(100, 100), b(140, 100);
            QTest::mousePress(viewer, Qt::LeftButton, {}, a);
            QMouseEvent move(QEvent::MouseMove, QPointF(b), viewer->mapToGlobal(QPointF(b)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewer, &move);
            QTest::mouseRelease(viewer, Qt::LeftButton, {}, b);
            QTest::qWait(200);
            const double yaw = scene3d::ConsoleViewer(form.engine().machine()).BaseFrame.GetYaw() - before;
            std::printf("yaw after a 40 pixel drag: %.6f\n", yaw);
            if (std::abs(yaw - 40) > 1e-9)
                rc = 1;
            if (viewer->ContextFailed())
                rc = 1;

            // Turned by 90 degrees in all, the middle button moves the scene
            // nearer and the right button sideways, along the screen.
            scene3d::TGLBaseFrame& base = scene3d::ConsoleViewer(form.engine().machine()).BaseFrame;
            Drag(viewer, Qt::LeftButton, {100, 100}, {150, 100});
            const scene3d::T3DVector p0 = base.Position;
            Drag(viewer, Qt::MiddleButton, {100, 100}, {100, 80});
            const scene3d::T3DVector p1 = base.Position;
            Drag(viewer, Qt::RightButton, {100, 100}, {130, 100});
            const scene3d::T3DVector p2 = base.Position;
            std::printf("yaw %.3f; middle drag up moved by %.3f,%.3f,%.3f; right drag by %.3f,%.3f,%.3f\n",
                        base.GetYaw() - before, p1.X - p0.X, p1.Y - p0.Y, p1.Z - p0.Z, p2.X - p1.X, p2.Y - p1.Y,
                        p2.Z - p1.Z);
            if (std::abs(p1.X - p0.X) > 1e-9 || std::abs(p1.Y - p0.Y) > 1e-9 || !(p1.Z - p0.Z > 0.01) ||
                !(p2.X - p1.X > 0.01) || std::abs(p2.Y - p1.Y) > 1e-9 || std::abs(p2.Z - p1.Z) > 1e-9)
                rc = 1;

            // The console image and Copy Image hold the viewer: its back colour
            // RGB(16, 32, 64) near its top-left corner (console pixel 50, 50).
            const QRgb back = qRgb(0x10, 0x20, 0x40);
            const PixelBuffer shot = form.console().screenShot();
            auto* copy = form.findChild<QAction*>("CopyImage1");
            if (copy)
                copy->trigger();
            const QImage clip = QGuiApplication::clipboard()->image();
            std::printf("console image at 50,50: %06x; copied image: %dx%d\n", shot.pixel(50, 50) & 0xFFFFFFu,
                        clip.width(), clip.height());
            if (!Near(shot.pixel(50, 50), back) || !copy || clip.isNull() || !Near(clip.pixel(50, 50), back))
                rc = 1;

            // The picture scales with the console.
            const QImage one = viewer->grabFramebuffer();
            form.console().setScale(2);
            QTest::qWait(400);
            const QImage two = viewer->grabFramebuffer();
            const double same = SameAtTwice(one, two, back);
            std::printf("zoom 2: viewer %dx%d, %.0f%% of the picture alike\n", two.width(), two.height(), same * 100);
            if (two.width() != 2 * one.width() || same < 0.8)
                rc = 1;
            // Zoomed, the console image still shows the viewer at its place.
            if (!Near(form.console().screenShot().pixel(50, 50), back))
                rc = 1;
            form.console().setScale(1);
            QTest::qWait(200);
        }
        form.close();
        form.shutdown();
    }
    return rc;
}
