#pragma once
// A double click as the window system delivers it: press, release, a second
// press, the double click, release. `time` is the event clock; it moves on
// far enough that the next click starts afresh.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace atov::test {

inline void SendDoubleClick(QWidget* w, QPoint at, quint64& time)
{
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        e.setTimestamp(time);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    time += 50;
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    time += 5000;
}

} // namespace atov::test
