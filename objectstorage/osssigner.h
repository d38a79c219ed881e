#pragma once

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace AlibabaCloud {
namespace OSS {

// The service's request signature:
//   base64(HMAC-SHA1(secret, VERB "\n" Content-MD5 "\n" Content-Type "\n" Date "\n"
//                    CanonicalizedOSSHeaders CanonicalizedResource))
// with the x-oss-* headers lower-cased and sorted, "name:value\n" each, and the resource
// "/<bucket>/<key>" with the key as it is, not percent-encoded.
class OssSigner
{
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // `headers` may hold any headers; only the x-oss-* ones are signed.
    static std::string stringToSign(const std::string &verb, const std::string &contentMd5,
                                    const std::string &contentType, const std::string &date,
                                    const Headers &headers, const std::string &resource);
    static std::string sign(const std::string &secret, const std::string &stringToSign);
    static std::string authorization(const std::string &accessKeyId, const std::string &secret,
                                     const std::string &stringToSign);

    static std::string canonicalResource(const std::string &bucket, const std::string &key);
    // RFC 1123 in GMT ("Sun, 06 Nov 1994 08:49:37 GMT"), whatever the locale.
    static std::string httpDate(std::time_t time);
    static std::string base64(const unsigned char *data, size_t size);

    // Base64 MD5 of the next `length` bytes of `stream`; false when fewer can be read.
    static bool contentMd5(std::istream &stream, int64_t length, std::string *digest);
};

}  // namespace OSS
}  // namespace AlibabaCloud
