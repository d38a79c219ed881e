#pragma once

#include <QPoint>

class QEvent;
class QWidget;

// Moves a frameless window with the pointer while the left button drags it: a left press
// starts the drag, moves with a button held follow it, any release ends it.
class DragTracker
{
public:
    // True when `event` was part of a drag and has been consumed.
    bool handle(QWidget *window, QEvent *event);

private:
    bool pressed = false;
    QPoint offset;  // pointer position minus window position at the press
};
