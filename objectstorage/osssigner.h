#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace AlibabaCloud {
namespace OSS {

// The service's request signature:
//   base64(HMAC-SHA1(secret, VERB "\n" Content-MD5 "\n" Content-Type "\n" Date "\n"
//                    CanonicalizedOSSHeaders CanonicalizedResource))
// with the x-oss-* headers lower-cased and sorted, "name:value\n" each, and the resource
// "/<bucket>/<key>" with the key as it is, not percent-encoded, followed by the request's
// sub-resources (such as "objectMeta"), if any: sorted by name, each "name" or "name=value",
// joined by "&" after a "?".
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

    // `subresources`: the query items that name one, unencoded; an empty value gives "name".
    static std::string canonicalResource(const std::string &bucket, const std::string &key,
                                         Headers subresources = {});
    // RFC 1123 in GMT ("Sun, 06 Nov 1994 08:49:37 GMT"), whatever the locale.
    static std::string httpDate(std::time_t time);
    // The inverse of httpDate; false when `text` is not such a date.
    static bool parseHttpDate(const std::string &text, std::time_t *time);
    static std::string base64(const unsigned char *data, size_t size);
    // Empty when `text` is not Base64.
    static std::string fromBase64(const std::string &text);
};

}  // namespace OSS
}  // namespace AlibabaCloud
