#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

class QJsonArray;
class QJsonObject;

// The lists the services send for the upload of answer sheets, as values, and the functions
// that read them from the replies, once for every window that shows them. A text is read from
// a JSON string (empty when the member is missing or of another type), a count from a JSON
// number (0 when it is none, a number in a text included). An element that is not an object
// is still an item, with empty texts, so that the items stay in the service's order.
namespace ExamLists {

// An exam whose answer sheets the logged-in user uploads.
struct Exam
{
    QString id;
    QString name;
    QString grade;
    QString date;
};

// A course of an exam.
struct Course
{
    QString id;
    QString name;
    int pages = 0;     // per answer sheet; 0 while not set
    QString recordId;  // the course's record in the exam, which its pages are saved to
};

// A school taking part in an exam, with its figures for the chosen course.
struct School
{
    QString id;
    QString name;
    int students = 0;
    int uploaded = 0;  // students whose answer sheets are uploaded
    QString status;
    QString statusRecordId;  // the school's upload-status record, which reports name

    // Students whose sheets are not uploaded yet; never below 0, whatever the service counts.
    qint64 notUploaded() const;
};

// An archive of answer sheets uploaded for an exam, course and school.
struct Archive
{
    QString id;
    QString fileName;  // the remote name it was uploaded as
    int sheets = 0;
    QString status;
};

// The "data" of an exam-list reply (ServiceEndpoints::examList).
QVector<Exam> exams(const QJsonArray &data);
// The courses ("examCourseList") and schools ("examCasAcStatusList") in the "data" of an
// exam-information reply (ServiceEndpoints::examInfo); none when the member is not an array.
QVector<Course> courses(const QJsonObject &data);
QVector<School> schools(const QJsonObject &data);
// The "data" of an archive-list reply (ServiceEndpoints::uploadList).
QVector<Archive> archives(const QJsonArray &data);

// The exam service's refusal to save a course's pages (ServiceEndpoints::coursePages): its
// message, empty when the pages are taken. A refusal that only warns of recognition errors takes
// them.
QString pagesRefusal(const QJsonObject &reply);

}  // namespace ExamLists
