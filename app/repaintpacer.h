#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QWidget;

// Lets a window be repainted at most once per `intervalMs` while `paced` holds; a repaint
// asked for sooner is held back and done once the interval has passed. GUI thread.
class RepaintPacer : public QObject
{
    Q_OBJECT

public:
    RepaintPacer(QWidget *window, std::function<bool()> paced, int intervalMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QWidget *const window;
    const std::function<bool()> paced;
    const int intervalMs;
    QElapsedTimer sinceRepaint;
    QBasicTimer heldBack;
    bool releasing = false;
};
