// The console page: the console module's widget over the one console model.
#include "ide/main/qt/ConsoleHost.h"

#include "console/ConsoleWindow.h"
#include "console/qt/ConsoleWidget.h"
#include "console/qt/ProgramConsole.h"
#include "scene3d/qt/ConsoleViewerOverlay.h"
#include "platform/CodePage.h"
#include "library/Library.h"

#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWheelEvent>
#include <cmath>

namespace atov::ide {

namespace {

// Host over one TConsoleWindow held by value and a ConsoleWidget made over it; it filters the
// viewport's events for Ctrl+wheel and the window mouse position, and passes the model's callbacks
// on to the ConsoleHost ones.
class WidgetConsole : public ConsoleHost, public QObject {
public:
    WidgetConsole()
    {
        // model_ is declared before widget_, so it is fully constructed before the widget is made
        // over it.
        widget_ = CreateProgramConsole(model_);
        widget_->viewport()->installEventFilter(this);
        // On a scale change, any 3D overlay is resynced before the page is told.
        model_.OnScaleChange = [this] {
            if (viewer3D_)
                viewer3D_->Sync();
            if (OnScaleChange)
                OnScaleChange();
        };
        model_.OnControlC = [this] {
            if (OnControlC)
                OnControlC();
        };
        QObject::connect(widget_, &ConsoleWidget::MouseMovedOnScreen, widget_, [this](int x, int y) {
            if (!OnMouseMove)
                return;
            MouseInfo m;
            // The window position is the one eventFilter last recorded; the colour and the cell
            // under the mouse come from the model at the virtual position.
            m.window = lastWindowPos_;
            m.virt = QPoint(x, y);
            m.rgb = ColourUnderMouse(model_, x, y);
            m.cell = CellUnderMouse(model_, x, y);
            OnMouseMove(m);
        });
    }
    ~WidgetConsole() override
    {
        // The widget belongs to the window's widget tree; it is deleted there.
        if (widget_)
            widget_->viewport()->removeEventFilter(this);
        // The overlay uses the machine, which may go before the widget tree.
        delete viewer3D_;
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove) {
            lastWindowPos_ = static_cast<QMouseEvent*>(e)->position().toPoint();
        } else if (e->type() == QEvent::Wheel) {
            auto* w = static_cast<QWheelEvent*>(e);
            // Ctrl+wheel is consumed by returning true, so the viewport does not scroll; a wheel
            // with no vertical delta is swallowed without a zoom step.
            if (w->modifiers() & Qt::ControlModifier) {
                if (OnCtrlWheel && w->angleDelta().y() != 0)
                    OnCtrlWheel(w->angleDelta().y() > 0);
                return true;
            }
        }
        // Mouse moves and every other event go on to the viewport.
        return false;
    }

    QWidget* widget() override { return widget_; }
    TConsoleWindow* model() override { return &model_; }
    void attachMachine(Machine& machine) override
    {
        // The 3D viewer lies over the screen, made when a program first shows it.
        machine_ = &machine;
        // The overlay gets a function for the screen rectangle, so it reads the current rectangle
        // each time rather than a fixed one.
        viewer3D_ = new scene3d::ConsoleViewerOverlay(widget_, model_, [this] { return widget_->ScreenRect(); },
                                                     machine);
    }
    void initVideo() override
    {
        model_.VGABox().SetVGAMode(0);
        model_.VGABox().SetShowCursor(false);
        model_.SetBorderColor(RGBColor(60, 60, 60));
    }
    void clearScreen() override
    {
        model_.VGABox().SetAttribute(0x07);
        model_.VGABox().Clear();
        widget_->Repaint();
    }
    void setRefresh(bool on) override
    {
        if (on)
            widget_->RefreshTimer()->start();
        else
            widget_->RefreshTimer()->stop();
    }
    void repaintNow() override { widget_->viewport()->repaint(); }
    std::string text() const override { return cp437ToUtf8(model_.VGABox().GetBufferText()); }
    PixelBuffer screenShot() const override
    {
        PixelBuffer px = model_.VGABox().Pixels();
        // Without an attached machine the result is the console's pixels alone.
        if (machine_)
            scene3d::ConsoleViewer(*machine_).DrawSnapshotInto(px);
        return px;
    }
    QImage image() const override
    {
        const PixelBuffer px = screenShot();
        if (px.empty())
            return QImage();
        // The QImage only borrows px's memory, which ends at return, so copy() gives it pixels of
        // its own.
        return QImage(reinterpret_cast<const uchar*>(px.data()), px.width(), px.height(),
                      static_cast<qsizetype>(px.strideBytes()), QImage::Format_ARGB32)
            .copy();
    }
    void injectKey(std::uint8_t key) override { model_.InjectKeystroke(key); }
    double scale() const override { return model_.ScaleFactor(); }
    void setScale(double f) override { model_.SetScaleFactor(f); }
    void takeFocus() override { widget_->setFocus(); }

private:
    TConsoleWindow model_;
    ConsoleWidget* widget_;
    // QPointer turns null if the overlay is destroyed elsewhere, so the Sync check and the delete
    // in the destructor see that.
    QPointer<scene3d::ConsoleViewerOverlay> viewer3D_;
    Machine* machine_ = nullptr;
    QPoint lastWindowPos_;
};

} // namespace

std::unique_ptr<ConsoleHost> createConsoleHost() { return std::make_unique<WidgetConsole>(); }

} // namespace atov::ide
