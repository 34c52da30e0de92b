/*
 * Lets Qt handle pending events when asked. sleepMs handles the queue once and then blocks the
 * calling thread for ms milliseconds, or does not block when ms is 0 or less.
 */
#include "platform/qt/QtPump.h"

#include <QCoreApplication>
#include <QThread>

namespace atov {

void QtPump::processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtPump::sleepMs(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace atov
