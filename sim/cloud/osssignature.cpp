/*
 * Builds the parts of the object storage's V1 request signature: the string to sign from verb,
 * Content-MD5, Content-Type, date, the x-oss-* headers and the canonical resource; its Base64
 * HMAC-SHA1; and the canonical resource, which keeps only the query items that name a
 * sub-resource. A caller that rebuilds the string from a request gets the client's bytes only if
 * the filtering, lower-casing and sorting here match the client's, so changes to any of them make
 * signed requests fail. The date helpers read and write the fixed English RFC 1123 form through
 * the day and month tables below, so no system locale is involved.
 */
#include "osssignature.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace cloudsim {

namespace {

// A name's index plus one is its month number: "Jan" is 0 and so month 1. httpDate looks up
// month() - 1.
const QStringList monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday first, to match QDate::dayOfWeek, which numbers Monday 1 through Sunday 7; httpDate
// subtracts one. Parsing only checks that the name is one of these, not that it agrees with the
// date.
const QStringList dayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// The query items that the protocol signs: sub-resources and the response header overrides.
const QSet<QString> subresources{"acl",
                                 "append",
                                 "asyncFetch",
                                 "bucketInfo",
                                 "callback",
                                 "callback-var",
                                 "cname",
                                 "comp",
                                 "continuation-token",
                                 "cors",
                                 "delete",
                                 "encryption",
                                 "endTime",
                                 "img",
                                 "inventory",
                                 "inventoryId",
                                 "lifecycle",
                                 "live",
                                 "location",
                                 "logging",
                                 "metaQuery",
                                 "objectMeta",
                                 "partNumber",
                                 "policy",
                                 "position",
                                 "qos",
                                 "qosInfo",
                                 "referer",
                                 "regionList",
                                 "replication",
                                 "replicationLocation",
                                 "replicationProgress",
                                 "requestPayment",
                                 "resourceGroup",
                                 "response-cache-control",
                                 "response-content-disposition",
                                 "response-content-encoding",
                                 "response-content-language",
                                 "response-content-type",
                                 "response-expires",
                                 "restore",
                                 "security-token",
                                 "sequential",
                                 "startTime",
                                 "stat",
                                 "status",
                                 "style",
                                 "styleName",
                                 "symlink",
                                 "tagging",
                                 "transferAcceleration",
                                 "uploadId",
                                 "uploads",
                                 "versionId",
                                 "versioning",
                                 "versions",
                                 "vod",
                                 "website",
                                 "worm",
                                 "wormExtend",
                                 "wormId",
                                 "x-oss-process",
                                 "x-oss-request-payer",
                                 "x-oss-traffic-limit"};

}  // namespace

// Header names are lower-cased and values trimmed before sorting, so "X-OSS-Date: d " signs as
// "x-oss-date:d". Headers such as Content-Type are dropped here because they already have their
// own line.
QByteArray OssSignature::stringToSign(const QByteArray &verb, const QByteArray &contentMd5,
                                      const QByteArray &contentType, const QByteArray &date,
                                      const QList<QPair<QByteArray, QByteArray>> &headers,
                                      const QByteArray &canonicalResource)
{
    QList<QPair<QByteArray, QByteArray>> ossHeaders;
    for (const auto &header : headers) {
        const QByteArray name = header.first.toLower();
        if (name.startsWith("x-oss-")) {
            ossHeaders.append({name, header.second.trimmed()});
        }
    }
    // Sorting compares the lower-cased names bytewise; the stable sort keeps repeated headers with
    // one name in their input order, each on its own line rather than merged.
    std::stable_sort(ossHeaders.begin(), ossHeaders.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    // Each of the four fields ends in a newline even when empty, e.g. a PUT with no MD5 and type
    // "text/plain" starts "PUT\n\ntext/plain\n<date>\n"; the resource at the end has no newline
    // after it.
    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto &header : ossHeaders) {
        text += header.first + ':' + header.second + '\n';
    }
    return text + canonicalResource;
}

// The secret is used as raw bytes; SHA-1 gives a 20-byte digest, which Base64 turns into 28
// characters.
QByteArray OssSignature::sign(const QByteArray &secret, const QByteArray &stringToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.constData(), secret.size(),
         reinterpret_cast<const unsigned char *>(stringToSign.constData()),
         static_cast<size_t>(stringToSign.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64();
}

// Only exact, case-sensitive sub-resource names are kept, sorted by name. Example: bucket "b", key
// "a/c", query [("uploadId","7"),("partNumber","2"),("foo","x")] gives
// "/b/a/c?partNumber=2&uploadId=7".
QByteArray OssSignature::canonicalResource(const QString &bucket, const QString &key,
                                           const QList<QPair<QString, QString>> &query)
{
    QList<QPair<QString, QString>> signedItems;
    for (const auto &item : query) {
        if (isSubresource(item.first)) {
            signedItems.append(item);
        }
    }
    std::stable_sort(signedItems.begin(), signedItems.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    // The key goes in as UTF-8 with nothing escaped, so a key "a b" appears with its space.
    QByteArray resource = '/' + bucket.toUtf8() + '/' + key.toUtf8();
    // The first signed item follows '?' and later ones '&'; with no signed items the resource has
    // no '?' at all.
    char separator = '?';
    for (const auto &item : signedItems) {
        resource += separator + item.first.toUtf8();
        // An item with an empty value is written as its bare name, so "?acl" and "?acl=" sign the
        // same.
        if (!item.second.isEmpty()) {
            resource += '=' + item.second.toUtf8();
        }
        separator = '&';
    }
    return resource;
}

bool OssSignature::isSubresource(const QString &name)
{
    return subresources.contains(name);
}

// The text must match the whole pattern after trimming: one- or two-digit day, four-digit year,
// "GMT" only. "Sun, 06 Nov 1994 08:49:37 GMT" gives that instant in UTC; dates that don't exist,
// such as day 31 of "Feb", are refused.
std::optional<QDateTime> OssSignature::parseHttpDate(const QByteArray &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Z][a-z]{2}), (\\d{1,2}) ([A-Z][a-z]{2}) (\\d{4}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    // Read as Latin-1, so bytes outside ASCII cannot match the pattern.
    const auto match = pattern.match(QString::fromLatin1(text.trimmed()));
    if (!match.hasMatch() || !dayNames.contains(match.captured(1))) {
        return std::nullopt;
    }
    // An unknown month name gives index -1 and so month 0, which the check below refuses.
    const int month = monthNames.indexOf(match.captured(3)) + 1;
    const QDate day(match.captured(4).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(),
                     match.captured(7).toInt());
    if (month == 0 || !day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(day, time, Qt::UTC);
}

// The time is converted to UTC first, so a local 09:49:37 at UTC+1 comes out as "... 08:49:37
// GMT". The format string for year and time holds only digits, so no locale names enter.
QByteArray OssSignature::httpDate(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    return QStringLiteral("%1, %2 %3 %4 GMT")
        .arg(dayNames.at(utc.date().dayOfWeek() - 1))
        .arg(utc.date().day(), 2, 10, QLatin1Char('0'))
        .arg(monthNames.at(utc.date().month() - 1))
        .arg(utc.toString(QStringLiteral("yyyy HH:mm:ss")))
        .toLatin1();
}

}  // namespace cloudsim
