#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// An archive that the exam service knows as uploaded for one exam, course and school.
struct UploadRecord
{
    QString id;
    QString examId;
    QString courseId;
    QString schoolId;
    QString casAcStatusId;  // empty for uploads recorded by "/acUpload/save"
    QString pageNumber;
    QString uploadFileName;
    QString uploadFilePath;  // the object key
    int answerCardCnt = 0;
    QString fileProcessStatusName;
    QString endpoint;  // "/acUpload/receive" or "/acUpload/save"
    QDateTime created;

    // The element of the archive list.
    QJsonObject toJson() const;
    // Every member, as the service keeps it on disk; read back by fromStored, which gives
    // nothing for an object that is no such record.
    QJsonObject toStored() const;
    static std::optional<UploadRecord> fromStored(const QJsonObject &stored);
};
