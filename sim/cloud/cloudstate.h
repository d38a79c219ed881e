#pragma once

#include "stscredentials.h"
#include "uploadrecord.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace cloudsim {

// What the user and exam services know, loaded from a JSON fixture and changed by requests;
// in memory, unless told to keep the exam service's records in a file (keepRecordsIn). Every
// operation is safe to call from any thread.
//
// Fixture format (members not listed are ignored):
//   {
//     "users": [{"userName": "13800000000", "passwordMd5": "<32 hex digits>", "id": "...",
//                "fullName": "...", "roleTypeName": "..."}],
//     "scanClientConfig": {"defaultDpi": "200", "enableAutoUploadFlag": "Y"},
//     "schools": [{"schoolId": "...", "schoolName": "..."}],
//     "exams": [{"id": "...", "examName": "...", "gradeName": "...", "examDate": "2024-11-12",
//                "courses": [{"id": "<record id in the exam>", "courseId": "...",
//                             "courseName": "...", "pageNumber": 2}],   // 0: not set
//                "schools": [{"schoolId": "...", "totalStudentCnt": 320,
//                             "totalAcCnt": 0}]}]                      // uploaded before start
//   }
class CloudState
{
public:
    struct User
    {
        QString userName;
        QString passwordMd5;
        QString id;
        QString fullName;
        QString roleTypeName;
    };
    struct Course
    {
        QString id;
        QString courseId;
        QString courseName;
        int pageNumber = 0;
    };
    struct SchoolEntry
    {
        QString schoolId;
        QString schoolName;
        int totalStudentCnt = 0;
        int initialAcCnt = 0;
    };
    struct Exam
    {
        QString id;
        QString examName;
        QString gradeName;
        QString examDate;
        QList<Course> courses;
        QList<SchoolEntry> schools;
    };
    enum class PageSave {
        Saved,         // the course had no pages set, or the same number
        Changed,       // a different number replaced one set before
        InvalidPages,  // not 1, 2 or 4
        Locked,        // archives are recorded for the course: its pages may no longer change
        UnknownCourse,
    };

    bool load(const QByteArray &fixture, QString *error);
    // Keeps what the exam service records of uploads, and the courses' page counts, in the JSON
    // file `path` from now on: read from it when it is there, and the whole of them written to it
    // (whole or not at all) after each change. False, the file left alone and nothing kept, when
    // the file is there but holds no such records.
    bool keepRecordsIn(const QString &path, QString *error);

    QString login(const QString &userName, const QString &passwordMd5);
    QString mintToken(const QString &userName);
    std::optional<User> userForToken(const QString &token) const;

    // The cloud's clock: the machine's, moved by the offset, as a service's clock may differ
    // from the PC's by minutes.
    QDateTime now() const;
    void setClockOffset(std::chrono::seconds offset);

    StsCredentials issueCredentials();
    std::optional<StsCredentials> credentials(const QString &accessKeyId) const;
    void setStsLifetime(std::chrono::milliseconds lifetime);

    QJsonObject scanClientConfig() const;
    QList<Exam> exams() const;
    std::optional<Exam> exam(const QString &examId) const;

    // The upload status of a school for one course: uploaded sheets and the status record id.
    int uploadedCount(const QString &examId, const QString &courseId,
                      const QString &schoolId) const;
    static QString statusRecordId(const QString &examId, const QString &courseId,
                                  const QString &schoolId);
    static QString statusName(int uploaded, int students);

    int pageNumber(const QString &examId, const QString &courseRecordId) const;
    PageSave savePageNumber(const QString &examId, const QString &courseRecordId, int pages);

    // Stores the record when its exam, course and school exist; fills in id, time and status.
    std::optional<UploadRecord> recordUpload(UploadRecord record);
    bool deleteUpload(const QString &examId, const QString &courseId, const QString &schoolId,
                      const QString &id);
    QList<UploadRecord> uploads() const;
    QList<UploadRecord> uploads(const QString &examId, const QString &courseId,
                                const QString &schoolId) const;
    // Whether the archive list names only what the exam service promises of an upload.
    void setPromisedUploadListOnly(bool only);
    bool promisedUploadListOnly() const;
    // The most uploads one page of the archive list holds.
    void setUploadListPageLimit(int limit);
    int uploadListPageLimit() const;

private:
    // Writes the records to the file they are kept in, if any; a failure is logged, the records
    // in memory are the service's all the same.
    void saveRecordsLocked() const;
    static QString randomText(int bytes);
    static QString randomAlphanumeric(int length);
    int uploadedCountLocked(const QString &examId, const QString &courseId,
                            const QString &schoolId) const;
    Exam *findExam(const QString &examId);

    mutable std::mutex mutex_;
    QList<User> users_;
    QJsonObject scanClientConfig_;
    QList<Exam> exams_;
    QHash<QString, QString> tokens_;  // bearer token -> user name
    QHash<QString, StsCredentials> credentials_;
    std::chrono::milliseconds stsLifetime_{std::chrono::hours(1)};
    std::chrono::seconds clockOffset_{0};
    QList<UploadRecord> uploads_;
    int nextUploadId_ = 1;
    QString recordsPath_;  // empty: kept in memory only
    bool promisedUploadListOnly_ = false;
    int uploadListPageLimit_ = 100;
};

}  // namespace cloudsim
