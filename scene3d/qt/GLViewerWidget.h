#pragma once
// The viewer on screen: a QOpenGLWidget with a compatibility-profile context
// (24-bit depth, no multisampling) that draws a TGLViewer into its default
// framebuffer. Without a working context it shows "SetPixelFormat failed."
// once and draws nothing; the scene model keeps working.
#include "scene3d/Viewer.h"
#include "scene3d/gl/GLHost.h"

#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <functional>
#include <memory>

namespace atov::scene3d {

class GLViewerWidget : public QOpenGLWidget, public IGLHost {
public:
    explicit GLViewerWidget(TGLViewer& viewer, QWidget* parent = nullptr);
    ~GLViewerWidget() override;

    // The format the viewer asks for; the IDE makes it the default before
    // the application starts.
    static QSurfaceFormat ViewerSurfaceFormat();
    // Tests: behave as if no context could be made.
    static void ForceContextFailure(bool on);

    bool MakeCurrent() override;
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    double DevicePixelRatio() const override { return devicePixelRatioF(); }
    void Repaint() override { update(); }
    GLResources& Resources() override { return *resources_; }

    bool ContextFailed() const { return failed_; }
    TGLViewer& Viewer() { return viewer_; }

    // Mouse events steer the base frame when this is set (or when
    // SteeringEnabled answers true); OnSteered follows every steering move.
    void SetMouseSteering(bool on) { steering_ = on; }
    std::function<bool()> SteeringEnabled;
    std::function<void()> OnSteered;
    // Every mouse event, steered or not (for the console's mouse model).
    std::function<void(QMouseEvent*)> OnMouse;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool Steering() const { return steering_ || (SteeringEnabled && SteeringEnabled()); }
    void ReportFailure();
    void ContextGoing();
    TGLViewer& viewer_;
    std::unique_ptr<GLResources> resources_;
    bool failed_ = false;
    bool reported_ = false;
    bool steering_ = false;
};

// The shift state of a mouse event as the scene's steering reads it.
unsigned SteeringShift(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);

} // namespace atov::scene3d
