/*
 * Serves object requests for one bucket. handle sets the request id and Date headers, then turns
 * away unsupported methods, invalid keys and requests that fail authorize. Before each refusal it
 * drains the unread body, so its size is still journaled. PUT streams the body into an incoming
 * file while hashing it, and commits it only when it arrived whole, was written and matches any
 * Content-MD5. GET and HEAD answer headers and content, with one byte range for GET. Every error
 * passes through fail, which builds the XML error document, or for HEAD puts it base64-encoded
 * into a header.
 */
#include "ossservice.h"

#include "crc64ecma.h"
#include "osssignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrlQuery>

#include <openssl/rand.h>

#include <memory>

namespace cloudsim {

namespace {

// A Date more than 900 seconds from the server clock, in either direction, is refused. chunkSize
// caps each read of the content provider.
constexpr qint64 allowedSkewSeconds = 15 * 60;
constexpr qint64 chunkSize = 64 * 1024;

QByteArray headerValue(const httplib::Request &request, const char *name)
{
    return QByteArray::fromStdString(request.get_header_value(name));
}

QByteArray requestId()
{
    // 12 random bytes give a request id of 24 upper-case hex characters.
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    return QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex().toUpper();
}

QByteArray etag(const QByteArray &md5)
{
    return '"' + md5.toHex().toUpper() + '"';
}

QList<QPair<QString, QString>> queryItems(const httplib::Request &request)
{
    // The query is taken from the raw target after "?", and its names and values are fully decoded
    // in the order sent. A target without "?" has no query items.
    const auto mark = request.target.find('?');
    if (mark == std::string::npos) {
        return {};
    }
    return QUrlQuery(QString::fromStdString(request.target.substr(mark + 1)))
        .queryItems(QUrl::FullyDecoded);
}

bool hasItem(const QList<QPair<QString, QString>> &query, const QString &name)
{
    return std::any_of(query.cbegin(), query.cend(),
                       [&name](const auto &item) { return item.first == name; });
}

struct ByteRange
{
    // Whole sends the entire object, Part sends bytes first to last inclusive, and Unsatisfiable
    // leads to a 416 answer.
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    qint64 first = 0;
    qint64 last = -1;
};

// The bytes a GET asks for of an object of `size` bytes, as the service reads its "Range": one
// "bytes=first-last", "bytes=first-" or "bytes=-count". Anything else, several ranges included,
// asks for the whole object.
ByteRange byteRange(const QByteArray &header, qint64 size)
{
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    const QString from = match.captured(1);
    const QString to = match.captured(2);
    ByteRange range;
    // A header that does not fit the pattern, or a bare "bytes=-", falls back to the whole object.
    if (!match.hasMatch() || (from.isEmpty() && to.isEmpty())) {
        return range;
    }
    bool valid = false;
    // Suffix form: for a 1000-byte object, "bytes=-100" gives 900 to 999, and a count larger than
    // the size starts at 0. "bytes=-0" asks for no bytes and is unsatisfiable.
    if (from.isEmpty()) {
        const qint64 count = to.toLongLong(&valid);
        range.first = valid ? qMax<qint64>(0, size - count) : 0;
        range.last = size - 1;
        range.kind = valid && count == 0 ? ByteRange::Kind::Unsatisfiable : ByteRange::Kind::Part;
    } else {
        range.first = from.toLongLong(&valid);
        // The pattern allows only digits here, so parsing fails only for a number too large for
        // qint64.
        if (!valid) {
            range.kind = ByteRange::Kind::Unsatisfiable;  // past any object's end
            return range;
        }
        bool bounded = false;
        const qint64 last = to.toLongLong(&bounded);
        // An end before the start, as in "bytes=5-3", makes the header ignored, and the whole
        // object is sent.
        if (!to.isEmpty() && bounded && last < range.first) {
            return {};
        }
        // An open end, or one too large to parse, runs to the last byte, and an end past the
        // object is cut to it. For example, "bytes=500-2000" of a 1000-byte object gives 500 to
        // 999.
        range.last = to.isEmpty() || !bounded ? size - 1 : qMin(last, size - 1);
        range.kind = ByteRange::Kind::Part;
    }
    // A start at or past the end is unsatisfiable. This covers every range of an empty object,
    // where first 0 meets size 0.
    if (range.first >= size) {
        range.kind = ByteRange::Kind::Unsatisfiable;
    }
    return range;
}

}  // namespace

OssService::OssService(CloudState &state, ObjectStore &store) : state_(state), store_(store) {}

void OssService::handle(const httplib::Request &request, httplib::Response &response,
                        const httplib::ContentReader *reader, const QString &key,
                        JournalEntry &entry)
{
    // The request id is set before anything can fail, because fail reads it back from the response
    // for the RequestId element.
    response.set_header("x-oss-request-id", requestId().toStdString());
    response.set_header("Date", OssSignature::httpDate(state_.now()).toStdString());
    const QByteArray method = QByteArray::fromStdString(request.method);
    // Each refusal drains the body first, so the journal's bodySize records what the client sent
    // even though nothing is stored.
    if (method != "PUT" && method != "HEAD" && method != "GET") {
        drain(reader, entry);
        fail(response, request, {405, "MethodNotAllowed", "The specified method is not allowed."});
        return;
    }
    if (!ObjectStore::isValidKey(key)) {
        drain(reader, entry);
        fail(response, request, {400, "InvalidObjectName", "The specified object is not valid."});
        return;
    }
    const Query query = queryItems(request);
    if (const auto denial = authorize(request, key, query)) {
        drain(reader, entry);
        fail(response, request, *denial);
        return;
    }
    if (method == "PUT") {
        put(request, response, reader, key, entry);
    } else {
        read(request, response, key,
             method == "HEAD" && hasItem(query, QStringLiteral("objectMeta")));
    }
}

// The rest of the body is read and thrown away, and only its bytes are counted. Without a reader
// there is nothing left to read.
void OssService::drain(const httplib::ContentReader *reader, JournalEntry &entry)
{
    if (reader) {
        (*reader)([&entry](const char *, size_t length) {
            entry.bodySize += static_cast<qint64>(length);
            return true;
        });
    }
}

std::optional<OssService::Denial> OssService::authorize(const httplib::Request &request,
                                                        const QString &key,
                                                        const Query &query) const
{
    // The header has the form "OSS <id>:<signature>", split at the last colon, so "OSS AK1:abc"
    // gives the id "AK1" and the signature "abc". A missing colon, or one at index 4 that leaves
    // the id empty, is refused as malformed.
    const QByteArray authorization = headerValue(request, "Authorization");
    const int colon = authorization.lastIndexOf(':');
    if (!authorization.startsWith("OSS ") || colon < 5) {
        return Denial{403, "AccessDenied", "The Authorization header is missing or malformed."};
    }
    const QByteArray accessKeyId = authorization.mid(4, colon - 4);
    const QByteArray signature = authorization.mid(colon + 1);

    // The checks run in a fixed order, each with its own code: an unknown id, a security token
    // other than the one issued with the id, expired credentials, an unreadable Date, too much
    // clock skew, and last the signature.
    const auto credentials = state_.credentials(QString::fromLatin1(accessKeyId));
    if (!credentials) {
        return Denial{403,
                      "InvalidAccessKeyId",
                      "The OSS Access Key Id you provided does not exist in our records.",
                      accessKeyId,
                      {}};
    }
    if (headerValue(request, "x-oss-security-token") != credentials->securityToken.toLatin1()) {
        return Denial{403,
                      "InvalidSecurityToken",
                      "The security token does not belong to the access key id.",
                      accessKeyId,
                      {}};
    }
    const QDateTime now = state_.now();
    if (credentials->isExpired(now)) {
        return Denial{
            403, "SecurityTokenExpired", "The security token has expired.", accessKeyId, {}};
    }

    const QByteArray date = headerValue(request, "Date");
    const auto sent = OssSignature::parseHttpDate(date);
    if (!sent) {
        return Denial{
            403, "AccessDenied", "The Date header is missing or malformed.", accessKeyId, {}};
    }
    // Example: a Date 16 minutes away from the server clock, in either direction, is 960 seconds
    // and is refused.
    if (qAbs(sent->secsTo(now)) > allowedSkewSeconds) {
        return Denial{403,
                      "RequestTimeTooSkewed",
                      "The difference between the request time and the server's time is too large.",
                      accessKeyId,
                      {}};
    }

    QList<QPair<QByteArray, QByteArray>> headers;
    for (const auto &header : request.headers) {
        headers.append(
            {QByteArray::fromStdString(header.first), QByteArray::fromStdString(header.second)});
    }
    const QByteArray stringToSign = OssSignature::stringToSign(
        QByteArray::fromStdString(request.method), headerValue(request, "Content-MD5"),
        headerValue(request, "Content-Type"), date, headers,
        OssSignature::canonicalResource(store_.bucket(), key, query));
    // The denial carries the string to sign, so the error document shows the client exactly what
    // the server signed.
    if (OssSignature::sign(credentials->accessKeySecret.toLatin1(), stringToSign) != signature) {
        return Denial{403, "SignatureDoesNotMatch",
                      "The request signature we calculated does not match the signature you "
                      "provided.",
                      accessKeyId, stringToSign};
    }
    return std::nullopt;
}

void OssService::put(const httplib::Request &request, httplib::Response &response,
                     const httplib::ContentReader *reader, const QString &key, JournalEntry &entry)
{
    auto incoming = store_.createIncoming();
    if (!incoming) {
        drain(reader, entry);
        fail(response, request, {500, "InternalError", "Cannot store the object."});
        return;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    Crc64Ecma crc64;
    bool written = true;
    // The callback always returns true, so the whole body is counted and hashed even after a write
    // fails, and written keeps the first failure. arrived is false without a reader, or when the
    // reader could not read the body to its end.
    const bool arrived = reader && (*reader)([&](const char *data, size_t length) {
                             entry.bodySize += static_cast<qint64>(length);
                             md5.addData(data, static_cast<int>(length));
                             crc64.addData(data, static_cast<qint64>(length));
                             written =
                                 written && incoming->write(data, static_cast<qint64>(length)) ==
                                                static_cast<qint64>(length);
                             return true;
                         });
    // The incoming file goes with `incoming` unless it is committed below.
    if (!arrived) {
        fail(response, request, {400, "IncompleteBody", "The body did not arrive whole."});
        return;
    }
    if (!written) {
        fail(response, request, {500, "InternalError", "Cannot store the object."});
        return;
    }

    // The service answers a digest that is malformed and one of other bytes alike.
    const QByteArray digest = md5.result();
    // Content-MD5 is optional, but when sent, its base64 must decode to exactly the 16 digest
    // bytes.
    if (request.has_header("Content-MD5") &&
        QByteArray::fromBase64(headerValue(request, "Content-MD5")) != digest) {
        fail(response, request,
             {400, "InvalidDigest", "The Content-MD5 you specified is not valid."});
        return;
    }

    QString error;
    // Only at this point does the upload replace an earlier object under the key, so a refused
    // upload never changes what readers see.
    if (!store_.commit(*incoming, key, &error)) {
        fail(response, request, {500, "InternalError", error.toUtf8()});
        return;
    }
    response.status = 200;
    response.set_header("ETag", etag(digest).toStdString());
    response.set_header("x-oss-hash-crc64ecma", QByteArray::number(crc64.result()).toStdString());
}

void OssService::read(const httplib::Request &request, httplib::Response &response,
                      const QString &key, bool metaOnly)
{
    const qint64 size = store_.size(key);
    if (size < 0) {
        fail(response, request, {404, "NoSuchKey", "The specified key does not exist."});
        return;
    }
    response.status = 200;
    // The MD5 and the CRC are computed by reading the stored file on each request. A metadata-only
    // HEAD skips the CRC.
    response.set_header("ETag", etag(store_.md5(key)).toStdString());
    response.set_header("Last-Modified",
                        OssSignature::httpDate(store_.lastModified(key)).toStdString());
    if (!metaOnly) {
        response.set_header("x-oss-hash-crc64ecma",
                            QByteArray::number(store_.crc64(key)).toStdString());
    }
    if (metaOnly || (size == 0 && request.method == "HEAD")) {
        // Nothing to provide: the length is announced by hand, which the server keeps for HEAD.
        response.set_header("Content-Length", std::to_string(size));
        return;
    }
    if (request.method == "GET") {
        response.set_header("Accept-Ranges", "bytes");
        const ByteRange range = byteRange(headerValue(request, "Range"), size);
        if (range.kind == ByteRange::Kind::Whole) {
            response.set_content(store_.content(key).toStdString(), "application/octet-stream");
            return;
        }
        if (range.kind == ByteRange::Kind::Unsatisfiable) {
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            fail(response, request,
                 {416, "InvalidRange", "The requested range cannot be satisfied."});
            return;
        }
        // Example: "bytes=-100" of a 1000-byte object answers 206 with "bytes 900-999/1000" and
        // 100 bytes of content.
        response.status = 206;
        response.set_header("Content-Range", QStringLiteral("bytes %1-%2/%3")
                                                 .arg(range.first)
                                                 .arg(range.last)
                                                 .arg(size)
                                                 .toStdString());
        response.set_content(
            store_.part(key, range.first, range.last - range.first + 1).toStdString(),
            "application/octet-stream");
        return;
    }
    // HEAD announces the object's length; the server sends no body for it.
    auto file = std::make_shared<QFile>(store_.filePath(key));
    // The file opens on the first call and is shared by the copies of the lambda, and each call
    // supplies at most 64 KiB from the given offset. An empty read or a failed sink write returns
    // false and ends the response.
    response.set_content_provider(
        static_cast<size_t>(size), "application/octet-stream",
        [file](size_t offset, size_t length, httplib::DataSink &sink) {
            if (!file->isOpen() && !file->open(QIODevice::ReadOnly)) {
                return false;
            }
            file->seek(static_cast<qint64>(offset));
            const QByteArray chunk =
                file->read(qMin<qint64>(static_cast<qint64>(length), chunkSize));
            return !chunk.isEmpty() &&
                   sink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
        });
}

QByteArray OssService::errorDetailCode(const QByteArray &code)
{
    // The service's detail code ("EC") in its format: a category, then the case.
    static const QHash<QByteArray, QByteArray> codes{
        {"InternalError", "0001-00000001"},        {"SignatureDoesNotMatch", "0002-00000040"},
        {"RequestTimeTooSkewed", "0002-00000504"}, {"SecurityTokenExpired", "0002-00000901"},
        {"InvalidAccessKeyId", "0002-00000902"},   {"InvalidSecurityToken", "0002-00000903"},
        {"AccessDenied", "0003-00000001"},         {"MethodNotAllowed", "0016-00000004"},
        {"InvalidObjectName", "0016-00000005"},    {"InvalidDigest", "0016-00000602"},
        {"IncompleteBody", "0016-00000701"},       {"NoSuchKey", "0026-00000001"},
        {"InvalidRange", "0003-00001221"},
    };
    // A code missing from the table gets the fallback detail code.
    return codes.value(code, "0001-00000000");
}

void OssService::fail(httplib::Response &response, const httplib::Request &request,
                      const Denial &denial)
{
    response.status = denial.status;
    // Values are decoded as UTF-8 and HTML-escaped, so a key id or string to sign that holds "<"
    // or "&" cannot break the XML.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n";
    const auto element = [&xml](const char *name, const QByteArray &value) {
        xml += QByteArray("  <") + name + '>' + QString::fromUtf8(value).toHtmlEscaped().toUtf8() +
               "</" + name + ">\n";
    };
    element("Code", denial.code);
    element("Message", denial.message);
    element("RequestId", QByteArray::fromStdString(response.get_header_value("x-oss-request-id")));
    element("HostId", headerValue(request, "Host"));
    if (!denial.accessKeyId.isEmpty()) {
        element("OSSAccessKeyId", denial.accessKeyId);
    }
    if (!denial.stringToSign.isEmpty()) {
        element("StringToSign", denial.stringToSign);
    }
    const QByteArray detail = errorDetailCode(denial.code);
    element("EC", detail);
    xml += "</Error>\n";
    response.set_header("x-oss-ec", detail.toStdString());
    // A HEAD answer has no body, so the document travels base64-encoded in x-oss-err with a length
    // of 0. The status and x-oss-ec still report the error.
    if (request.method == "HEAD") {
        response.set_header("x-oss-err", xml.toBase64().toStdString());
        response.set_header("Content-Length", "0");
        return;
    }
    response.set_content(xml.toStdString(), "application/xml");
}

}  // namespace cloudsim
