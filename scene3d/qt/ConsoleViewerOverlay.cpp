/*
 * Keeps an OpenGL widget over the console's viewport in step with the machine's viewer. The
 * constructor routes the viewer's placement, repaint and snapshot callbacks, the viewport's events
 * and both scroll bars into Sync, which makes the widget on first show and places it at the screen
 * rectangle offset by the viewer's bounds. The destructor clears those callbacks and the progress
 * sink again. A 10 ms timer drives Animate, which repeats the base frame's last rotation, and
 * mouse events on the widget go back to the console through ForwardMouse.
 */
#include "scene3d/qt/ConsoleViewerOverlay.h"

#include "console/ConsoleWindow.h"
#include "library/Devices.h"

#include <QEvent>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <QProgressDialog>
#include <QMouseEvent>
#include <QScrollBar>

namespace atov::scene3d {

ConsoleViewerOverlay::ConsoleViewerOverlay(QAbstractScrollArea* area, TConsoleWindow& console,
                                           std::function<QRect()> screenRect, Machine& machine)
    : QObject(area), area_(area), console_(console), screenRect_(std::move(screenRect)), machine_(machine),
      viewer_(ConsoleViewer(machine)), mouse_(Mouse3D(machine))
{
    viewer_.OnPlacementChange = [this] { Sync(); };
    // Repaints are asked for only while the widget is shown, so a hidden viewer raises no output
    // flag.
    viewer_.OnRepaint = [this] {
        if (widget_ && widget_->isVisible()) {
            widget_->update();
            Lib(machine_).OutputFlag = true; // lets the running program's pump show it now
        }
    };
    // Console images show the viewer as it is on the screen.
    viewer_.OnSnapshot = [this](int width, int height) {
        // An empty buffer is the answer when there is no shown widget or its context failed.
        PixelBuffer out;
        if (!widget_ || !widget_->isVisible() || widget_->ContextFailed())
            return out;
        QImage shot = widget_->grabFramebuffer();
        if (shot.isNull())
            return out;
        // The grab is stretched to the asked size, e.g. a 1600x1200 grab asked for at 800x600 is
        // scaled down without keeping the aspect ratio.
        if (shot.width() != width || shot.height() != height)
            shot = shot.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shot = shot.convertToFormat(QImage::Format_ARGB32);
        out = PixelBuffer(shot.width(), shot.height());
        // ARGB32 has four bytes per pixel, so each row copies width*4 bytes.
        for (int y = 0; y < shot.height(); ++y)
            std::memcpy(out.row(y), shot.constScanLine(y), static_cast<std::size_t>(shot.width()) * 4);
        return out;
    };
    // Resizes and paints of the viewport then check the widget's placement in eventFilter.
    area_->viewport()->installEventFilter(this);
    connect(area_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Sync(); });
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Sync(); });
    // Loading and saving scene files show their progress.
    SetProgressSink(machine_, [this](const std::string& caption, int percent) {
        // The dialog is made on the first report, parented to the area's window; the QPointer goes
        // null if Qt deletes it.
        if (!progress_) {
            progress_ = new QProgressDialog(area_->window());
            progress_->setWindowTitle("3D File");
            progress_->setCancelButton(nullptr);
            // With 300 ms, short loads and saves end before the dialog appears.
            progress_->setMinimumDuration(300);
            progress_->setAutoClose(false);
            progress_->setRange(0, 100);
        }
        progress_->setLabelText(QString::fromStdString(caption));
        progress_->setValue(std::clamp(percent, 0, 100));
        if (caption == "Done")
            progress_->reset();
    });
    // The timer runs for the overlay's whole life; Animate returns at once unless auto animation
    // is on.
    animate_.setInterval(10);
    connect(&animate_, &QTimer::timeout, this, [this] { Animate(); });
    animate_.start();
}

ConsoleViewerOverlay::~ConsoleViewerOverlay()
{
    // The viewer belongs to the machine's 3D part, so its callbacks must not keep pointing at this
    // overlay.
    viewer_.OnPlacementChange = nullptr;
    viewer_.OnRepaint = nullptr;
    viewer_.OnSnapshot = nullptr;
    SetProgressSink(machine_, nullptr);
}

void ConsoleViewerOverlay::Sync()
{
    // The scale factor is passed on even while the viewer is hidden.
    viewer_.SetScaleFactor(console_.ScaleFactor());
    if (!viewer_.FVisible) {
        if (widget_)
            widget_->hide();
        return;
    }
    if (!widget_) {
        // The widget is a child of the viewport, so it scrolls and clips with the console.
        widget_ = new GLViewerWidget(viewer_, area_->viewport());
        widget_->SteeringEnabled = [this] { return mouse_.Mouse3DCntrl; };
        widget_->OnSteered = [this] {
            if (mouse_.GLAutoUpdate)
                widget_->update();
        };
        widget_->OnMouse = [this](QMouseEvent* e) { ForwardMouse(e); };
    }
    const QRect screen = screenRect_();
    // Sizes are kept at least 1, e.g. a viewer Width of 0 gives a widget one pixel wide.
    widget_->setGeometry(screen.left() + viewer_.Left, screen.top() + viewer_.Top, std::max(1, viewer_.Width),
                         std::max(1, viewer_.Height));
    widget_->show();
    widget_->update();
}

bool ConsoleViewerOverlay::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::Resize || e->type() == QEvent::Paint) {
        // With no widget and a hidden viewer there is nothing to place.
        if (widget_ || viewer_.FVisible) {
            const QRect screen = screenRect_();
            const QRect want(screen.left() + viewer_.Left, screen.top() + viewer_.Top, viewer_.Width, viewer_.Height);
            // Sync runs only on a mismatch of place, zoom or visibility, so ordinary paints cost
            // one comparison.
            if (!widget_ || widget_->geometry() != want || viewer_.FScaleFactor != console_.ScaleFactor() ||
                widget_->isVisible() != viewer_.FVisible)
                Sync();
        }
    }
    // Returning false lets the viewport handle the event as usual.
    return false;
}

void ConsoleViewerOverlay::Animate()
{
    if (!widget_ || !widget_->isVisible() || !mouse_.Mouse3DCntrl || !mouse_.GLAutoAnimate)
        return;
    // While a button is held the mouse steers and auto rotation pauses.
    if (viewer_.BaseFrame.FMouseDown)
        return; // the hand steers
    viewer_.BaseFrame.RepeatLastRotation();
    if (mouse_.GLAutoUpdate)
        widget_->update();
}

void ConsoleViewerOverlay::ForwardMouse(QMouseEvent* e)
{
    // Into the console's display coordinates, as if the viewer were not there.
    const QPoint p = widget_->mapTo(area_->viewport(), e->position().toPoint()) - screenRect_().topLeft();
    auto button = [](Qt::MouseButton b) {
        // Any button other than right or middle counts as left.
        return b == Qt::RightButton ? mbRight : b == Qt::MiddleButton ? mbMiddle : mbLeft;
    };
    switch (e->type()) {
    case QEvent::MouseButtonPress: console_.MouseDown(button(e->button()), p.x(), p.y()); break;
    case QEvent::MouseButtonRelease: console_.MouseUp(button(e->button()), p.x(), p.y()); break;
    case QEvent::MouseMove: console_.MouseMove(p.x(), p.y()); break;
    default: break;
    }
}

} // namespace atov::scene3d
