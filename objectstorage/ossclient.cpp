/*
 * Implements the client's object calls on top of HttpExchange. Each public call holds an SDK
 * lease, checks its target, fills a Call with the verb, resource, headers and body, and passes it
 * to run(). run() builds the URL once. For each attempt it rewinds the body, creates a fresh
 * exchange, signs it, and lets attempt() turn the outcome into an OssError, whose empty Code means
 * success. The configured retry strategy decides whether to go again and how long to wait, and the
 * shared RequestControl can cut that wait short. A clock offset learnt from a skew error stays in
 * the client and shifts every later signature.
 */
#include "ossclient.h"

#include "httpexchange.h"
#include "mimetype.h"
#include "osssigner.h"
#include "quietstream.h"
#include "requestcontrol.h"
#include "retrystrategy.h"
#include "sdklease.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <istream>
#include <sstream>

namespace AlibabaCloud {
namespace OSS {

namespace {

// Header values go on the wire as they are.
bool isHeaderSafe(const std::string &text)
{
    // Rejects bytes below 0x20 and 0x7F, CR and LF among them, so a value cannot end its header
    // line early; bytes of 0x80 and above pass.
    return std::none_of(text.begin(), text.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Finds the first "<name>" written exactly so, with no attributes, and the next matching close
// tag. It returns empty when either is missing.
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
    // "&amp;" is replaced last, so "&amp;lt;" becomes the text "&lt;" and not "<".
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
    // An answer to HEAD has no body: the service sends its error document in a header.
    const std::string xml = exchange.responseBody().empty()
                                ? OssSigner::fromBase64(exchange.responseHeader("x-oss-err"))
                                : exchange.responseBody();
    const std::string code = xmlElement(xml, "Code");
    // An answer whose body has no Code element still becomes an error, carrying only its HTTP
    // status.
    if (code.empty()) {
        return OssError(OssError::HttpError,
                        "the service answered HTTP status " + std::to_string(exchange.status()),
                        exchange.status(), requestId);
    }
    return OssError(code, xmlElement(xml, "Message"), exchange.status(), requestId);
}

bool parseUnsigned(const std::string &text, uint64_t *value)
{
    // Digits only, so a sign, spaces or an empty value fail before strtoull, which would otherwise
    // accept them.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // strtoull sets errno only on failure, so it is cleared first. A value above 2^64 - 1 sets
    // ERANGE and is rejected.
    errno = 0;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

OssError notInitialized()
{
    return OssError(OssError::SdkNotInitialized,
                    "the SDK is not initialised: call InitializeSdk() first");
}

}  // namespace

// control_ is shared with every exchange this client creates, so DisableRequest reaches requests
// already in flight, and retry waits too.
OssClient::OssClient(const std::string &endpoint, const std::string &accessKeyId,
                     const std::string &accessKeySecret, const std::string &securityToken,
                     const ClientConfiguration &configuration)
    : endpoint_(endpoint, configuration.scheme),
      accessKeyId_(accessKeyId),
      accessKeySecret_(accessKeySecret),
      securityToken_(securityToken),
      configuration_(configuration),
      control_(std::make_shared<RequestControl>())
{}

void OssClient::DisableRequest()
{
    // Ends every running or waiting request of this client and refuses new ones until
    // EnableRequest is called.
    control_->disable();
}

void OssClient::EnableRequest()
{
    control_->enable();
}

// An empty Code in the returned error means the target is usable. The key id and token are checked
// because they go into headers.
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

// One logical request, kept across attempts so that each retry rebuilds an identical exchange.
struct OssClient::Call
{
    HttpExchange::Method method;
    std::string verb;
    std::string bucket;
    std::string key;
    OssSigner::Headers subresources;  // query items that the signature covers
    OssSigner::Headers headers;       // sent as they are, unsigned
    std::string contentType;
    bool keepsContent = false;  // the answer's body is the result, kept whatever its length
    bool wholeContent = false;  // and it is the whole object, which has a CRC-64
    // Not owned; it points into the request's stream, and bodyStart is where each attempt rewinds
    // it to.
    std::iostream *body = nullptr;
    std::streampos bodyStart;
    int64_t bodyLength = 0;
    TransferProgress progress;
};

// The same date string is sent and signed. The security token is both sent and included in the
// signed x-oss headers. call.headers, such as Range, are sent but left out of the signature.
void OssClient::sign(HttpExchange &exchange, const Call &call) const
{
    const std::string date =
        OssSigner::httpDate(std::time(nullptr) + static_cast<std::time_t>(clockOffsetSeconds_));
    OssSigner::Headers ossHeaders;
    if (!securityToken_.empty()) {
        ossHeaders.emplace_back("x-oss-security-token", securityToken_);
    }
    exchange.addHeader("Date", date);
    if (!call.contentType.empty()) {
        exchange.addHeader("Content-Type", call.contentType);
    }
    for (const auto &header : call.headers) {
        exchange.addHeader(header.first, header.second);
    }
    for (const auto &header : ossHeaders) {
        exchange.addHeader(header.first, header.second);
    }
    const std::string stringToSign = OssSigner::stringToSign(
        call.verb, {}, call.contentType, date, ossHeaders,
        OssSigner::canonicalResource(call.bucket, call.key, call.subresources));
    exchange.addHeader("Authorization",
                       OssSigner::authorization(accessKeyId_, accessKeySecret_, stringToSign));
}

// The offset is the server's Date header minus local time; if the server is 300 s ahead, later
// signatures are dated 300 s later. An unparsable Date leaves the offset unchanged.
void OssClient::adoptServerClock(const HttpExchange &exchange) const
{
    std::time_t server = 0;
    if (OssSigner::parseHttpDate(exchange.responseHeader("Date"), &server)) {
        clockOffsetSeconds_ =
            static_cast<int64_t>(server) - static_cast<int64_t>(std::time(nullptr));
    }
}

OssError OssClient::attempt(const Call &call, HttpExchange &exchange) const
{
    // Failures are checked in this order because a cancelled, short-read or refused transfer also
    // leaves curl's own abort failure.
    if (!exchange.perform()) {
        if (exchange.cancelled()) {
            return OssError(OssError::RequestCancelled, "the request was cancelled");
        }
        if (exchange.bodyReadFailed()) {
            return OssError(OssError::StreamReadError,
                            "the content stream ended before its announced length");
        }
        if (exchange.responseWriteFailed()) {
            return OssError(OssError::InvalidStream, exchange.errorMessage());
        }
        return OssError::networkError(exchange.failure(), exchange.errorMessage());
    }
    if (exchange.status() / 100 != 2) {
        return serviceError(exchange);
    }
    const std::string reported = exchange.responseHeader("x-oss-hash-crc64ecma");
    // The upload check needs every byte sent, since bodyCrc64 covers only the bytes read so far.
    if (call.body && configuration_.enableCrc64 && !reported.empty()) {
        uint64_t stored = 0;
        if (!parseUnsigned(reported, &stored) || !exchange.bodySentWhole() ||
            stored != exchange.bodyCrc64()) {
            return OssError(OssError::CrcCheckError,
                            "the service stored CRC-64 " + reported + ", but " +
                                std::to_string(exchange.bodyCrc64()) + " was sent",
                            exchange.status(), exchange.responseHeader("x-oss-request-id"));
        }
    }
    // Only for a whole object: for a range, the header gives the whole object's CRC-64, not that
    // of the bytes received.
    if (call.wholeContent && configuration_.enableCrc64 && !reported.empty()) {
        uint64_t stored = 0;
        if (!parseUnsigned(reported, &stored) || stored != exchange.responseCrc64()) {
            return OssError(OssError::CrcCheckError,
                            "the service stored CRC-64 " + reported + ", but " +
                                std::to_string(exchange.responseCrc64()) + " arrived",
                            exchange.status(), exchange.responseHeader("x-oss-request-id"));
        }
    }
    return {};
}

OssError OssClient::run(const Call &call, std::unique_ptr<HttpExchange> *answered) const
{
    // Subresources are appended in order, and an empty value adds only its name, so objectMeta
    // gives "?objectMeta".
    std::string url = endpoint_.objectUrl(call.bucket, call.key);
    char separator = '?';
    for (const auto &subresource : call.subresources) {
        url += separator + OssEndpoint::encodeKey(subresource.first);
        if (!subresource.second.empty()) {
            url += '=' + OssEndpoint::encodeKey(subresource.second);
        }
        separator = '&';
    }
    const RetryStrategy *strategy = configuration_.retryStrategy.get();
    for (long retries = 0;; ++retries) {
        // Each attempt rewinds the body, since an earlier one may have read part or all of it.
        if (call.body) {
            call.body->clear();
            call.body->seekg(call.bodyStart);
            if (!*call.body) {
                return OssError(OssError::StreamReadError,
                                "the content stream cannot be rewound for another attempt");
            }
        }
        auto exchange = std::make_unique<HttpExchange>(call.method, url, configuration_, control_);
        sign(*exchange, call);
        if (call.body) {
            exchange->setBody(call.body, call.bodyLength, call.progress);
        }
        if (call.keepsContent) {
            // Each attempt starts its content afresh: one cut off may have left part of it.
            exchange->setResponseContent(std::make_shared<std::stringstream>(
                std::ios::in | std::ios::out | std::ios::binary));
        }
        // The exchange is handed out even on failure, so the skew adjustment and the caller can
        // read its headers.
        OssError error = attempt(call, *exchange);
        *answered = std::move(exchange);
        if (error.Code().empty()) {
            return error;
        }
        // The clock is adjusted before the retry decision, so a retry that follows is signed with
        // the server's time.
        if (error.Code() == OssError::RequestTimeTooSkewed &&
            configuration_.enableDateSkewAdjustment) {
            adoptServerClock(**answered);
        }
        // A cancellation is never retried. The strategy sees the number of retries made so far,
        // starting at 0.
        if (error.Code() == OssError::RequestCancelled || !strategy ||
            !strategy->shouldRetry(error, retries)) {
            return error;
        }
        const long delay = strategy->calcDelayTimeMs(error, retries);
        // A negative delay becomes 0. The wait returns false when requests are disabled meanwhile.
        if (!control_->wait(std::chrono::milliseconds(std::max(0L, delay)))) {
            return OssError(OssError::RequestCancelled, "the request was cancelled");
        }
    }
}

PutObjectOutcome OssClient::PutObject(const PutObjectRequest &request) const
{
    // The lease is held until the call returns, covering every attempt.
    const SdkLease lease;
    if (!lease) {
        return notInitialized();
    }
    Call call;
    call.method = HttpExchange::Method::Put;
    call.verb = "PUT";
    call.bucket = request.Bucket();
    call.key = request.Key();
    OssError invalid = checkTarget(call.bucket, call.key);
    if (!invalid.Code().empty()) {
        return invalid;
    }

    std::iostream *content = request.Body().get();
    if (!content) {
        return OssError(OssError::InvalidStream, "the request has no content stream");
    }
    const QuietStream quiet(*content);
    // Rejected before clear() below, which would hide a stream that never opened.
    if (content->fail()) {
        return OssError(OssError::InvalidStream,
                        "the content stream is in a failed state (a file that did not open?)");
    }
    content->clear();  // a stream read to its end has only eofbit set; it is still usable
    // The body runs from the current position to the end. A stream at 10 with its end at 110 sends
    // 100 bytes.
    const std::streampos start = content->tellg();
    content->seekg(0, std::ios::end);
    const std::streampos end = content->tellg();
    content->seekg(start);
    if (start == std::streampos(-1) || end == std::streampos(-1) || !*content) {
        return OssError(OssError::InvalidStream, "the content stream cannot be positioned");
    }
    call.contentType = MimeType::forKey(call.key);
    call.body = content;
    call.bodyStart = start;
    call.bodyLength = static_cast<int64_t>(end - start);
    call.progress = request.transferProgress();

    std::unique_ptr<HttpExchange> exchange;
    const OssError error = run(call, &exchange);
    if (!error.Code().empty()) {
        return error;
    }
    return PutObjectResult(exchange->responseHeader("ETag"),
                           exchange->responseHeader("x-oss-request-id"));
}

bool OssClient::DoesObjectExist(const std::string &bucket, const std::string &key) const
{
    const SdkLease lease;
    // Any failure counts as "does not exist": an uninitialised SDK, a bad target, a network error
    // or an error answer.
    if (!lease || !checkTarget(bucket, key).Code().empty()) {
        return false;
    }
    Call call;
    call.method = HttpExchange::Method::Head;
    call.verb = "HEAD";
    call.bucket = bucket;
    call.key = key;
    // The objectMeta subresource is part of the signed resource as well as the URL.
    call.subresources = {{"objectMeta", {}}};
    std::unique_ptr<HttpExchange> exchange;
    return run(call, &exchange).Code().empty() && exchange->status() == 200;
}

ObjectMetaDataOutcome OssClient::HeadObject(const std::string &bucket, const std::string &key) const
{
    const SdkLease lease;
    if (!lease) {
        return notInitialized();
    }
    OssError invalid = checkTarget(bucket, key);
    if (!invalid.Code().empty()) {
        return invalid;
    }
    Call call;
    call.method = HttpExchange::Method::Head;
    call.verb = "HEAD";
    call.bucket = bucket;
    call.key = key;
    std::unique_ptr<HttpExchange> exchange;
    OssError error = run(call, &exchange);
    if (!error.Code().empty()) {
        return error;
    }
    uint64_t length = 0;
    uint64_t crc64 = 0;
    // Content-Length is required; a missing or unparsable CRC-64 becomes 0.
    if (!parseUnsigned(exchange->responseHeader("Content-Length"), &length)) {
        return OssError(OssError::HttpError, "the service named no length of the object",
                        exchange->status(), exchange->responseHeader("x-oss-request-id"));
    }
    if (!parseUnsigned(exchange->responseHeader("x-oss-hash-crc64ecma"), &crc64)) {
        crc64 = 0;
    }
    return ObjectMetaData(static_cast<int64_t>(length), crc64, exchange->responseHeader("ETag"));
}

GetObjectOutcome OssClient::GetObject(const GetObjectRequest &request) const
{
    const SdkLease lease;
    if (!lease) {
        return notInitialized();
    }
    Call call;
    call.method = HttpExchange::Method::Get;
    call.verb = "GET";
    call.bucket = request.Bucket();
    call.key = request.Key();
    call.keepsContent = true;
    // A range gets no CRC check, since the service's header describes the whole object.
    call.wholeContent = !request.hasRange();
    OssError invalid = checkTarget(call.bucket, call.key);
    if (!invalid.Code().empty()) {
        return invalid;
    }
    if (request.hasRange()) {
        const int64_t start = request.RangeStart();
        const int64_t end = request.RangeEnd();
        // A start of -1 with a positive end asks for the last end bytes: -1 and 500 give
        // "bytes=-500". A start with no end gives "bytes=100-". 100 and 199 give "bytes=100-199".
        // Anything else, such as 5 and 3, is refused.
        const bool suffix = start == -1 && end > 0;
        const bool span = start >= 0 && (end == -1 || end >= start);
        if (!suffix && !span) {
            return OssError(OssError::InvalidArgument, "invalid range " + std::to_string(start) +
                                                           " to " + std::to_string(end));
        }
        call.headers.emplace_back("Range", "bytes=" + (start < 0 ? "" : std::to_string(start)) +
                                               '-' + (end < 0 ? "" : std::to_string(end)));
    }

    std::unique_ptr<HttpExchange> exchange;
    const OssError error = run(call, &exchange);
    if (!error.Code().empty()) {
        return error;
    }
    uint64_t crc64 = 0;
    if (!parseUnsigned(exchange->responseHeader("x-oss-hash-crc64ecma"), &crc64)) {
        crc64 = 0;
    }
    const std::shared_ptr<std::iostream> &content = exchange->responseContent();
    // Rewound so the caller reads from the first byte; the length given is what arrived, not the
    // object's size.
    content->seekg(0);
    return GetObjectResult(
        content,
        ObjectMetaData(exchange->responseLength(), crc64, exchange->responseHeader("ETag")),
        exchange->responseHeader("x-oss-request-id"));
}

}  // namespace OSS
}  // namespace AlibabaCloud
