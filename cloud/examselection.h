#pragma once

#include "uploadcontext.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QJsonArray;
class QJsonObject;
class QNetworkAccessManager;
class QTableWidget;
class QUrl;

// The exams the logged-in user uploads answer sheets for, with their courses and schools, as
// the user and exam services list them; the requests that fetch them, the scan-client
// settings, and the pages per answer sheet saved for a course.
//
// The lists are kept in three tables that the window provides and hides: one row per element,
// one text cell per field, and each table's current row is the one chosen. Only this class
// knows their columns; what the rows choose is handed out as one UploadContext. The window
// mirrors the lists in its choice boxes, told by the signals.
//
// Lives on the GUI thread. Requests go out on the window's network access manager, whose
// replies the window hands back through handleReply.
class ExamSelection : public QObject
{
    Q_OBJECT

public:
    struct Tables
    {
        QTableWidget *exams = nullptr;
        QTableWidget *courses = nullptr;
        QTableWidget *schools = nullptr;
    };

    // Lays out the exam table, which keeps a fixed number of rows.
    ExamSelection(QNetworkAccessManager &network, const Tables &tables, QObject *parent = nullptr);

    void requestSettings();
    void requestExams();
    // The courses and schools of the current exam; the course and school lists are empty
    // until they come.
    void requestCourses();
    // The schools of the current course, once the exam's courses have come.
    void requestSchools();
    // The schools of the current course once more, for their figures: the school chosen now is
    // chosen again when they come.
    void refreshSchools();
    // Saves the pages per sheet of the current course, unless they are set already.
    void saveCoursePages(int pages);
    // Handles the reply body of one of these requests, routed by the reply's path.
    void handleReply(const QString &body, const QString &path);

    // Makes a row of a list the chosen one; false when the list has no such row.
    bool chooseExam(int row);
    bool chooseCourse(int row);
    bool chooseSchool(int row);
    void clearCoursesAndSchools();
    void clearSchools();

    bool hasExam() const;
    bool hasCourse() const;
    bool hasSchool() const;
    // The chosen school's row; negative when none is chosen.
    int chosenSchool() const;
    // The chosen course's pages per answer sheet; 0 when unset or not a number.
    int coursePages() const;
    // The pages per sheet the exam service has saved for the chosen course.
    void setCoursePages(int pages);

    // The chosen exam and course with the school of `schoolRow`; what is not chosen is empty.
    UploadContext context(int schoolRow) const;
    // What the chosen rows make; empty unless an exam, a course and a school are chosen.
    UploadContext current() const;

    // A school's figures as the exam service counts them.
    struct SchoolFigures
    {
        QString students;
        QString uploaded;
        QString left;  // students whose sheets are not uploaded yet, never below 0
    };
    SchoolFigures figures(int schoolRow) const;

    // The exam service's page of the uploads for `context`, as the logged-in user sees it.
    static QUrl uploadListPage(const UploadContext &context);

signals:
    // The scan-client settings withdraw the automatic upload.
    void automaticUploadWithdrawn();
    void examsListed(const QStringList &names);
    // The first course, when there is one, is chosen.
    void coursesListed(const QStringList &names);
    // The school chosen before a refresh when it is listed again, else the first, when there is
    // one, is chosen.
    void schoolsListed(const QStringList &names);
    // The exam service saved the chosen course's pages; `pages` as its reply gives them.
    void coursePagesSaved(int pages);
    // The text of a box the user must see: a refusal or a reply that cannot be read.
    void failed(const QString &text);

private:
    void handleSettings(const QJsonObject &reply);
    void handleCoursePagesSaved(const QJsonObject &reply);
    void handleExams(const QJsonArray &exams);
    void handleExamInfo(const QJsonObject &data);

    QNetworkAccessManager &network;
    Tables tables;
    bool courseListLoaded = false;  // the chosen exam's courses have come
    QString keptSchoolId;           // chosen again when the schools next come
};
