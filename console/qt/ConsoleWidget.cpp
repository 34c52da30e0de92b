/*
 * Shows a TConsoleWindow's pixel screen inside a scrollable Qt viewport and feeds the viewport's
 * keys and mouse back into that model. The constructor registers the widget as the console's view
 * and hooks the screen's OnInvalidate. Model changes then arrive either as whole-view repaints or,
 * while the refresh timer runs, as dirty-rect repaints found by RefreshDirty. paintEvent fills the
 * background and border, PaintScreen scales the pixel buffer and overlays the cursor, and
 * ViewRectOf maps screen-pixel rectangles into the viewport for both. Keys go through TranslateKey
 * in DeliverKey, with repeats made by the widget's own timer, and every entry point checks alive_,
 * which ConsoleDestroyed clears.
 */
#include "console/qt/ConsoleWidget.h"

#include "console/qt/KeyMap.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace atov {

namespace {
QColor toQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Any button other than right or middle, including extra buttons, is reported as the left button.
TMouseButton buttonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::RightButton: return mbRight;
    case Qt::MiddleButton: return mbMiddle;
    default: return mbLeft;
    }
}
} // namespace

ConsoleWidget::ConsoleWidget(TConsoleWindow& console, QWidget* parent)
    : QAbstractScrollArea(parent), console_(console)
{
    setFocusPolicy(Qt::StrongFocus);
    // Opaque paint events stop Qt from clearing the background first; paintEvent paints the window
    // colour, border and screen itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking makes mouseMoveEvent fire with no button pressed, so the model sees hover moves
    // too.
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Every 200 ms the screen's blink state flips; PaintScreen draws the cursor only while
    // CursorDrawn reports it.
    cursorTimer_.setInterval(200);
    connect(&cursorTimer_, &QTimer::timeout, this, [this] {
        if (alive_)
            console_.VGABox().ToggleCursorBlink();
    });
    cursorTimer_.start();
    // The first timeout comes after RepeatDelayMs, started in keyPressEvent. Each later one
    // re-sends the held key with repeat set and restarts at RepeatIntervalMs, so both delay and
    // rate follow the console.
    connect(&repeatTimer_, &QTimer::timeout, this, [this] {
        if (!alive_) {
            repeatTimer_.stop();
            return;
        }
        DeliverKey(held_.key, held_.mods, held_.nativeScanCode, held_.text, true);
        repeatTimer_.start(console_.RepeatIntervalMs());
    });
    refreshTimer_.setInterval(33);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { RefreshDirty(); });

    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
        const bool horz = bar == horizontalScrollBar();
        // valueChanged reports every intermediate position, including during a drag, as the
        // ...Scrolling signals.
        connect(bar, &QScrollBar::valueChanged, this, [this, horz](int v) {
            if (horz)
                emit HorzScrolling(v);
            else
                emit VertScrolling(v);
        });
        connect(bar, &QScrollBar::sliderReleased, this, [this, bar, horz] {
            if (horz)
                emit HorzScroll(bar->value());
            else
                emit VertScroll(bar->value());
        });
        // actionTriggered comes before the slider's value takes the new position, so the ...Scroll
        // signal is posted to the event loop and reads the value after it has changed.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar, horz](int action) {
            if (action == QAbstractSlider::SliderMove)
                return;  // dragging: the end comes with the release
            QTimer::singleShot(0, this, [this, bar, horz] {
                if (horz)
                    emit HorzScroll(bar->value());
                else
                    emit VertScroll(bar->value());
            });
        });
    }

    // While a program runs the refresh timer shows what it drew; a change
    // only asks for a repaint of its own when the timer is off.
    console_.VGABox().OnInvalidate = [this] {
        if (!console_.VGABox().BlockPaint && !refreshTimer_.isActive())
            viewport()->update();
    };
    // From here on the model calls back through the TConsoleView methods below; the destructor
    // undoes this registration.
    console_.SetView(this);
}

ConsoleWidget::~ConsoleWidget()
{
    // After ConsoleDestroyed the model is gone, so neither its hook nor its view may be touched.
    if (!alive_)
        return;
    console_.VGABox().OnInvalidate = nullptr;
    // Another view may have registered since; only this widget's own registration is cleared.
    if (console_.View() == this)
        console_.SetView(nullptr);
}

// ---- TConsoleView ------------------------------------------------------------

void ConsoleWidget::ConsoleDestroyed()
{
    // alive_ is cleared first so queued timers, events and callbacks see a dead model. The repeat
    // timer stops itself on its next tick, and the final update lets paintEvent fill the viewport
    // with the window colour.
    alive_ = false;
    cursorTimer_.stop();
    refreshTimer_.stop();
    viewport()->update();
}

void ConsoleWidget::Repaint()
{
    if (alive_ && !console_.VGABox().BlockPaint)
        viewport()->update();
}

void ConsoleWidget::RefreshDirty()
{
    // Nothing is requested when nothing changed, so an idle program costs one check per tick.
    if (!alive_ || console_.VGABox().BlockPaint || !console_.VGABox().Dirty())
        return;
    // The dirty rect is in screen pixels; ViewRectOf turns it into viewport pixels clipped to what
    // is visible.
    const QRect r = ViewRectOf(console_.VGABox().DirtyRect());
    if (r.isEmpty())
        console_.VGABox().Painted();  // nothing of it is on the screen any more
    else
        viewport()->update(r);
}

void ConsoleWidget::LayoutChanged()
{
    if (!alive_)
        return;
    // A new display or border size changes sizeHint, which both the scroll ranges and the parent
    // layout (through updateGeometry) read.
    UpdateScrollBars();
    updateGeometry();
    viewport()->update();
}

void ConsoleWidget::SetUpdatesLocked(bool locked)
{
    // Repeating the current state does nothing, so only real changes toggle Qt's update
    // suppression.
    if (locked == locked_)
        return;
    locked_ = locked;
    viewport()->setUpdatesEnabled(!locked);
}

void ConsoleWidget::TakeFocus()
{
    if (isVisible() && isEnabled() && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void ConsoleWidget::SetClipboardText(const std::string& utf8)
{
    if (QClipboard* cb = QApplication::clipboard())
        cb->setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

// ---- geometry ----------------------------------------------------------------------

QSize ConsoleWidget::sizeHint() const
{
    if (!alive_)
        return QAbstractScrollArea::sizeHint();
    const TPoint d = console_.DisplaySize();
    const int b = console_.BorderWidth();
    // For example, a 640x400 display with a 4-pixel border asks for 648x408.
    return {d.X + 2 * b, d.Y + 2 * b};
}

QRect ConsoleWidget::ScreenRect() const
{
    if (!alive_)
        return {};
    const TPoint d = console_.DisplaySize();
    const int b = console_.BorderWidth();
    // The screen starts one border width in from the panel's corner and moves by the scroll
    // positions; for example, a border of 4 scrolled 100 to the right puts its left edge at -96.
    return {b - horizontalScrollBar()->value(), b - verticalScrollBar()->value(), d.X, d.Y};
}

void ConsoleWidget::UpdateScrollBars()
{
    if (!alive_)
        return;
    const QSize panel = sizeHint();
    // When the panel fits the viewport without scroll bars, none are needed.
    const QSize full = maximumViewportSize();
    const bool fits = panel.width() <= full.width() && panel.height() <= full.height();
    // When the panel doesn't fit, the current viewport, already reduced by the visible bars, sets
    // range and page. For example, a 700-wide panel in a 600-wide viewport scrolls 0..100 with
    // page step 600.
    const QSize view = fits ? full : viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, panel.width() - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
    horizontalScrollBar()->setSingleStep(16);
    verticalScrollBar()->setRange(0, std::max(0, panel.height() - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    verticalScrollBar()->setSingleStep(16);
}

void ConsoleWidget::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // The ranges depend on the viewport size, so they are redone after the base class has laid out
    // the bars.
    UpdateScrollBars();
}

// Nothing is shifted pixel by pixel; ScreenRect reads the bar values, so a full repaint draws at
// the new offset.
void ConsoleWidget::scrollContentsBy(int, int) { viewport()->update(); }

// ---- painting -----------------------------------------------------------------------

QRect ConsoleWidget::ViewRectOf(const TPixelRect& r) const
{
    const PixelBuffer& px = console_.VGABox().Pixels();
    // A dead model, an empty buffer or an empty rect gives an empty QRect, which callers treat as
    // nothing to paint.
    if (!alive_ || px.empty() || r.W <= 0 || r.H <= 0)
        return {};
    const QRect target = ScreenRect();
    const double sx = static_cast<double>(target.width()) / px.width();
    const double sy = static_cast<double>(target.height()) / px.height();
    // At whole-number factors each screen pixel maps to an exact block. At other factors smooth
    // scaling blends in neighbours, so the rect grows by 2 viewport pixels on every side to cover
    // them.
    const bool exact = target.width() % px.width() == 0 && target.height() % px.height() == 0;
    const int m = exact ? 0 : 2;
    // For example, with 640 pixels shown 1280 wide (sx 2, m 0), X 10 and W 5 give x0 =
    // target.x()+20 and x1 = target.x()+30, covering columns 20..29.
    const int x0 = target.x() + static_cast<int>(std::floor(r.X * sx)) - m;
    const int y0 = target.y() + static_cast<int>(std::floor(r.Y * sy)) - m;
    const int x1 = target.x() + static_cast<int>(std::ceil((static_cast<double>(r.X) + r.W) * sx)) + m;
    const int y1 = target.y() + static_cast<int>(std::ceil((static_cast<double>(r.Y) + r.H) * sy)) + m;
    // A QRect built from corner points is inclusive, hence the - 1; clipping to screen and
    // viewport makes off-screen parts come out empty.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(target).intersected(viewport()->rect());
}

void ConsoleWidget::PaintScreen(QPainter& p, const QRect& target, const QRect& exposed) const
{
    const TVGAWindow& screen = console_.VGABox();
    const PixelBuffer& px = screen.Pixels();
    if (px.empty())
        return;
    // RGB32 shows the pixels opaque whatever their alpha.
    const QImage image(reinterpret_cast<const uchar*>(px.data()), px.width(), px.height(),
                       static_cast<qsizetype>(px.strideBytes()), QImage::Format_RGB32);
    if (target.width() % image.width() == 0 && target.height() % image.height() == 0) {
        // Whole multiples keep every pixel exact; only the source pixels
        // under the exposed part are drawn.
        const int fx = target.width() / image.width(), fy = target.height() / image.height();
        const QRect part = exposed.intersected(target);
        if (part.isEmpty())
            return;
        // Exposed edges map back to source pixels by integer division, so a partly exposed block
        // draws its whole source pixel. For example, with fx 2 an exposed span 5..9 past
        // target.x() gives source columns 2..4, drawn from 4 with width 6.
        const int sx0 = (part.left() - target.x()) / fx, sy0 = (part.top() - target.y()) / fy;
        const int sx1 = (part.right() - target.x()) / fx, sy1 = (part.bottom() - target.y()) / fy;
        const QRect source(QPoint(sx0, sy0), QPoint(sx1, sy1));
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRect(target.x() + sx0 * fx, target.y() + sy0 * fy, source.width() * fx, source.height() * fy),
                    image, source);
    } else {
        // Any other factor averages the source pixels each target pixel
        // covers: nearest-neighbour would drop or double whole rows and
        // columns, and thin strokes of small text would vanish.
        p.drawImage(target.topLeft(),
                    image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Both cursor edges are scaled and rounded separately, so at other factors its size follows
    // where its edges land, not W and H.
    if (screen.CursorDrawn()) {
        const TPixelRect c = screen.CursorRect();
        const double sx = static_cast<double>(target.width()) / px.width();
        const double sy = static_cast<double>(target.height()) / px.height();
        const int x0 = target.x() + static_cast<int>(std::lround(c.X * sx));
        const int y0 = target.y() + static_cast<int>(std::lround(c.Y * sy));
        const int x1 = target.x() + static_cast<int>(std::lround((c.X + c.W) * sx));
        const int y1 = target.y() + static_cast<int>(std::lround((c.Y + c.H) * sy));
        // A cursor parked past the last column (clip mode) stays off the border.
        const QRect cursor = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).intersected(target);
        if (!cursor.isEmpty())
            p.fillRect(cursor, toQColor(TVGAWindow::CursorColor));
    }
}

void ConsoleWidget::paintEvent(QPaintEvent* e)
{
    if (!alive_) {
        QPainter(viewport()).fillRect(viewport()->rect(), palette().color(QPalette::Window));
        return;
    }
    // Returning before Painted keeps the dirty state for the first paint after BlockPaint clears.
    if (console_.VGABox().BlockPaint)
        return;
    // Counted only for paints that draw the screen, so PaintCount and LastPaintRect show how much
    // each refresh redrew.
    ++paintCount_;
    lastPaintRect_ = e->rect();
    QPainter p(viewport());  // clipped to the exposed region
    const QRect screen = ScreenRect();
    const int b = console_.BorderWidth();
    const QRect panel = screen.adjusted(-b, -b, b, b);
    // The background is filled only when the exposed rect reaches past the panel, and the border
    // only when it reaches past the screen; a small dirty update inside the screen draws the image
    // alone.
    if (!panel.contains(e->rect()))
        p.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    if (!screen.contains(e->rect()))
        p.fillRect(panel, toQColor(console_.BorderColor()));
    PaintScreen(p, screen, e->rect());
    // A change outside what was painted (made after the paint was asked
    // for) gets a paint of its own.
    TVGAWindow& box = console_.VGABox();
    // The leftover must be read before Painted clears the dirty state.
    const QRect left = box.Dirty() ? ViewRectOf(box.DirtyRect()) : QRect();
    box.Painted();
    if (!left.isEmpty() && !QRegion(left).subtracted(e->region()).isEmpty())
        viewport()->update(left);
}

QImage ConsoleWidget::RenderScreen() const
{
    if (!alive_)
        return {};
    const TPoint d = console_.DisplaySize();
    // A zero-sized display still yields a 1x1 image rather than a null one; black shows wherever
    // PaintScreen draws nothing.
    QImage out(std::max(1, d.X), std::max(1, d.Y), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    PaintScreen(p, QRect(0, 0, d.X, d.Y), QRect(0, 0, d.X, d.Y));
    return out;
}

// ---- keyboard ------------------------------------------------------------------------

bool ConsoleWidget::event(QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Alt combinations and Ctrl+C belong to the program, not to menus.
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->modifiers() & Qt::AltModifier) ||
            (k->key() == Qt::Key_C && (k->modifiers() & Qt::ControlModifier))) {
            // Accepting ShortcutOverride makes Qt deliver the event to keyPressEvent instead of
            // firing a matching shortcut.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool ConsoleWidget::focusNextPrevChild(bool) { return false; }  // Tab goes to the program

void ConsoleWidget::DeliverKey(int key, Qt::KeyboardModifiers mods, quint32 nativeScanCode, const QString& text,
                               bool repeat)
{
    // Every key reaches the model as a key down. A character press follows only when TranslateKey
    // yields one (Char is -1 otherwise), and each model call is followed by its signal.
    const TTranslatedKey k = TranslateKey(key, mods, nativeScanCode, text, repeat);
    console_.HandleKeyDown(k.RawScanCode, k.VirtualKey, k.Shift);
    emit KeyDown(k.RawScanCode, k.VirtualKey);
    if (k.Char >= 0) {
        console_.HandleKeyPress(static_cast<std::uint8_t>(k.Char));
        emit KeyTyped(k.Char);
    }
}

void ConsoleWidget::keyPressEvent(QKeyEvent* e)
{
    e->accept();  // arrows, Page keys and Tab never scroll or move the focus
    // Desktop auto-repeat is dropped; repeats come only from repeatTimer_.
    if (!alive_ || e->isAutoRepeat())
        return;
    DeliverKey(e->key(), e->modifiers(), e->nativeScanCode(), e->text(), false);
    const bool modifier = e->key() == Qt::Key_Shift || e->key() == Qt::Key_Control || e->key() == Qt::Key_Alt ||
                          e->key() == Qt::Key_Meta || e->key() == Qt::Key_AltGr;
    // Modifiers are delivered but never repeat, and pressing one leaves an already held key
    // repeating.
    if (modifier)
        return;
    // Only the latest key is held; pressing a second key makes it the one that repeats.
    held_ = HeldKey{e->key(), e->modifiers(), e->nativeScanCode(), e->text()};
    repeatTimer_.start(console_.RepeatDelayMs());
}

void ConsoleWidget::keyReleaseEvent(QKeyEvent* e)
{
    e->accept();
    if (!alive_ || e->isAutoRepeat())
        return;
    // Releasing a key other than the held one leaves the repeat running.
    if (e->key() == held_.key)
        repeatTimer_.stop();
    // The release is translated again with the release event's own modifiers, and only its virtual
    // key reaches the model.
    const TTranslatedKey k = TranslateKey(e->key(), e->modifiers(), e->nativeScanCode(), e->text(), false);
    console_.HandleKeyUp(k.VirtualKey);
}

void ConsoleWidget::focusOutEvent(QFocusEvent* e)
{
    // Without this, a key could keep repeating with no release event ever arriving to stop it.
    repeatTimer_.stop();
    QAbstractScrollArea::focusOutEvent(e);
}

// ---- mouse ----------------------------------------------------------------------------

QPoint ConsoleWidget::ToScreenDisplay(const QPoint& viewportPos) const
{
    // Relative to the screen's top-left in scaled viewport pixels, and negative over the top or
    // left border; no scaling is undone here.
    return viewportPos - ScreenRect().topLeft();
}

void ConsoleWidget::mousePressEvent(QMouseEvent* e)
{
    if (!alive_)
        return;
    const QPoint p = ToScreenDisplay(e->position().toPoint());
    console_.MouseDown(buttonOf(e->button()), p.x(), p.y());
}

void ConsoleWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!alive_)
        return;
    const QPoint p = ToScreenDisplay(e->position().toPoint());
    console_.MouseUp(buttonOf(e->button()), p.x(), p.y());
    // A click is reported only for the left button released inside the viewport, after the
    // MouseUp.
    if (e->button() == Qt::LeftButton && viewport()->rect().contains(e->position().toPoint()))
        console_.MouseClick();
}

void ConsoleWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!alive_)
        return;
    const QPoint p = ToScreenDisplay(e->position().toPoint());
    // Qt sends this event in place of the second press of a double click, so the press is passed
    // on here before the double-click notice.
    console_.MouseDown(buttonOf(e->button()), p.x(), p.y());
    console_.MouseDoubleClick();
}

void ConsoleWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!alive_)
        return;
    const QPoint p = ToScreenDisplay(e->position().toPoint());
    console_.MouseMove(p.x(), p.y());
    // The signal carries the position the model stored after MouseMove, not the viewport point p.
    emit MouseMovedOnScreen(console_.MouseState.Pos.X, console_.MouseState.Pos.Y);
}

void ConsoleWidget::wheelEvent(QWheelEvent* e)
{
    // The wheel is reported first, then the base class scrolls the bars as usual.
    emit MouseWheel(e->angleDelta().y(), e->modifiers());
    QAbstractScrollArea::wheelEvent(e);
}

} // namespace atov
