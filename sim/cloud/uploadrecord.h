#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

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
};
