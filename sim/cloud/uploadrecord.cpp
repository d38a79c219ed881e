#include "uploadrecord.h"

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
