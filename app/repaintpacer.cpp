/*
 * Filters the window's UpdateRequest events. While `paced` is true, one passes per interval. One
 * that comes too soon starts a one-shot timer, whose firing sends a fresh UpdateRequest.
 */
#include "repaintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QTimerEvent>
#include <QWidget>

#include <utility>

RepaintPacer::RepaintPacer(QWidget *window, std::function<bool()> paced, int intervalMs)
    : QObject(window), window(window), paced(std::move(paced)), intervalMs(intervalMs)
{
    window->installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    // A window repaints all that changed since the last time in one go, so the request held
    // back stands for every one that comes meanwhile.
    if (watched != window || event->type() != QEvent::UpdateRequest || releasing) {
        return QObject::eventFilter(watched, event);
    }
    if (heldBack.isActive()) {
        return true;
    }
    // Before any repaint has happened, the elapsed time counts as a full interval, so the first
    // repaint passes.
    const qint64 since = sinceRepaint.isValid() ? sinceRepaint.elapsed() : intervalMs;
    if (since >= intervalMs || !paced()) {
        sinceRepaint.restart();
        return QObject::eventFilter(watched, event);
    }
    // With a 100 ms interval and 30 ms since the last repaint, the held request is sent 70 ms
    // later.
    heldBack.start(static_cast<int>(intervalMs - since), Qt::PreciseTimer, this);
    return true;
}

void RepaintPacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != heldBack.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    heldBack.stop();
    sinceRepaint.restart();
    // Lets the request sent here pass the filter instead of being held back again.
    const QScopedValueRollback<bool> guard(releasing, true);
    QEvent repaint(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &repaint);
}
