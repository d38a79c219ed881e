#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

// The accessor of the client's singletons: the instance at once when it exists, otherwise
// created under a lock by `create` (which decides its parent). Nobody deletes it here.
template <typename T>
class Singleton
{
public:
    template <typename Factory>
    static T *instance(Factory create)
    {
        if (T *existing = self.load(std::memory_order_acquire)) {
            return existing;
        }
        static QMutex mutex;
        QMutexLocker locker(&mutex);
        if (!self.load(std::memory_order_relaxed)) {
            self.store(create(), std::memory_order_release);
        }
        return self.load(std::memory_order_relaxed);
    }

private:
    static inline std::atomic<T *> self{nullptr};
};
