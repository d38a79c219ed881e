#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <utility>

// Keeps every thread of Qt's global pool busy while it lives, or until released: work handed to
// the pool meanwhile waits, as it does on a machine whose cores are all taken.
class HeldThreadPool
{
public:
    HeldThreadPool() : threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < threads; ++i) {
            // The holds share the semaphores: one that wakes only after this object is gone
            // still finds its own gate open, not the closed gate of the next object here.
            QThreadPool::globalInstance()->start([held = held] {
                held->running.release();
                held->gate.acquire();
            });
        }
        held->running.acquire(threads);
    }
    ~HeldThreadPool() { release(); }
    HeldThreadPool(const HeldThreadPool &) = delete;
    HeldThreadPool &operator=(const HeldThreadPool &) = delete;

    void release() { held->gate.release(threads - std::exchange(released, threads)); }

private:
    struct Holds
    {
        QSemaphore running;
        QSemaphore gate;
    };

    const int threads;
    int released = 0;
    const std::shared_ptr<Holds> held = std::make_shared<Holds>();
};
