// The viewer widget on a real (virtual) X display.
#include "GoldenCompare.h"
#include "platform/UiServices.h"
#include "scene3d/qt/GLViewerWidget.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace atov;
using namespace atov::scene3d;
using namespace atov::scene3d::golden;

namespace {
// Converting to ARGB32 gives four bytes per pixel. Rows are copied one at a time because a QImage
// scanline may be longer than width * 4.
PixelBuffer FromImage(const QImage& in)
{
    const QImage img = in.convertToFormat(QImage::Format_ARGB32);
    PixelBuffer p(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(p.row(y), img.constScanLine(y), static_cast<std::size_t>(img.width()) * 4);
    return p;
}

void TriangleScene(TGLViewer& v)
{
    v.FScreenColor = 0xFF0000;
    v.BaseFrame.MeshList.Add()->AddTriangle({{0, 0, 0}, {1, 0, 0}, {0, 0.5, 0}}, 0x0000FF);
}
} // namespace

TEST(GLViewerWidget, DrawsLikeTheHeadlessHost)
{
    TGLViewer viewer;
    TriangleScene(viewer);
    GLViewerWidget w(viewer);
    w.resize(200, 100);
    w.show();
    // Waiting for exposure lets the first paint happen before the context state is checked and the
    // framebuffer is grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_FALSE(w.ContextFailed());
    const QImage shot = w.grabFramebuffer();
    ASSERT_EQ(shot.width(), 200);
    // CompareWithGolden returns an empty string when the image matches the stored "triangle"
    // image.
    EXPECT_EQ(CompareWithGolden(FromImage(shot), SCENE3D_GOLDEN_DIR, "triangle"), "");
}

TEST(GLViewerWidget, MouseSteersTheBaseFrame)
{
    TGLViewer viewer;
    TriangleScene(viewer);
    GLViewerWidget w(viewer);
    w.resize(200, 100);
    w.SetMouseSteering(true);
    int steered = 0;
    w.OnSteered = [&] { ++steered; };
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(50, 50));
    // The move event is built by hand so that it reports the left button as held, which makes it
    // part of a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 50), w.mapToGlobal(QPointF(90, 50)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(90, 50));
    // The drag runs from x 50 to x 90, so 40 pixels of horizontal movement give a yaw of 40.
    EXPECT_NEAR(viewer.BaseFrame.GetYaw(), 40, 1e-9);
    // OnSteered fires once for the whole press, move and release sequence.
    EXPECT_EQ(steered, 1);
}

TEST(GLViewerWidget, FailedContextShowsTheMessageOnce)
{
    FakeUiServices ui;
    setUiServices(&ui);
    // The failure is forced before the widget exists and is switched off again before the checks
    // below, so later tests get a working context.
    GLViewerWidget::ForceContextFailure(true);
    TGLViewer viewer;
    TriangleScene(viewer);
    {
        GLViewerWidget w(viewer);
        w.resize(200, 100);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The extra update and repaint produce more paint attempts, yet the message must still be
        // shown only once.
        w.update();
        QTest::qWait(50);
        w.repaint();
        QTest::qWait(50);
        EXPECT_TRUE(w.ContextFailed());
        EXPECT_FALSE(w.MakeCurrent());
    }
    GLViewerWidget::ForceContextFailure(false);
    setUiServices(nullptr);
    // The count is taken after the widget is destroyed, so destruction must not show the message
    // again either.
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "SetPixelFormat failed.");
    EXPECT_EQ(ui.shown[0].caption, "Error");
    // The model still works.
    TTriangleIntersect hit;
    // Picking runs on the viewer model alone; with no widget left, the pixel size is given
    // directly.
    viewer.SetPixelSize(200, 100);
    EXPECT_TRUE(viewer.FindNearestTriangle(120, 40, hit));
}

int main(int argc, char** argv)
{
    // The default surface format is set before QApplication is created, so every widget's context
    // is made with it.
    QSurfaceFormat::setDefaultFormat(GLViewerWidget::ViewerSurfaceFormat());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
