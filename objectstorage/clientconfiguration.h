#pragma once

#include <string>

namespace AlibabaCloud {
namespace OSS {

enum class Scheme { Http, Https };

// Settings shared by every request of one client. A default-constructed configuration is what
// the client uses: HTTPS unless the endpoint names its scheme, the server certificate verified
// against the system's CAs, and no proxy (proxies from the environment are not used either).
class ClientConfiguration
{
public:
    ClientConfiguration();

    // Used when the endpoint carries no "http://" or "https://" of its own.
    Scheme scheme;
    long connectTimeoutMs;
    // Longest time a request may go without moving a byte of body either way, the wait for
    // the answer included. A transfer that keeps moving is never cut off, however large.
    long requestTimeoutMs;
    bool verifySSL;
    // Extra trust for the server certificate: a PEM bundle and/or an OpenSSL hashed folder.
    // Empty: the system's CAs only.
    std::string caFile;
    std::string caPath;
    std::string userAgent;
};

}  // namespace OSS
}  // namespace AlibabaCloud
