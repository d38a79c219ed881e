#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

#include <optional>

namespace cloudsim {

// The object storage's V1 request signature:
//   Signature = base64(HMAC-SHA1(secret, VERB "\n" Content-MD5 "\n" Content-Type "\n" Date "\n"
//                                CanonicalizedOSSHeaders CanonicalizedResource))
class OssSignature
{
public:
    // `headers` may hold any headers; only the x-oss-* ones are taken, names lower-cased and
    // sorted, each as "name:value\n".
    static QByteArray stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
                                   const QByteArray &contentType, const QByteArray &date,
                                   const QList<QPair<QByteArray, QByteArray>> &headers,
                                   const QByteArray &canonicalResource);
    static QByteArray sign(const QByteArray &secret, const QByteArray &stringToSign);

    // "/<bucket>/<key>" (the key decoded, as UTF-8), then the query items that name a
    // sub-resource, sorted by name, each "name" (when its value is empty) or "name=value"
    // (decoded), joined by "&" after a "?". Other query items are not signed.
    static QByteArray canonicalResource(const QString &bucket, const QString &key,
                                        const QList<QPair<QString, QString>> &query);
    static bool isSubresource(const QString &name);

    // RFC 1123 dates as HTTP sends them ("Sun, 06 Nov 1994 08:49:37 GMT"), locale-independent.
    static std::optional<QDateTime> parseHttpDate(const QByteArray &text);
    static QByteArray httpDate(const QDateTime &time);
};

}  // namespace cloudsim
