#pragma once

#include <QJsonObject>
#include <QString>

// Where the sheets of one upload belong: the exam, course and school (ids, and names for the
// user) and the pages per sheet. Taken from the selection once, when a scan session or a manual
// upload starts, and carried with the sheets from then on, whatever the selection shows later.
struct UploadContext
{
    QString examId;
    QString examName;
    QString courseId;
    QString courseName;
    QString schoolId;
    QString schoolName;
    QString casAcStatusId;  // the school's upload-status record of the exam service
    QString pageNumber;     // pages per answer sheet, as the exam service sends it

    // The three ids the object key and the report name.
    bool isComplete() const;
    bool sameTarget(const UploadContext &other) const;

    QJsonObject toJson() const;
    static UploadContext fromJson(const QJsonObject &json);
};
