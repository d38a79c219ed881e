#include "ossclient.h"

#include "httpexchange.h"
#include "mimetype.h"
#include "osssigner.h"
#include "quietstream.h"
#include "sdklease.h"

#include <algorithm>
#include <ctime>

namespace AlibabaCloud {
namespace OSS {

namespace {

// Header values go on the wire as they are.
bool isHeaderSafe(const std::string &text)
{
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string xmlElement(const std::string &xml, const std::string &name)
{
    const std::string open = '<' + name + '>';
    const auto start = xml.find(open);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = xml.find("</" + name + '>', start + open.size());
    if (end == std::string::npos) {
        return {};
    }
    std::string text = xml.substr(start + open.size(), end - start - open.size());
    static const std::pair<const char *, char> entities[] = {{"&lt;", '<'},   {"&gt;", '>'},
                                                             {"&quot;", '"'}, {"&apos;", '\''},
                                                             {"&#39;", '\''}, {"&amp;", '&'}};
    for (const auto &entity : entities) {
        const std::string from = entity.first;
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
            text.replace(at, from.size(), 1, entity.second);
        }
    }
    return text;
}

OssError serviceError(const HttpExchange &exchange)
{
    const std::string requestId = exchange.responseHeader("x-oss-request-id");
    const std::string code = xmlElement(exchange.responseBody(), "Code");
    if (code.empty()) {
        return OssError(OssError::HttpError,
                        "the service answered HTTP status " + std::to_string(exchange.status()),
                        exchange.status(), requestId);
    }
    return OssError(code, xmlElement(exchange.responseBody(), "Message"), exchange.status(),
                    requestId);
}

OssError notInitialized()
{
    return OssError(OssError::SdkNotInitialized,
                    "the SDK is not initialised: call InitializeSdk() first");
}

}  // namespace

OssClient::OssClient(const std::string &endpoint, const std::string &accessKeyId,
                     const std::string &accessKeySecret, const std::string &securityToken,
                     const ClientConfiguration &configuration)
    : endpoint_(endpoint, configuration.scheme),
      accessKeyId_(accessKeyId),
      accessKeySecret_(accessKeySecret),
      securityToken_(securityToken),
      configuration_(configuration)
{}

OssError OssClient::checkTarget(const std::string &bucket, const std::string &key) const
{
    if (!endpoint_.isValid()) {
        return OssError(OssError::InvalidArgument, "the endpoint is not a host, host:port or URL");
    }
    if (!OssEndpoint::isValidBucket(bucket)) {
        return OssError(OssError::InvalidArgument, "invalid bucket name \"" + bucket + '"');
    }
    if (!OssEndpoint::isValidKey(key)) {
        return OssError(OssError::InvalidArgument, "invalid object key \"" + key + '"');
    }
    if (!isHeaderSafe(accessKeyId_) || !isHeaderSafe(securityToken_)) {
        return OssError(OssError::InvalidArgument, "the credentials hold control characters");
    }
    return {};
}

void OssClient::sign(HttpExchange &exchange, const std::string &verb, const std::string &contentMd5,
                     const std::string &contentType, const std::string &bucket,
                     const std::string &key) const
{
    const std::string date = OssSigner::httpDate(std::time(nullptr));
    OssSigner::Headers ossHeaders;
    if (!securityToken_.empty()) {
        ossHeaders.emplace_back("x-oss-security-token", securityToken_);
    }
    exchange.addHeader("Date", date);
    if (!contentType.empty()) {
        exchange.addHeader("Content-Type", contentType);
    }
    if (!contentMd5.empty()) {
        exchange.addHeader("Content-MD5", contentMd5);
    }
    for (const auto &header : ossHeaders) {
        exchange.addHeader(header.first, header.second);
    }
    const std::string stringToSign = OssSigner::stringToSign(
        verb, contentMd5, contentType, date, ossHeaders, OssSigner::canonicalResource(bucket, key));
    exchange.addHeader("Authorization",
                       OssSigner::authorization(accessKeyId_, accessKeySecret_, stringToSign));
}

PutObjectOutcome OssClient::PutObject(const PutObjectRequest &request) const
{
    const SdkLease lease;
    if (!lease) {
        return notInitialized();
    }
    const std::string &bucket = request.Bucket();
    const std::string &key = request.Key();
    OssError invalid = checkTarget(bucket, key);
    if (!invalid.Code().empty()) {
        return invalid;
    }

    std::iostream *content = request.Body().get();
    if (!content) {
        return OssError(OssError::InvalidStream, "the request has no content stream");
    }
    const QuietStream quiet(*content);
    if (content->fail()) {
        return OssError(OssError::InvalidStream,
                        "the content stream is in a failed state (a file that did not open?)");
    }
    content->clear();  // a stream read to its end has only eofbit set; it is still usable
    const std::streampos start = content->tellg();
    content->seekg(0, std::ios::end);
    const std::streampos end = content->tellg();
    content->seekg(start);
    if (start == std::streampos(-1) || end == std::streampos(-1) || !*content) {
        return OssError(OssError::InvalidStream, "the content stream cannot be positioned");
    }
    const int64_t length = static_cast<int64_t>(end - start);

    std::string contentMd5;
    if (!OssSigner::contentMd5(*content, length, &contentMd5)) {
        return OssError(OssError::StreamReadError, "the content stream could not be read");
    }
    content->clear();
    content->seekg(start);

    HttpExchange exchange(HttpExchange::Method::Put, endpoint_.objectUrl(bucket, key),
                          configuration_);
    sign(exchange, "PUT", contentMd5, MimeType::forKey(key), bucket, key);
    exchange.setBody(content, length, request.transferProgress());

    if (!exchange.perform()) {
        if (exchange.bodyReadFailed()) {
            return OssError(OssError::StreamReadError,
                            "the content stream ended before its announced length");
        }
        return OssError(OssError::NetworkError, exchange.errorMessage());
    }
    if (exchange.status() / 100 != 2) {
        return serviceError(exchange);
    }
    return PutObjectResult(exchange.responseHeader("ETag"),
                           exchange.responseHeader("x-oss-request-id"));
}

bool OssClient::DoesObjectExist(const std::string &bucket, const std::string &key) const
{
    const SdkLease lease;
    if (!lease || !checkTarget(bucket, key).Code().empty()) {
        return false;
    }
    HttpExchange exchange(HttpExchange::Method::Head, endpoint_.objectUrl(bucket, key),
                          configuration_);
    sign(exchange, "HEAD", {}, {}, bucket, key);
    return exchange.perform() && exchange.status() == 200;
}

}  // namespace OSS
}  // namespace AlibabaCloud
