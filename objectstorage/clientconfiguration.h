#pragma once

#include <memory>
#include <string>

namespace AlibabaCloud {
namespace OSS {

class RetryStrategy;

enum class Scheme { Http, Https };

// Settings shared by every request of one client. A default-constructed configuration is what
// the client uses: HTTPS unless the endpoint names its scheme, the server certificate verified
// against the system's CAs, no proxy (proxies from the environment are not used either), 5 s
// to connect, a transfer cut off after 10 s without progress, up to 3 retries waiting
// 300 ms x 2^n, and the CRC-64 of every upload and whole download compared with the service's.
class ClientConfiguration
{
public:
    ClientConfiguration();

    // Used when the endpoint carries no "http://" or "https://" of its own.
    Scheme scheme;
    long connectTimeoutMs;
    // Longest time a request may go without moving a byte either way, the wait for the answer
    // included. A transfer that keeps moving is never cut off, however large.
    long requestTimeoutMs;
    // Asked after every failed attempt; null: no retries.
    std::shared_ptr<RetryStrategy> retryStrategy;
    bool verifySSL;
    // Extra trust for the server certificate: a PEM bundle and/or an OpenSSL hashed folder.
    // Empty: the system's CAs only.
    std::string caFile;
    std::string caPath;
    std::string userAgent;
    // An upload, or a download of a whole object, whose CRC-64 the service reports differently
    // fails with CrcCheckError.
    bool enableCrc64;
    // After a refusal for a skewed clock, the client dates its requests by the service's clock.
    bool enableDateSkewAdjustment;
};

}  // namespace OSS
}  // namespace AlibabaCloud
