#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <vector>

// How late a 10 ms timer of the GUI thread fires: what a user feels as a window that stutters
// or freezes. Samples are taken while the event loop runs, nested loops included.
class EventLoopLateness : public QObject
{
    Q_OBJECT

public:
    struct Summary
    {
        int samples = 0;
        double p50Ms = 0;
        double p99Ms = 0;
        double maxMs = 0;
    };

    explicit EventLoopLateness(int intervalMs = 10, QObject *parent = nullptr);

    void start();
    void stop();
    Summary summary() const;

private:
    void fired();

    const int intervalMs;
    QTimer timer;
    QElapsedTimer clock;
    qint64 armedAtNs = 0;
    std::vector<double> latenessMs;
};
