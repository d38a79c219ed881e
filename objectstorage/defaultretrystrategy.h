#pragma once

#include "retrystrategy.h"

namespace AlibabaCloud {
namespace OSS {

// Up to `maxRetries` retries, the n-th (from 0) after scaleFactor x 2^n ms, for failures that
// a later attempt may not meet: a 5xx answer, the service's refusal of a skewed clock
// (RequestTimeTooSkewed), and a connection that could not be made, broke, stalled or ended
// short. Every other refusal, a TLS or name failure and a local failure are final.
class DefaultRetryStrategy : public RetryStrategy
{
public:
    explicit DefaultRetryStrategy(long maxRetries = 3, long scaleFactor = 300);

    bool shouldRetry(const OssError &error, long attemptedRetries) const override;
    long calcDelayTimeMs(const OssError &error, long attemptedRetries) const override;

    long maxRetries() const { return maxRetries_; }
    long scaleFactor() const { return scaleFactor_; }

private:
    long maxRetries_;
    long scaleFactor_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
