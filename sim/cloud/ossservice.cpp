#include "ossservice.h"

#include "osssignature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QPair>

#include <openssl/rand.h>

#include <memory>

namespace cloudsim {

namespace {

constexpr qint64 allowedSkewSeconds = 15 * 60;
constexpr qint64 chunkSize = 64 * 1024;

QByteArray headerValue(const httplib::Request &request, const char *name)
{
    return QByteArray::fromStdString(request.get_header_value(name));
}

QByteArray requestId()
{
    unsigned char random[12];
    RAND_bytes(random, sizeof random);
    return QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex().toUpper();
}

QByteArray etag(const QByteArray &md5)
{
    return '"' + md5.toHex().toUpper() + '"';
}

}  // namespace

OssService::OssService(CloudState &state, ObjectStore &store) : state_(state), store_(store) {}

void OssService::handle(const httplib::Request &request, httplib::Response &response,
                        const httplib::ContentReader *reader, const QString &key,
                        JournalEntry &entry)
{
    response.set_header("x-oss-request-id", requestId().toStdString());
    const QByteArray method = QByteArray::fromStdString(request.method);
    if (method != "PUT" && method != "HEAD" && method != "GET") {
        drain(reader, entry);
        fail(response, request,
             {405, "MethodNotAllowed", "The specified method is not allowed.", {}, {}});
        return;
    }
    if (!ObjectStore::isValidKey(key)) {
        drain(reader, entry);
        fail(response, request,
             {400, "InvalidObjectName", "The specified object is not valid.", {}, {}});
        return;
    }
    if (const auto denial = authorize(request, key)) {
        drain(reader, entry);
        fail(response, request, *denial);
        return;
    }
    if (method == "PUT") {
        put(request, response, reader, key, entry);
    } else {
        read(request, response, key);
    }
}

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
                                                        const QString &key) const
{
    const QByteArray authorization = headerValue(request, "Authorization");
    const int colon = authorization.lastIndexOf(':');
    if (!authorization.startsWith("OSS ") || colon < 5) {
        return Denial{
            403, "AccessDenied", "The Authorization header is missing or malformed.", {}, {}};
    }
    const QByteArray accessKeyId = authorization.mid(4, colon - 4);
    const QByteArray signature = authorization.mid(colon + 1);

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
    const QDateTime now = QDateTime::currentDateTimeUtc();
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
        '/' + store_.bucket().toUtf8() + '/' + key.toUtf8());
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
        fail(response, request, {500, "InternalError", "Cannot store the object.", {}, {}});
        return;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    bool written = true;
    const bool arrived = reader && (*reader)([&](const char *data, size_t length) {
                             entry.bodySize += static_cast<qint64>(length);
                             md5.addData(data, static_cast<int>(length));
                             written =
                                 written && incoming->write(data, static_cast<qint64>(length)) ==
                                                static_cast<qint64>(length);
                             return true;
                         });
    // The incoming file goes with `incoming` unless it is committed below.
    if (!arrived) {
        fail(response, request, {400, "IncompleteBody", "The body did not arrive whole.", {}, {}});
        return;
    }
    if (!written) {
        fail(response, request, {500, "InternalError", "Cannot store the object.", {}, {}});
        return;
    }

    const QByteArray digest = md5.result();
    if (request.has_header("Content-MD5")) {
        const QByteArray sent = QByteArray::fromBase64(headerValue(request, "Content-MD5"));
        if (sent.size() != digest.size()) {
            fail(response, request,
                 {400, "InvalidDigest", "The Content-MD5 you specified is not valid.", {}, {}});
            return;
        }
        if (sent != digest) {
            fail(response, request,
                 {400,
                  "BadDigest",
                  "The Content-MD5 you specified did not match what we received.",
                  {},
                  {}});
            return;
        }
    }

    QString error;
    if (!store_.commit(*incoming, key, &error)) {
        fail(response, request, {500, "InternalError", error.toUtf8(), {}, {}});
        return;
    }
    response.status = 200;
    response.set_header("ETag", etag(digest).toStdString());
}

void OssService::read(const httplib::Request &request, httplib::Response &response,
                      const QString &key)
{
    const qint64 size = store_.size(key);
    if (size < 0) {
        fail(response, request, {404, "NoSuchKey", "The specified key does not exist.", {}, {}});
        return;
    }
    response.status = 200;
    response.set_header("ETag", etag(store_.md5(key)).toStdString());
    if (request.method == "GET") {
        response.set_content(store_.content(key).toStdString(), "application/octet-stream");
        return;
    }
    // HEAD announces the object's length; the server sends no body for it.
    auto file = std::make_shared<QFile>(store_.filePath(key));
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

void OssService::fail(httplib::Response &response, const httplib::Request &request,
                      const Denial &denial)
{
    response.status = denial.status;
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
    xml += "</Error>\n";
    response.set_content(xml.toStdString(), "application/xml");
}

}  // namespace cloudsim
