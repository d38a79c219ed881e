#include "uploadnames.h"

#include "appconstants.h"

UploadNames::UploadNames(const QString &archiveFileName, const QString &examId,
                         const QString &courseId, const QString &schoolId, const QDateTime &now)
{
    remoteName = QStringLiteral("%1_%2").arg(now.toString(QStringLiteral("yyyyMMddhhmmsszzz")),
                                             archiveFileName);
    const QString day = now.date().toString(QStringLiteral("yyyyMMdd"));
    objectKey = QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8")
                    .arg(AppConstants::ossObjectPrefix, day.mid(0, 4), day.mid(4, 2), day.mid(6, 2),
                         examId, courseId, schoolId, remoteName);
}
