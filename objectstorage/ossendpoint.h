#pragma once

#include "clientconfiguration.h"

#include <string>

namespace AlibabaCloud {
namespace OSS {

// Where a client's requests go. The endpoint is a host ("oss.example.com"), "host:port", or
// either of them after "http://" or "https://"; without a scheme the configuration's applies.
// A host that is an IP address or has a port is addressed path style ("/<bucket>/<key>"), any
// other name virtual-host style ("<bucket>.<host>/<key>").
class OssEndpoint
{
public:
    OssEndpoint(const std::string &endpoint, Scheme defaultScheme);

    bool isValid() const { return valid_; }
    bool isPathStyle() const { return pathStyle_; }

    // The request URL of an object, its key percent-encoded as UTF-8 bytes ('/' kept).
    std::string objectUrl(const std::string &bucket, const std::string &key) const;

    static std::string encodeKey(const std::string &key);
    static bool isValidBucket(const std::string &bucket);
    static bool isValidKey(const std::string &key);

private:
    bool valid_ = false;
    bool pathStyle_ = true;
    std::string scheme_;
    std::string authority_;  // host, bracketed when IPv6, with ":port" when given
};

}  // namespace OSS
}  // namespace AlibabaCloud
