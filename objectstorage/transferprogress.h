#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace AlibabaCloud {
namespace OSS {

// Called on the thread that runs the transfer, each time more of the body has been sent:
// the bytes of this step, the bytes sent so far and the body's size.
using TransferProgressHandler =
    std::function<void(size_t increment, int64_t transferred, int64_t total, void *userData)>;

struct TransferProgress
{
    TransferProgressHandler Handler;
    void *UserData = nullptr;
};

}  // namespace OSS
}  // namespace AlibabaCloud
