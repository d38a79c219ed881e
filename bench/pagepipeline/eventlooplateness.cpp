#include "eventlooplateness.h"

#include <algorithm>

EventLoopLateness::EventLoopLateness(int intervalMs, QObject *parent)
    : QObject(parent), intervalMs(intervalMs)
{
    // Re-armed on every shot, so that a late shot does not make the next one look early.
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &EventLoopLateness::fired);
}

void EventLoopLateness::start()
{
    latenessMs.clear();
    clock.start();
    armedAtNs = clock.nsecsElapsed();
    timer.start(intervalMs);
}

void EventLoopLateness::stop()
{
    // The shot pending now counts too: a loop that was blocked at the end was late as well.
    if (timer.isActive()) {
        const double late = (clock.nsecsElapsed() - armedAtNs) / 1e6 - intervalMs;
        if (late > 0) {
            latenessMs.push_back(late);
        }
    }
    timer.stop();
}

void EventLoopLateness::fired()
{
    const qint64 now = clock.nsecsElapsed();
    latenessMs.push_back(std::max(0.0, (now - armedAtNs) / 1e6 - intervalMs));
    armedAtNs = now;
    timer.start(intervalMs);
}

EventLoopLateness::Summary EventLoopLateness::summary() const
{
    Summary summary;
    if (latenessMs.empty()) {
        return summary;
    }
    std::vector<double> sorted = latenessMs;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&sorted](double p) {
        const size_t index = static_cast<size_t>(p * (sorted.size() - 1) + 0.5);
        return sorted[std::min(index, sorted.size() - 1)];
    };
    summary.samples = static_cast<int>(sorted.size());
    summary.p50Ms = percentile(0.50);
    summary.p99Ms = percentile(0.99);
    summary.maxMs = sorted.back();
    return summary;
}
