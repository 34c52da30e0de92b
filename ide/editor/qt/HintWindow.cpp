/*
 * Implements THinter, a frameless tool-tip label that takes neither focus nor mouse input.
 * showHint sets the text, sizes it against the screen that holds the requested point and places it
 * away from the pointer. It then starts a single-shot timer whose timeout hides the label.
 * hideHint stops that timer before hiding, and showEvent counts every real show.
 */
#include "ide/editor/qt/HintWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace atov {

// The ToolTip flag with transparent-for-input, and the mouse attribute below, let clicks and moves
// pass to the view underneath.
THinter::THinter() : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    setObjectName("HintWindow");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet("background: rgb(255,255,225); color: black; border: 1px solid gray; padding: 2px;");
    QFont f = font();
    f.setPointSize(9);
    setFont(f);
    life_ = new QTimer(this);
    life_->setSingleShot(true);
    // Default life; showHint restarts the timer with its own lifeMs on each call.
    life_->setInterval(5000);
    QObject::connect(life_, &QTimer::timeout, this, [this] { hide(); });
}

void THinter::showHint(const QString& text, const QPoint& at, int lifeMs)
{
    const QPoint pointer = QCursor::pos();
    QScreen* s = QGuiApplication::screenAt(at);
    if (!s) s = QGuiApplication::primaryScreen();
    // Without any screen, clamping uses a 1024x768 rectangle at the origin.
    const QRect screen = s ? s->geometry() : QRect(0, 0, 1024, 768);
    // A repeat of the shown hint only extends its life: no resize, move or show, so ShowCount does
    // not grow.
    if (isVisible() && text == this->text() && at == at_) {
        life_->start(lifeMs);
        return;
    }
    at_ = at;
    setText(text);
    // Example: on a 1920x1080 screen the hint is at most 1280 pixels wide and 240 high.
    const int maxW = screen.width() * 2 / 3, maxH = screen.height() * 2 / 9;
    // One line when it fits, wrapped at two thirds of the screen otherwise.
    const bool wide = fontMetrics().horizontalAdvance(text) + 12 > maxW;
    setWordWrap(wide);
    // A wide hint earlier pinned the width with setFixedWidth; clearing the minimum lets a short
    // hint shrink back.
    setMinimumWidth(0);
    setMaximumSize(maxW, maxH);
    if (wide)
        setFixedWidth(maxW);
    adjustSize();
    // On the screen; where it would cover the pointer, above the pointer instead.
    QRect r(at, size());
    if (r.right() > screen.right()) r.moveRight(screen.right());
    if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
    if (r.left() < screen.left()) r.moveLeft(screen.left());
    if (r.top() < screen.top()) r.moveTop(screen.top());
    // The pointer counts as covered within two pixels of the hint. The hint then moves to end 8
    // pixels above the pointer, or, with no room above, to start 20 pixels below it.
    if (r.adjusted(-2, -2, 2, 2).contains(pointer)) {
        r.moveBottom(pointer.y() - 8);
        if (r.top() < screen.top()) r.moveTop(pointer.y() + 20);
    }
    move(r.topLeft());
    show();
    life_->start(lifeMs);
}

void THinter::hideHint()
{
    life_->stop();
    hide();
}

void THinter::showEvent(QShowEvent* e)
{
    ++shown_;
    QLabel::showEvent(e);
}

} // namespace atov
