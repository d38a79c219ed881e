/*
 * Builds an archive's remote name from a millisecond timestamp and its object key from the prefix,
 * the day and the three ids. fit checks names read back against that same pattern.
 */
#include "uploadnames.h"

#include "appconstants.h"

#include <QRegularExpression>
#include <QStringList>

UploadNames::UploadNames(const QString &archiveFileName, const QString &examId,
                         const QString &courseId, const QString &schoolId, const QDateTime &now)
{
    // The stamp has 17 digits, the length that fit and UploadReport expect.
    remoteName = QStringLiteral("%1_%2").arg(now.toString(QStringLiteral("yyyyMMddhhmmsszzz")),
                                             archiveFileName);
    // Year, month and day are cut by position from the eight-character yyyyMMdd text.
    const QString day = now.date().toString(QStringLiteral("yyyyMMdd"));
    objectKey = QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8")
                    .arg(AppConstants::ossObjectPrefix, day.mid(0, 4), day.mid(4, 2), day.mid(6, 2),
                         examId, courseId, schoolId, remoteName);
}

bool UploadNames::fit(const QString &remoteName, const QString &objectKey,
                      const QString &archiveFileName, const QString &examId,
                      const QString &courseId, const QString &schoolId)
{
    // Whole texts only: "$" would also match before a final line break.
    static const QRegularExpression remote(QStringLiteral("^[0-9]{17}_(.+)\\z"));
    // The prefix is escaped so that its characters are matched literally.
    static const QRegularExpression key(
        QStringLiteral("^%1/[0-9]{4}/[0-9]{2}/[0-9]{2}/(.+)\\z")
            .arg(QRegularExpression::escape(AppConstants::ossObjectPrefix)));
    const QRegularExpressionMatch remoteMatch = remote.match(remoteName);
    const QRegularExpressionMatch keyMatch = key.match(objectKey);
    // The stamp digits and the day are not checked against anything. Everything after the day must
    // be exactly the three ids and the remote name, so a key filed under another school fails.
    return remoteMatch.hasMatch() && remoteMatch.captured(1) == archiveFileName &&
           keyMatch.hasMatch() &&
           keyMatch.captured(1) ==
               QStringList{examId, courseId, schoolId, remoteName}.join(QLatin1Char('/'));
}
