#pragma once
// THinter: the hint window of the source views (the main editor's word hints
// and the Debug Console's mouse-over values). Pale yellow, 9 points, one line
// when it fits, wrapped at two thirds of the screen otherwise; hidden when
// its time is up or at the next hint.
//
// It never sits under the mouse pointer and lets the pointer through: a hint
// that covered the pointer would make the view under it see the mouse leave
// and come back, and a view that hints on every move would show it again at
// once, for ever.
#include <QLabel>

class QTimer;

namespace atov {

class THinter : public QLabel {
public:
    THinter();
    // Shows `text` with its top-left corner at `at` (global), kept on the
    // screen and off the pointer, for `lifeMs` milliseconds. The same text at
    // the same place while shown only restarts the time.
    void showHint(const QString& text, const QPoint& at, int lifeMs = 5000);
    void hideHint();
    // How many times the window was shown (tests watch it for repeats).
    int ShowCount() const { return shown_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    QTimer* life_;
    QPoint at_;
    int shown_ = 0;
};

} // namespace atov
