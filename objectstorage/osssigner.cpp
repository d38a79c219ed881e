/*
 * Builds and signs the service's string to sign, and supplies the date and Base64 helpers the
 * signature needs. canonicalResource and stringToSign assemble the text, sign computes the
 * HMAC-SHA1, and authorization wraps it as "OSS id:signature". httpDate produces the Date value
 * that is signed, and parseHttpDate reads such dates back. Day and month names come from fixed
 * tables rather than strftime, so the locale cannot change them.
 */
#include "osssigner.h"

#include "asciitext.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>

namespace AlibabaCloud {
namespace OSS {

std::string OssSigner::stringToSign(const std::string &verb, const std::string &contentMd5,
                                    const std::string &contentType, const std::string &date,
                                    const Headers &headers, const std::string &resource)
{
    Headers ossHeaders;
    for (const auto &header : headers) {
        std::string name = AsciiText::lowered(header.first);
        // Names shorter than six characters compare unequal and are skipped. Values of the kept
        // headers lose their surrounding whitespace.
        if (name.compare(0, 6, "x-oss-") == 0) {
            ossHeaders.emplace_back(std::move(name), AsciiText::trimmedOws(header.second));
        }
    }
    // stable_sort keeps repeated names in the order they were given, so two "x-oss-meta-a" headers
    // sign as two lines in sending order.
    std::stable_sort(ossHeaders.begin(), ossHeaders.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    // Empty fields still get their newline; a GET without MD5 or type gives "GET\n\n\n<date>\n".
    std::string text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto &header : ossHeaders) {
        text += header.first + ':' + header.second + '\n';
    }
    // The resource follows the last header line without a newline of its own.
    return text + resource;
}

std::string OssSigner::sign(const std::string &secret, const std::string &stringToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC writes `length` bytes into digest, 20 for SHA-1, which base64 turns into 28 characters.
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

std::string OssSigner::canonicalResource(const std::string &bucket, const std::string &key,
                                         Headers subresources)
{
    // Unlike in objectUrl, the key goes in unencoded here; key "a b" gives "/b/a b".
    std::string resource = '/' + bucket + '/' + key;
    std::stable_sort(subresources.begin(), subresources.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    char separator = '?';
    // For example, {"uploadId","7"} and {"acl",""} sort and join to "?acl&uploadId=7".
    for (const auto &subresource : subresources) {
        resource += separator + subresource.first;
        if (!subresource.second.empty()) {
            resource += '=' + subresource.second;
        }
        separator = '&';
    }
    return resource;
}

std::string OssSigner::httpDate(std::time_t time)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // gmtime_r breaks the time down in UTC without using the static buffer shared by gmtime.
    gmtime_r(&time, &utc);
    char text[40];
    // The 40-byte buffer holds the 29 characters such a date has with a four-digit year.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                  utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return text;
}

bool OssSigner::parseHttpDate(const std::string &text, std::time_t *time)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char weekday[4] = {};
    char month[4] = {};
    std::tm utc{};
    int consumed = 0;
    // %n is stored only when the whole pattern up to "GMT" matched, so consumed stays 0 for text
    // cut short after the seconds. %n does not count toward the 7 that sscanf returns.
    if (std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", weekday, &utc.tm_mday,
                    month, &utc.tm_year, &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed) != 7 ||
        consumed == 0) {
        return false;
    }
    const auto found =
        std::find_if(std::begin(months), std::end(months),
                     [&month](const char *name) { return month == std::string(name); });
    // A seconds value of 60 admits a leap second. The weekday is read but not compared with the
    // date.
    if (found == std::end(months) || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 ||
        utc.tm_min > 59 || utc.tm_sec > 60) {
        return false;
    }
    utc.tm_mon = static_cast<int>(found - std::begin(months));
    // struct tm counts years from 1900, so 1994 becomes 94 before timegm reads the fields as UTC.
    utc.tm_year -= 1900;
    *time = timegm(&utc);
    return true;
}

std::string OssSigner::base64(const unsigned char *data, size_t size)
{
    // Four characters are written per three input bytes, with padding, plus a terminating NUL; the
    // +1 makes room for the NUL, and resize drops it.
    std::string encoded(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&encoded[0]), data,
                                       static_cast<int>(size));
    encoded.resize(static_cast<size_t>(length));
    return encoded;
}

std::string OssSigner::fromBase64(const std::string &text)
{
    // Only whole four-character groups are accepted; "QQ=", for example, returns empty.
    if (text.size() % 4 != 0) {
        return {};
    }
    // Each group yields at most three bytes, and one more byte is spare.
    std::string decoded(text.size() / 4 * 3 + 1, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(&decoded[0]),
                                       reinterpret_cast<const unsigned char *>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t size = static_cast<size_t>(length);
    // Each trailing '=' removes one counted zero byte; "QQ==" decodes to length 3 and is trimmed
    // to the single byte 'A'.
    for (auto pad = text.rbegin(); pad != text.rend() && *pad == '=' && size > 0; ++pad) {
        --size;
    }
    decoded.resize(size);
    return decoded;
}

}  // namespace OSS
}  // namespace AlibabaCloud
