/*
 * Draws the machine's viewer in a Qt OpenGL widget and feeds its mouse input to the viewer's
 * steering. Built GL objects live in a GLResources object: initializeGL treats every new context
 * as loss of them, and ReleaseAll runs with the context current, either when Qt signals the
 * context is going or from the destructor. A context failure, or the forced one, sets failed_,
 * shows one message box per widget and makes paintGL and MakeCurrent return early.
 */
#include "scene3d/qt/GLViewerWidget.h"

#include "platform/UiServices.h"
#include "scene3d/gl/DriverPin.h"
#include "scene3d/gl/GLRenderer.h"

#include <QMouseEvent>
#include <QOpenGLContext>

namespace atov::scene3d {

namespace {
// One flag for the whole program, so forcing failure affects every viewer widget.
bool gForceFailure = false;
}

QSurfaceFormat GLViewerWidget::ViewerSurfaceFormat()
{
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setVersion(2, 1);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setSamples(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return f;
}

void GLViewerWidget::ForceContextFailure(bool on) { gForceFailure = on; }

GLViewerWidget::GLViewerWidget(TGLViewer& viewer, QWidget* parent)
    : QOpenGLWidget(parent), viewer_(viewer), resources_(std::make_unique<GLResources>())
{
    setFormat(ViewerSurfaceFormat());
    // Without tracking, move events arrive only while a button is held.
    setMouseTracking(false);
}

GLViewerWidget::~GLViewerWidget()
{
    // The base class destroys the context after this object's members are gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    // The signal is cut first so Qt cannot call ContextGoing again on an object being torn down;
    // then resources are released directly.
    ContextGoing();
}

void GLViewerWidget::ContextGoing()
{
    // No context or a failed one means there is nothing current to release into.
    if (!context() || failed_)
        return;
    makeCurrent();
    resources_->ReleaseAll();
    doneCurrent();
}

void GLViewerWidget::ReportFailure()
{
    failed_ = true;
    // reported_ keeps it to one message box per widget, though failed_ is set each time.
    if (reported_)
        return;
    reported_ = true;
    uiServices().messageBox("SetPixelFormat failed.", "Error", MsgKind::Error, MsgButtons::Ok);
}

bool GLViewerWidget::MakeCurrent()
{
    if (failed_ || !context() || !context()->isValid())
        return false;
    makeCurrent();
    return true;
}

void GLViewerWidget::initializeGL()
{
    // A new context (first show, or the widget moved to another window): what
    // the old one built is gone with it.
    resources_->ContextLost();
    if (gForceFailure || !context() || !context()->isValid()) {
        ReportFailure();
        return;
    }
    // A valid new context clears an earlier failure.
    failed_ = false;
    PinGLDrivers();
    // UniqueConnection keeps a repeated initializeGL on the same context from connecting twice.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLViewerWidget::ContextGoing,
            Qt::UniqueConnection);
}

void GLViewerWidget::resizeGL(int, int) {}

void GLViewerWidget::paintGL()
{
    if (failed_ || gForceFailure) {
        ReportFailure();
        return;
    }
    const double dpr = devicePixelRatioF();
    // Pixel size is rounded, e.g. width 801 at ratio 1.25 gives 1001.25 + 0.5, so 1001; logical
    // size follows.
    RenderAll(viewer_, *resources_,
              {static_cast<int>(width() * dpr + 0.5), static_cast<int>(height() * dpr + 0.5), width(), height()});
}

unsigned SteeringShift(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    // Each held button and modifier adds its bit, e.g. left with Shift gives ssLeft|ssShift.
    unsigned s = 0;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

void GLViewerWidget::mousePressEvent(QMouseEvent* e)
{
    // The console hears every press, whether or not steering is on.
    if (OnMouse)
        OnMouse(e);
    // Steering starts only when one of the three buttons is down.
    if (!Steering() || !(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
        return;
    const QPoint p = e->position().toPoint();
    viewer_.MouseDown(p.x(), p.y());
}

void GLViewerWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e);
    if (!Steering())
        return;
    const QPoint p = e->position().toPoint();
    viewer_.MouseMove(SteeringShift(e->buttons(), e->modifiers()), p.x(), p.y());
    if (OnSteered)
        OnSteered();
}

void GLViewerWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (OnMouse)
        OnMouse(e);
    // Release ends the drag the viewer started in MouseDown.
    if (Steering())
        viewer_.MouseUp();
}

} // namespace atov::scene3d
