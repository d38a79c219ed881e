#include "osssigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <istream>
#include <memory>

namespace AlibabaCloud {
namespace OSS {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return text;
}

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string OssSigner::stringToSign(const std::string &verb, const std::string &contentMd5,
                                    const std::string &contentType, const std::string &date,
                                    const Headers &headers, const std::string &resource)
{
    Headers ossHeaders;
    for (const auto &header : headers) {
        std::string name = lowered(header.first);
        if (name.compare(0, 6, "x-oss-") == 0) {
            ossHeaders.emplace_back(std::move(name), trimmed(header.second));
        }
    }
    std::stable_sort(ossHeaders.begin(), ossHeaders.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    std::string text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto &header : ossHeaders) {
        text += header.first + ':' + header.second + '\n';
    }
    return text + resource;
}

std::string OssSigner::sign(const std::string &secret, const std::string &stringToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char *>(stringToSign.data()), stringToSign.size(), digest,
         &length);
    return base64(digest, length);
}

std::string OssSigner::authorization(const std::string &accessKeyId, const std::string &secret,
                                     const std::string &stringToSign)
{
    return "OSS " + accessKeyId + ':' + sign(secret, stringToSign);
}

std::string OssSigner::canonicalResource(const std::string &bucket, const std::string &key)
{
    return '/' + bucket + '/' + key;
}

std::string OssSigner::httpDate(std::time_t time)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

std::string OssSigner::base64(const unsigned char *data, size_t size)
{
    std::string encoded(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&encoded[0]), data,
                                       static_cast<int>(size));
    encoded.resize(static_cast<size_t>(length));
    return encoded;
}

bool OssSigner::contentMd5(std::istream &stream, int64_t length, std::string *digest)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return false;
    }
    char buffer[64 * 1024];
    int64_t remaining = length;
    while (remaining > 0) {
        const auto wanted = static_cast<std::streamsize>(
            std::min<int64_t>(remaining, static_cast<int64_t>(sizeof buffer)));
        stream.read(buffer, wanted);
        const std::streamsize got = stream.gcount();
        if (got <= 0) {
            return false;
        }
        EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(got));
        remaining -= got;
    }
    unsigned char md5[EVP_MAX_MD_SIZE];
    unsigned int md5Length = 0;
    if (EVP_DigestFinal_ex(context.get(), md5, &md5Length) != 1) {
        return false;
    }
    *digest = base64(md5, md5Length);
    return true;
}

}  // namespace OSS
}  // namespace AlibabaCloud
