/*
 * Keeps one flag under one mutex. disable() sets it, wakes every attached exchange through its
 * waker and releases every thread blocked in wait(). enable() only clears the flag, so a later
 * wait runs for its full duration again.
 */
#include "requestcontrol.h"

#include <algorithm>

namespace AlibabaCloud {
namespace OSS {

void RequestControl::disable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    isDisabled_ = true;
    for (const Waiting &entry : waiting_) {
        entry.wake(entry.waiting);
    }
    disabled_.notify_all();
}

void RequestControl::enable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    isDisabled_ = false;
}

bool RequestControl::isDisabled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return isDisabled_;
}

bool RequestControl::wait(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping too, so a control that is already disabled returns
    // false at once. A 500 ms wait that sees disable() after 100 ms returns false at that moment.
    return !disabled_.wait_for(lock, duration, [this] { return isDisabled_; });
}

void RequestControl::attach(void *waiting, Waker wake)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({waiting, wake});
}

void RequestControl::detach(void *waiting)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Every entry with this pointer is removed, so an exchange attached twice is gone after one
    // detach.
    waiting_.erase(
        std::remove_if(waiting_.begin(), waiting_.end(),
                       [waiting](const Waiting &entry) { return entry.waiting == waiting; }),
        waiting_.end());
}

}  // namespace OSS
}  // namespace AlibabaCloud
