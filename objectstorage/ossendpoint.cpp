/*
 * Parses an endpoint string into a scheme, an authority and an addressing style, and builds object
 * URLs from them. The constructor trims the text, takes an optional http or https scheme, drops
 * one trailing slash, and then splits off either a bracketed IPv6 host or a host with an optional
 * port, checking each part. Any failed check returns early with valid_ still false, so isValid
 * must be checked before objectUrl is used. The static bucket, key and encoding helpers use the
 * same character tests.
 */
#include "ossendpoint.h"

#include "asciitext.h"

#include <arpa/inet.h>

#include <algorithm>

namespace AlibabaCloud {
namespace OSS {

namespace {

// Locale-independent: a Qt application switches the C locale to the user's.
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool isLower(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}

bool isAlnum(unsigned char c)
{
    return isDigit(c) || isLower(c) || (c >= 'A' && c <= 'Z');
}

bool isValidPort(const std::string &port)
{
    // Allowing at most five digits keeps std::stoi from overflowing or throwing; "0" and values
    // from "65536" to "99999" still fail the range check.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) {
        return false;
    }
    const int value = std::stoi(port);
    return value > 0 && value <= 65535;
}

bool isValidHostName(const std::string &host)
{
    return !host.empty() && host.front() != '.' && host.front() != '-' &&
           std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return isAlnum(c) || c == '-' || c == '.'; });
}

bool isIpv4(const std::string &host)
{
    in_addr address;
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool isIpv6(const std::string &host)
{
    in6_addr address;
    return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

}  // namespace

OssEndpoint::OssEndpoint(const std::string &endpoint, Scheme defaultScheme)
{
    std::string rest = AsciiText::trimmed(endpoint);
    // This is set before looking for "://", so an endpoint without a scheme keeps the configured
    // default.
    scheme_ = defaultScheme == Scheme::Http ? "http" : "https";
    const auto schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        scheme_ = AsciiText::lowered(rest.substr(0, schemeEnd));
        // An unknown scheme such as "ftp" leaves the endpoint invalid.
        if (scheme_ != "http" && scheme_ != "https") {
            return;
        }
        rest = rest.substr(schemeEnd + 3);
    }
    // A trailing slash is harmless; any other path would be silently dropped, so refuse it.
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    if (rest.find('/') != std::string::npos) {
        return;
    }

    std::string host;
    std::string port;
    bool ipv6 = false;
    // For a bracketed IPv6 literal such as "[::1]:8080", the host is "::1" and the port is "8080".
    // Anything after ']' other than ":port" is refused.
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            return;
        }
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return;
            }
            port = after.substr(1);
            if (!isValidPort(port)) {
                return;
            }
        }
        if (!isIpv6(host)) {
            return;
        }
        ipv6 = true;
    } else {
        // rfind takes the last colon. With no colon it returns npos, and substr keeps the whole
        // text as the host. An unbracketed "::1" splits into host ":" and port "1", and then fails
        // the host check.
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (!isValidPort(port)) {
                return;
            }
        }
        if (!isValidHostName(host)) {
            return;
        }
    }

    // Lower-casing happens after validation, so "OSS.Example.com" appears as "oss.example.com" in
    // every URL.
    host = AsciiText::lowered(host);
    pathStyle_ = ipv6 || isIpv4(host) || !port.empty();
    authority_ = ipv6 ? '[' + host + ']' : host;
    if (!port.empty()) {
        authority_ += ':' + port;
    }
    // This is reached only after every check has passed.
    valid_ = true;
}

std::string OssEndpoint::objectUrl(const std::string &bucket, const std::string &key) const
{
    if (pathStyle_) {
        return scheme_ + "://" + authority_ + '/' + bucket + '/' + encodeKey(key);
    }
    return scheme_ + "://" + bucket + '.' + authority_ + '/' + encodeKey(key);
}

std::string OssEndpoint::encodeKey(const std::string &key)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(key.size() * 3);
    // Each byte is tested as unsigned, so UTF-8 bytes above 0x7F are always encoded; 'é' (C3 A9)
    // becomes "%C3%A9". Unreserved characters and '/' pass through unchanged.
    for (const unsigned char c : key) {
        if (isAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

bool OssEndpoint::isValidBucket(const std::string &bucket)
{
    // The bucket becomes a host label in virtual-host style.
    return bucket.size() >= 3 && bucket.size() <= 63 && bucket.front() != '-' &&
           bucket.back() != '-' && std::all_of(bucket.begin(), bucket.end(), [](unsigned char c) {
               return isLower(c) || isDigit(c) || c == '-';
           });
}

bool OssEndpoint::isValidKey(const std::string &key)
{
    // The length is counted in raw bytes before encoding, from 1 to 1023.
    return !key.empty() && key.size() <= 1023 && key.front() != '/' && key.front() != '\\';
}

}  // namespace OSS
}  // namespace AlibabaCloud
