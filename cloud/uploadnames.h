#pragma once

#include <QDateTime>
#include <QString>

// Where an archive goes in the object storage: a remote name that makes every upload unique
// and the object key that files it by day, exam, course and school.
class UploadNames
{
public:
    UploadNames(const QString &archiveFileName, const QString &examId, const QString &courseId,
                const QString &schoolId, const QDateTime &now = QDateTime::currentDateTime());

    QString remoteName;  // "yyyyMMddhhmmsszzz_<archive file name>"
    QString objectKey;   // "ktr/ac/zip/<yyyy>/<MM>/<dd>/<exam>/<course>/<school>/<remote name>"

    // Whether names read back from somewhere are ones this class makes for the archive
    // `archiveFileName` of the exam, course and school given: any day and time, but nothing
    // that files the object elsewhere.
    static bool fit(const QString &remoteName, const QString &objectKey,
                    const QString &archiveFileName, const QString &examId, const QString &courseId,
                    const QString &schoolId);
};
