/*
 * Converts an upload record to two JSON forms: the archive-list element, with a "createTime" text
 * and without casAcStatusId, pageNumber and endpoint, and a stored form with every member and a
 * UTC ISO timestamp with milliseconds. fromStored reads only the stored form back; it refuses
 * objects whose text members are not all strings, whose id is empty, whose timestamp does not
 * parse or whose card count is not a number.
 */
#include "uploadrecord.h"

#include <QStringList>

// createTime is formatted in the record's own time spec, which fromStored sets to local time, and
// without seconds' fractions or zone.
QJsonObject UploadRecord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("examId"), examId},
        {QStringLiteral("courseId"), courseId},
        {QStringLiteral("schoolId"), schoolId},
        {QStringLiteral("uploadFileName"), uploadFileName},
        {QStringLiteral("uploadFilePath"), uploadFilePath},
        {QStringLiteral("answerCardCnt"), answerCardCnt},
        {QStringLiteral("fileProcessStatusName"), fileProcessStatusName},
        {QStringLiteral("createTime"), created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
    };
}

// Stored in UTC with milliseconds, so fromStored gives back the same instant regardless of the
// local zone.
QJsonObject UploadRecord::toStored() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("examId"), examId},
        {QStringLiteral("courseId"), courseId},
        {QStringLiteral("schoolId"), schoolId},
        {QStringLiteral("casAcStatusId"), casAcStatusId},
        {QStringLiteral("pageNumber"), pageNumber},
        {QStringLiteral("uploadFileName"), uploadFileName},
        {QStringLiteral("uploadFilePath"), uploadFilePath},
        {QStringLiteral("answerCardCnt"), answerCardCnt},
        {QStringLiteral("fileProcessStatusName"), fileProcessStatusName},
        {QStringLiteral("endpoint"), endpoint},
        {QStringLiteral("created"), created.toUTC().toString(Qt::ISODateWithMs)},
    };
}

std::optional<UploadRecord> UploadRecord::fromStored(const QJsonObject &stored)
{
    // Every member but answerCardCnt must be a JSON string; a missing key reads as undefined, so
    // an object lacking any of them is refused. Empty strings pass here; only id is later required
    // to be non-empty.
    static const QStringList texts{QStringLiteral("id"),
                                   QStringLiteral("examId"),
                                   QStringLiteral("courseId"),
                                   QStringLiteral("schoolId"),
                                   QStringLiteral("casAcStatusId"),
                                   QStringLiteral("pageNumber"),
                                   QStringLiteral("uploadFileName"),
                                   QStringLiteral("uploadFilePath"),
                                   QStringLiteral("fileProcessStatusName"),
                                   QStringLiteral("endpoint"),
                                   QStringLiteral("created")};
    for (const QString &name : texts) {
        if (!stored.value(name).isString()) {
            return std::nullopt;
        }
    }
    UploadRecord record;
    record.id = stored.value(QLatin1String("id")).toString();
    record.examId = stored.value(QLatin1String("examId")).toString();
    record.courseId = stored.value(QLatin1String("courseId")).toString();
    record.schoolId = stored.value(QLatin1String("schoolId")).toString();
    record.casAcStatusId = stored.value(QLatin1String("casAcStatusId")).toString();
    record.pageNumber = stored.value(QLatin1String("pageNumber")).toString();
    record.uploadFileName = stored.value(QLatin1String("uploadFileName")).toString();
    record.uploadFilePath = stored.value(QLatin1String("uploadFilePath")).toString();
    record.fileProcessStatusName = stored.value(QLatin1String("fileProcessStatusName")).toString();
    record.endpoint = stored.value(QLatin1String("endpoint")).toString();
    // The UTC suffix toStored writes makes the text parse as UTC, then it is shown in local time.
    record.created =
        QDateTime::fromString(stored.value(QLatin1String("created")).toString(), Qt::ISODateWithMs)
            .toLocalTime();
    // The count must be a JSON number; one stored as text such as "3" refuses the whole record.
    const QJsonValue cards = stored.value(QLatin1String("answerCardCnt"));
    if (record.id.isEmpty() || !record.created.isValid() || !cards.isDouble()) {
        return std::nullopt;
    }
    record.answerCardCnt = cards.toInt();
    return record;
}
