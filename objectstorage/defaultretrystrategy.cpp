/*
 * Decides whether to retry from the HTTP status, the service's error code and the kind of network
 * failure, and doubles the delay between retries.
 */
#include "defaultretrystrategy.h"

#include <algorithm>

namespace AlibabaCloud {
namespace OSS {

// Negative arguments are clamped to 0, meaning no retries or no wait.
DefaultRetryStrategy::DefaultRetryStrategy(long maxRetries, long scaleFactor)
    : maxRetries_(std::max(0L, maxRetries)), scaleFactor_(std::max(0L, scaleFactor))
{}

bool DefaultRetryStrategy::shouldRetry(const OssError &error, long attemptedRetries) const
{
    // attemptedRetries counts the retries already made. With maxRetries 3, calls with 0, 1 and 2
    // may retry, and the fourth failure is final.
    if (attemptedRetries >= maxRetries_) {
        return false;
    }
    if (error.HttpStatus() >= 500 && error.HttpStatus() <= 599) {
        return true;
    }
    // Only a 403 with this code qualifies; any other 403 is final.
    if (error.HttpStatus() == 403 && error.Code() == OssError::RequestTimeTooSkewed) {
        return true;
    }
    switch (error.NetworkFailureKind()) {
        case OssError::NetworkFailure::Connect:
        case OssError::NetworkFailure::Timeout:
        case OssError::NetworkFailure::PartialTransfer:
        case OssError::NetworkFailure::Send:
        case OssError::NetworkFailure::Receive:
            return true;
        case OssError::NetworkFailure::None:
        case OssError::NetworkFailure::HostNotFound:
        case OssError::NetworkFailure::Certificate:
        case OssError::NetworkFailure::Other:
            break;
    }
    return false;
}

long DefaultRetryStrategy::calcDelayTimeMs(const OssError &, long attemptedRetries) const
{
    // Capped so that a large count cannot shift past the width of long.
    return scaleFactor_ << std::clamp(attemptedRetries, 0L, 20L);
}

}  // namespace OSS
}  // namespace AlibabaCloud
