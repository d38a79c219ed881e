/*
 * Turns a marked window's mouse events into moves that keep the pointer over the same spot of the
 * window.
 */
#include "dragtracker.h"

#include <QMouseEvent>
#include <QWidget>

bool DragTracker::handle(QWidget *window, QEvent *event)
{
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            pressed = true;
            // A press at (500,300) on a window at (400,200) gives (100,100); the pointer at
            // (600,350) then puts the window at (500,250).
            offset = mouse->globalPos() - window->pos();
            return true;
        }
        case QEvent::MouseButtonRelease:
            pressed = false;
            return true;
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (!pressed || mouse->buttons() == Qt::NoButton) {
                return false;
            }
            window->move(mouse->globalPos() - offset);
            return true;
        }
        default:
            return false;
    }
}
