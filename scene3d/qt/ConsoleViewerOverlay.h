#pragma once
// The 3D viewer over the console: a GLViewerWidget child of the console's
// viewport, made at the first time the viewer is shown (so that a console that
// never shows 3D needs no GL), kept at the viewer's bounds times the zoom and
// following the scrolling. While the program asks for it (Mouse3DControl) the
// mouse steers the base frame, redraws with GLAutoUpdate and keeps spinning
// with GLAutoAnimate; mouse events also reach the console's mouse model.
#include "scene3d/intrinsics/Intrinsics3D.h"
#include "scene3d/qt/GLViewerWidget.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>

class QProgressDialog;

#include <functional>

namespace atov {
class TConsoleWindow;
}

namespace atov::scene3d {

class ConsoleViewerOverlay : public QObject {
public:
    // screenRect: the painted screen in viewport coordinates; machine: the
    // one whose viewer this shows.
    ConsoleViewerOverlay(QAbstractScrollArea* area, TConsoleWindow& console, std::function<QRect()> screenRect,
                         Machine& machine);
    ~ConsoleViewerOverlay() override;

    // Place, show or hide the widget as the viewer and the console are now.
    void Sync();
    GLViewerWidget* Widget() const { return widget_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Animate();
    void ForwardMouse(QMouseEvent* e);
    QAbstractScrollArea* area_;
    TConsoleWindow& console_;
    std::function<QRect()> screenRect_;
    Machine& machine_;
    TGLViewer& viewer_;
    TMouse3DState& mouse_;
    QPointer<GLViewerWidget> widget_;
    QTimer animate_;
    QPointer<QProgressDialog> progress_;
};

} // namespace atov::scene3d
