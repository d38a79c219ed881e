#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace AlibabaCloud {
namespace OSS {

// Whether a client's requests may run, shared by the client and the exchanges it runs. Another
// thread disables them to end the client's work at once: a transfer under way is cut off at
// its next step, a wait before a retry ends, and no new request starts until they are enabled
// again. Safe on any thread.
class RequestControl
{
public:
    void disable();
    void enable();
    bool isDisabled() const;

    // Waits `duration`; false when the requests were disabled before or meanwhile.
    bool wait(std::chrono::milliseconds duration);

    // An exchange waiting for its socket is woken when the requests are disabled. `wake` is
    // called under the control's lock, so it must not call back into it.
    using Waker = void (*)(void *waiting);
    void attach(void *waiting, Waker wake);
    void detach(void *waiting);

private:
    struct Waiting
    {
        void *waiting;
        Waker wake;
    };

    mutable std::mutex mutex_;
    std::condition_variable disabled_;
    bool isDisabled_ = false;
    std::vector<Waiting> waiting_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
