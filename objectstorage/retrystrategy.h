#pragma once

#include "osserror.h"

namespace AlibabaCloud {
namespace OSS {

// Decides, after a failed attempt, whether an operation is tried again and after how long.
// `attemptedRetries` counts the retries made so far: 0 after the first attempt. A strategy is
// shared by the clients of one configuration and called from their threads: keep it const.
class RetryStrategy
{
public:
    virtual ~RetryStrategy();

    virtual bool shouldRetry(const OssError &error, long attemptedRetries) const = 0;
    virtual long calcDelayTimeMs(const OssError &error, long attemptedRetries) const = 0;
};

}  // namespace OSS
}  // namespace AlibabaCloud
