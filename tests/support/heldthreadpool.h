#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <utility>

// Keeps every thread of Qt's global pool busy while it lives, or until released: work handed to
// the pool meanwhile waits, as it does on a machine whose cores are all taken.
class HeldThreadPool
{
public:
    HeldThreadPool() : threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < threads; ++i) {
            QThreadPool::globalInstance()->start([this] {
                running.release();
                gate.acquire();
            });
        }
        running.acquire(threads);
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release() { gate.release(threads - std::exchange(released, threads)); }

private:
    const int threads;
    int released = 0;
    QSemaphore running;
    QSemaphore gate;
};
