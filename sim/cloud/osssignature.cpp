#include "osssignature.h"

#include <QRegularExpression>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace cloudsim {

namespace {

const QStringList monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const QStringList dayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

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
    std::stable_sort(ossHeaders.begin(), ossHeaders.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (const auto &header : ossHeaders) {
        text += header.first + ':' + header.second + '\n';
    }
    return text + canonicalResource;
}

QByteArray OssSignature::sign(const QByteArray &secret, const QByteArray &stringToSign)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.constData(), secret.size(),
         reinterpret_cast<const unsigned char *>(stringToSign.constData()),
         static_cast<size_t>(stringToSign.size()), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toBase64();
}

std::optional<QDateTime> OssSignature::parseHttpDate(const QByteArray &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Z][a-z]{2}), (\\d{1,2}) ([A-Z][a-z]{2}) (\\d{4}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    const auto match = pattern.match(QString::fromLatin1(text.trimmed()));
    if (!match.hasMatch() || !dayNames.contains(match.captured(1))) {
        return std::nullopt;
    }
    const int month = monthNames.indexOf(match.captured(3)) + 1;
    const QDate day(match.captured(4).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(),
                     match.captured(7).toInt());
    if (month == 0 || !day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(day, time, Qt::UTC);
}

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
