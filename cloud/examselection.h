#pragma once

#include "examlists.h"
#include "uploadcontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVector>

#include <optional>

class QNetworkAccessManager;
class QUrl;

// The exams the logged-in user uploads answer sheets for, with the courses and schools of the
// chosen exam, as the user and exam services list them, and the one chosen in each list; the
// requests that fetch them, the scan-client settings, and the pages per answer sheet saved for
// a course.
//
// The lists are values kept here, read by ExamLists. Views show them, told by the signals: the
// window's choice boxes, which choose in them, and its hidden tables. What is chosen is handed
// out as one UploadContext.
//
// Lives on the GUI thread. Requests go out on the window's network access manager, whose
// replies the window hands back through handleReply.
class ExamSelection : public QObject
{
    Q_OBJECT

public:
    using Exam = ExamLists::Exam;
    using Course = ExamLists::Course;
    using School = ExamLists::School;

    explicit ExamSelection(QNetworkAccessManager &network, QObject *parent = nullptr);

    void requestSettings();
    void requestExams();
    // The courses and schools of the chosen exam; the course and school lists are empty
    // until they come.
    void requestCourses();
    // The schools of the chosen course, once the exam's courses have come.
    void requestSchools();
    // The schools of the chosen course once more, for their figures: the school chosen now is
    // chosen again when they come.
    void refreshSchools();
    // Saves the pages per sheet of the chosen course, unless they are set already.
    void saveCoursePages(int pages);
    // Handles the reply body of one of these requests, routed by the reply's path.
    void handleReply(const QString &body, const QString &path);

    const QVector<Exam> &exams() const { return exams_; }
    const QVector<Course> &courses() const { return courses_; }
    const QVector<School> &schools() const { return schools_; }
    // The rows chosen in the lists; negative when none is.
    int examRow() const { return examRow_; }
    int courseRow() const { return courseRow_; }
    int schoolRow() const { return schoolRow_; }

    // Makes a row of a list the chosen one; false, changing nothing, when the list has no such
    // row.
    bool chooseExam(int row);
    bool chooseCourse(int row);
    bool chooseSchool(int row);
    // The exam box's placeholder is chosen: the course and school lists are empty, and the
    // exam chosen before stays the current row until the next exam list, which chooses none.
    // Until an exam is chosen again no reply fills the lists, and keepChoice keeps no exam.
    void dropExam();
    void clearSchools();

    // Keeps the exam, course and school chosen now, as a scan session is asked for and while
    // it is open: until letGoChoice, a list that arrives is taken only when it holds each of
    // them, which stay chosen; any other waits, the newest of each kind, and is taken then.
    // Keeping while kept changes nothing.
    void keepChoice();
    void letGoChoice();

    bool hasExam() const { return examRow_ >= 0; }
    bool hasCourse() const { return courseRow_ >= 0; }
    bool hasSchool() const { return schoolRow_ >= 0; }
    // The chosen course's pages per answer sheet; 0 when unset or no course is chosen.
    int coursePages() const;
    // The pages per sheet the exam service has saved for the chosen course.
    void setCoursePages(int pages);

    // The chosen exam and course with the school of `schoolRow`; what is not chosen is empty.
    UploadContext context(int schoolRow) const;
    // What the chosen rows make; empty unless an exam, a course and a school are chosen.
    UploadContext current() const;

    // The exam service's page of the uploads for `context`, as the logged-in user sees it.
    static QUrl uploadListPage(const UploadContext &context);

signals:
    // A list was replaced: by the service's, or emptied when the choice above it went. Its
    // chosen row is that of the new list.
    void examsChanged();
    void coursesChanged();
    void schoolsChanged();
    // Another row was chosen in a list, or the chosen course's pages changed.
    void choiceChanged();
    // The scan-client settings withdraw the automatic upload.
    void automaticUploadWithdrawn();
    // The exam service saved the chosen course's pages; `pages` as its reply gives them.
    void coursePagesSaved(int pages);
    // The text of a box the user must see: a refusal or a reply that cannot be read.
    void failed(const QString &text);

private:
    void handleSettings(const QJsonObject &reply);
    void handleCoursePagesSaved(const QJsonObject &reply);
    void handleExams(const QJsonArray &data);
    void handleExamInfo(const QJsonObject &data);
    bool choose(int rows, int row, int &chosen);
    void setCourses(const QVector<Course> &courses, int chosen);
    void setSchools(const QVector<School> &schools, int chosen);

    QNetworkAccessManager &network;
    QVector<Exam> exams_;
    QVector<Course> courses_;
    QVector<School> schools_;
    int examRow_ = -1;
    int courseRow_ = -1;
    int schoolRow_ = -1;
    bool courseListLoaded = false;  // the chosen exam's courses have come
    bool examDropped = false;       // the placeholder was chosen over the exam row
    QString keptSchoolId;           // chosen again when the schools next come

    // What keepChoice kept: none, or the item chosen in each list (none where none was).
    struct KeptChoice
    {
        std::optional<Exam> exam;
        std::optional<Course> course;
        std::optional<School> school;
    };
    std::optional<KeptChoice> kept;
    // Lists that arrived while the choice was kept and did not hold it.
    std::optional<QJsonArray> waitingExams;
    std::optional<QJsonObject> waitingExamInfo;
};
