#include "examselection.h"

#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "globals.h"
#include "listtable.h"
#include "serviceaddresses.h"
#include "serviceendpoints.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTableWidget>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace {

const QString configGroup = QStringLiteral("CONFIG");

enum ExamColumn { ExamName, ExamGrade, ExamDate, ExamId, ExamSchoolId, ExamColumns };
enum CourseColumn { CourseName, CourseId, CoursePages, CourseRecordId };
enum SchoolColumn {
    SchoolName,
    SchoolStudents,
    SchoolUploaded,
    SchoolStatus,
    SchoolId,
    SchoolStatusRecordId
};
// The exam table keeps the rows it is made with.
constexpr int examRows = 20;

using ListTable::cellText;
using ListTable::chooseRow;
using ListTable::number;
using ListTable::removeRows;
using ListTable::setRow;
using ListTable::text;

}  // namespace

ExamSelection::ExamSelection(QNetworkAccessManager &network, const Tables &tables, QObject *parent)
    : QObject(parent), network(network), tables(tables)
{
    QTableWidget *exams = tables.exams;
    exams->setColumnCount(ExamColumns);
    exams->setRowCount(examRows);
    exams->setHorizontalHeaderLabels({QStringLiteral("考试名称"), QStringLiteral("年级"),
                                      QStringLiteral("考试时间"), QStringLiteral("考试ID"),
                                      QStringLiteral("学校ID")});
    exams->setSelectionBehavior(QAbstractItemView::SelectRows);
    exams->setSelectionMode(QAbstractItemView::SingleSelection);
    exams->horizontalHeader()->setSectionResizeMode(ExamName, QHeaderView::Stretch);
    exams->horizontalHeader()->setSectionResizeMode(ExamGrade, QHeaderView::ResizeToContents);
    exams->horizontalHeader()->setSectionResizeMode(ExamDate, QHeaderView::ResizeToContents);
    exams->setColumnHidden(ExamId, true);
    exams->setColumnHidden(ExamSchoolId, true);
}

// ---------------------------------------------------------------------------------------------
// Requests and replies

void ExamSelection::requestSettings()
{
    writeConfig(configGroup, QStringLiteral("GDPI"), QStringLiteral("0"));
    network.get(getCommonRequestHeader(ServiceEndpoints::clientSettings.url(
        {{QStringLiteral("applicationId"), QStringLiteral("ktr")},
         {QStringLiteral("appId"), QStringLiteral("QVLX")}})));
}

void ExamSelection::requestExams()
{
    network.get(getCommonRequestHeader(ServiceEndpoints::examList.url(
        {{QStringLiteral("todoType"), QStringLiteral("AC_UPLOAD")}})));
}

void ExamSelection::requestCourses()
{
    const int examRow = tables.exams->currentRow();
    if (examRow < 0) {
        return;
    }
    clearCoursesAndSchools();
    courseListLoaded = false;
    network.get(getCommonRequestHeader(ServiceEndpoints::examInfo.url(
        {{QStringLiteral("examId"), cellText(tables.exams, examRow, ExamId)}})));
}

void ExamSelection::requestSchools()
{
    const int courseRow = tables.courses->currentRow();
    const int examRow = tables.exams->currentRow();
    if (!courseListLoaded || courseRow < 0 || examRow < 0) {
        return;
    }
    network.get(getCommonRequestHeader(ServiceEndpoints::examInfo.url(
        {{QStringLiteral("examId"), cellText(tables.exams, examRow, ExamId)},
         {QStringLiteral("courseId"), cellText(tables.courses, courseRow, CourseId)},
         {QStringLiteral("pageNum"), cellText(tables.courses, courseRow, CoursePages)}})));
}

void ExamSelection::refreshSchools()
{
    if (hasSchool()) {
        keptSchoolId = cellText(tables.schools, tables.schools->currentRow(), SchoolId);
    }
    requestSchools();
}

void ExamSelection::saveCoursePages(int pages)
{
    const int examRow = tables.exams->currentRow();
    const int courseRow = tables.courses->currentRow();
    if (examRow < 0 || courseRow < 0) {
        return;
    }
    const QString saved = cellText(tables.courses, courseRow, CoursePages);
    if (!saved.isEmpty() && saved.toInt() != 0) {
        return;  // a course's pages per sheet are set once
    }
    QJsonObject json;
    json.insert(QStringLiteral("examId"), cellText(tables.exams, examRow, ExamId));
    json.insert(QStringLiteral("id"), cellText(tables.courses, courseRow, CourseRecordId));
    json.insert(QStringLiteral("pageNumber"), pages);
    postCommonRequest(network, ServiceEndpoints::coursePages.url(), json);
}

void ExamSelection::handleReply(const QString &body, const QString &path)
{
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    if (!reply || !reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    if (ServiceEndpoints::clientSettings.answers(path)) {
        handleSettings(*reply);
        return;
    }
    if (ServiceEndpoints::coursePages.answers(path)) {
        handleCoursePagesSaved(*reply);
        return;
    }
    if (data.isArray()) {
        if (ServiceEndpoints::examList.answers(path)) {
            handleExams(data.toArray());
        }
        return;
    }
    const QJsonObject object = data.toObject();
    if (object.isEmpty()) {
        emit failed(CloudReply::parseErrorText(path, data));
        return;
    }
    if (ServiceEndpoints::examInfo.answers(path)) {
        handleExamInfo(object);
    }
}

void ExamSelection::handleSettings(const QJsonObject &reply)
{
    if (text(reply, "code") != QLatin1String("success")) {
        return;
    }
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    const QString dpi = text(data, "defaultDpi");
    writeConfig(configGroup, QStringLiteral("GDPI"), dpi.isEmpty() ? QStringLiteral("0") : dpi);
    if (text(data, "enableAutoUploadFlag") == QLatin1String("N")) {
        emit automaticUploadWithdrawn();
    }
}

void ExamSelection::handleCoursePagesSaved(const QJsonObject &reply)
{
    const QString msg = text(reply, "msg");
    if (!msg.isEmpty() && !msg.contains(QStringLiteral("为了防止识别出错")) &&
        text(reply, "code") == QLatin1String("ktr10001")) {
        emit failed(msg);
        return;
    }
    emit coursePagesSaved(
        reply.value(QLatin1String("data")).toObject().value(QLatin1String("pageNumber")).toInt());
}

void ExamSelection::handleExams(const QJsonArray &exams)
{
    QStringList names;
    for (int i = 0; i < exams.size(); ++i) {
        const QJsonObject exam = exams.at(i).toObject();
        // Later exams than the table has rows for are named only.
        if (i < tables.exams->rowCount()) {
            setRow(tables.exams, i,
                   {text(exam, "examName"), text(exam, "gradeName"), text(exam, "examDate"),
                    text(exam, "id")});
        }
        names << text(exam, "examName");
    }
    emit examsListed(names);
}

void ExamSelection::handleExamInfo(const QJsonObject &data)
{
    // Once the exam's courses are listed, a reply for one of them brings its schools only.
    if (!courseListLoaded) {
        QTableWidget *courses = tables.courses;
        const QJsonArray list = data.value(QLatin1String("examCourseList")).toArray();
        QStringList names;
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject course = list.at(i).toObject();
            courses->insertRow(i);
            setRow(courses, i,
                   {text(course, "courseName"), text(course, "courseId"),
                    number(course, "pageNumber"), text(course, "id")});
            names << text(course, "courseName");
        }
        chooseRow(courses, 0);
        emit coursesListed(names);
    }

    QTableWidget *schools = tables.schools;
    const QJsonArray list = data.value(QLatin1String("examCasAcStatusList")).toArray();
    schools->clear();
    removeRows(schools);
    QStringList names;
    int chosen = 0;
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject school = list.at(i).toObject();
        schools->insertRow(i);
        setRow(schools, i,
               {text(school, "schoolName"), number(school, "totalStudentCnt"),
                number(school, "totalAcCnt"), text(school, "acStatusName"),
                text(school, "schoolId"), text(school, "id")});
        names << text(school, "schoolName");
        if (!keptSchoolId.isEmpty() && text(school, "schoolId") == keptSchoolId) {
            chosen = i;
        }
    }
    keptSchoolId.clear();
    chooseRow(schools, chosen);
    courseListLoaded = true;
    schools->setFixedWidth(200);
    emit schoolsListed(names);
}

// ---------------------------------------------------------------------------------------------
// The choice

bool ExamSelection::chooseExam(int row)
{
    return chooseRow(tables.exams, row);
}

bool ExamSelection::chooseCourse(int row)
{
    return chooseRow(tables.courses, row);
}

bool ExamSelection::chooseSchool(int row)
{
    return chooseRow(tables.schools, row);
}

void ExamSelection::clearCoursesAndSchools()
{
    removeRows(tables.courses);
    removeRows(tables.schools);
}

void ExamSelection::clearSchools()
{
    removeRows(tables.schools);
}

bool ExamSelection::hasExam() const
{
    return tables.exams->currentRow() >= 0;
}

bool ExamSelection::hasCourse() const
{
    return tables.courses->currentRow() >= 0;
}

bool ExamSelection::hasSchool() const
{
    return tables.schools->currentRow() >= 0;
}

int ExamSelection::chosenSchool() const
{
    return tables.schools->currentRow();
}

int ExamSelection::coursePages() const
{
    return cellText(tables.courses, tables.courses->currentRow(), CoursePages).toInt();
}

void ExamSelection::setCoursePages(int pages)
{
    const int courseRow = tables.courses->currentRow();
    if (courseRow >= 0) {
        tables.courses->setItem(courseRow, CoursePages,
                                new QTableWidgetItem(QString::number(pages)));
    }
}

UploadContext ExamSelection::context(int schoolRow) const
{
    const int examRow = tables.exams->currentRow();
    const int courseRow = tables.courses->currentRow();
    UploadContext context;
    context.examId = cellText(tables.exams, examRow, ExamId);
    context.examName = cellText(tables.exams, examRow, ExamName);
    context.courseId = cellText(tables.courses, courseRow, CourseId);
    context.courseName = cellText(tables.courses, courseRow, CourseName);
    context.pageNumber = cellText(tables.courses, courseRow, CoursePages);
    context.schoolId = cellText(tables.schools, schoolRow, SchoolId);
    context.schoolName = cellText(tables.schools, schoolRow, SchoolName);
    context.casAcStatusId = cellText(tables.schools, schoolRow, SchoolStatusRecordId);
    return context;
}

UploadContext ExamSelection::current() const
{
    if (!hasExam() || !hasCourse() || !hasSchool()) {
        return {};
    }
    return context(tables.schools->currentRow());
}

ExamSelection::SchoolFigures ExamSelection::figures(int schoolRow) const
{
    SchoolFigures figures;
    figures.students = cellText(tables.schools, schoolRow, SchoolStudents);
    figures.uploaded = cellText(tables.schools, schoolRow, SchoolUploaded);
    figures.left = QString::number(qMax(0, figures.students.toInt() - figures.uploaded.toInt()));
    return figures;
}

QUrl ExamSelection::uploadListPage(const UploadContext &context)
{
    QUrl page(ServiceAddresses::examWebFrontEnd() +
              QStringLiteral("/ktr/main/answerRecognition/uploadAcList"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("menuBar"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("userapp"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    query.addQueryItem(QStringLiteral("examId"), context.examId);
    query.addQueryItem(QStringLiteral("subExamId"), QString());
    query.addQueryItem(QStringLiteral("courseId"), context.courseId);
    query.addQueryItem(QStringLiteral("schoolId"), context.schoolId);
    query.addQueryItem(QStringLiteral("coursePaperId"), QString());
    query.addQueryItem(QStringLiteral("reTailorFlag"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("access_token"), accessToken);
    page.setQuery(query);
    return page;
}
