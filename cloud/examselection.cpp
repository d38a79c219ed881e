/*
 * Holds the exam, course and school the user picks for an upload, and the lists they are picked
 * from. Requests go out on the shared network manager, and their replies are expected at
 * handleReply, which routes them by path. The order is exams first, then an exam's courses after
 * chooseExam and requestCourses, then a course's schools through requestSchools. Each list is
 * stored with a chosen row (-1 for none), and each change is announced by a signal. Between
 * keepChoice and letGoChoice, a list that lacks the kept choice is parked and applied only when
 * the choice is let go.
 */
#include "examselection.h"

#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "globals.h"
#include "serviceaddresses.h"
#include "serviceendpoints.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QUrlQuery>

#include <optional>
#include <utility>

namespace {

const QString configGroup = QStringLiteral("CONFIG");

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Whether `list` may be taken while `item` is kept: it holds the item, whose row goes to `row`,
// or, when none was chosen, it lists none either.
template <typename Item>
bool holdsKept(const QVector<Item> &list, const std::optional<Item> &item, int *row)
{
    *row = -1;
    if (!item) {
        return list.isEmpty();
    }
    for (int i = 0; i < list.size(); ++i) {
        // An item counts as held only when both its id and its name match, so a renamed item is
        // not held.
        if (list.at(i).id == item->id && list.at(i).name == item->name) {
            *row = i;
            return true;
        }
    }
    return false;
}

}  // namespace

ExamSelection::ExamSelection(QNetworkAccessManager &network, QObject *parent)
    : QObject(parent), network(network)
{}

// ---------------------------------------------------------------------------------------------
// Requests and replies

void ExamSelection::requestSettings()
{
    // The value is reset to "0" before the request, so a refused or failed settings reply leaves 0
    // rather than an earlier value.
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
    if (!hasExam()) {
        return;
    }
    // The old lists go at once and courseListLoaded turns false, so the next exam-info reply is
    // read as the exam's course list.
    setCourses({}, -1);
    setSchools({}, -1);
    courseListLoaded = false;
    network.get(getCommonRequestHeader(
        ServiceEndpoints::examInfo.url({{QStringLiteral("examId"), exams_.at(examRow_).id}})));
}

void ExamSelection::requestSchools()
{
    // Schools are requested only after the course list has arrived, which is what makes
    // handleExamInfo read the reply as schools only.
    if (!courseListLoaded || !hasCourse() || !hasExam()) {
        return;
    }
    const Course &course = courses_.at(courseRow_);
    network.get(getCommonRequestHeader(ServiceEndpoints::examInfo.url(
        {{QStringLiteral("examId"), exams_.at(examRow_).id},
         {QStringLiteral("courseId"), course.id},
         {QStringLiteral("pageNum"), QString::number(course.pages)}})));
}

void ExamSelection::refreshSchools()
{
    if (hasSchool()) {
        // The school's id outlives the reply, and handleExamInfo uses it to choose that school
        // again in the new list.
        keptSchoolId = schools_.at(schoolRow_).id;
    }
    requestSchools();
}

void ExamSelection::saveCoursePages(int pages)
{
    if (!hasExam() || !hasCourse()) {
        return;
    }
    const Course &course = courses_.at(courseRow_);
    // The reply comes back through handleCoursePagesSaved, and the local page count stays 0 until
    // setCoursePages changes it.
    if (course.pages != 0) {
        return;  // a course's pages per sheet are set once
    }
    const QJsonObject json{{QStringLiteral("examId"), exams_.at(examRow_).id},
                           {QStringLiteral("id"), course.recordId},
                           {QStringLiteral("pageNumber"), pages}};
    postCommonRequest(network, ServiceEndpoints::coursePages.url(), json);
}

void ExamSelection::handleReply(const QString &body, const QString &path)
{
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    // A body that is not a JSON object, or that has no "data", is dropped without a message.
    if (!reply || !reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    // Settings and course-pages replies are matched before the shape of "data" is checked, since
    // their handlers read the whole reply. Array data on any path but the exam list is dropped.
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
    // A "data" that is a string, a number or null also becomes an empty object here, and is
    // reported as a parse error.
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
    const QString refusal = ExamLists::pagesRefusal(reply);
    if (!refusal.isEmpty()) {
        emit failed(refusal);
        return;
    }
    // This is 0 when the reply's data has no pageNumber.
    emit coursePagesSaved(
        reply.value(QLatin1String("data")).toObject().value(QLatin1String("pageNumber")).toInt());
}

void ExamSelection::handleExams(const QJsonArray &data)
{
    if (kept) {
        int row = -1;
        // The parsed list only serves as a test here. While it lacks the kept exam, the raw array
        // waits in waitingExams, and a later list replaces it there.
        if (!holdsKept(ExamLists::exams(data), kept->exam, &row)) {
            waitingExams = data;
            return;
        }
        waitingExams.reset();
    }
    // A later list (another login) replaces the earlier one; the exam chosen in it stays
    // chosen when the new list holds it too. One the placeholder dropped is not chosen again:
    // its courses are gone, and the user chose no exam.
    const QString chosenId = examDropped ? QString() : exams_.value(examRow_).id;
    exams_ = ExamLists::exams(data);
    examRow_ = -1;
    examDropped = false;
    for (int row = 0; row < exams_.size() && !chosenId.isEmpty(); ++row) {
        if (exams_.at(row).id == chosenId) {
            examRow_ = row;
            break;
        }
    }
    emit examsChanged();
    if (!hasExam()) {
        setCourses({}, -1);
        setSchools({}, -1);
    }
}

void ExamSelection::handleExamInfo(const QJsonObject &data)
{
    // handleExamInfo ignores replies while examDropped is set, and only a successful chooseExam or
    // a new exam list clears that flag.
    if (examDropped) {
        return;  // the courses or schools of the exam the placeholder dropped
    }
    if (kept) {
        // Once courses are loaded, the current list stands in for the reply's, so a schools-only
        // reply is checked against the kept course as well.
        const QVector<Course> courses = courseListLoaded ? courses_ : ExamLists::courses(data);
        const QVector<School> schools = ExamLists::schools(data);
        int course = -1;
        int school = -1;
        if (!holdsKept(courses, kept->course, &course) ||
            !holdsKept(schools, kept->school, &school)) {
            waitingExamInfo = data;
            return;
        }
        waitingExamInfo.reset();
        if (!courseListLoaded) {
            setCourses(courses, course);
        }
        keptSchoolId.clear();
        courseListLoaded = true;
        setSchools(schools, school);
        return;
    }
    // Once the exam's courses are listed, a reply for one of them brings its schools only.
    if (!courseListLoaded) {
        const QVector<Course> courses = ExamLists::courses(data);
        setCourses(courses, courses.isEmpty() ? -1 : 0);
    }
    const QVector<School> schools = ExamLists::schools(data);
    int chosen = schools.isEmpty() ? -1 : 0;
    // When keptSchoolId is set, the loop finds its row (the last one if ids repeat). Otherwise the
    // first school is chosen.
    for (int row = 0; row < schools.size() && !keptSchoolId.isEmpty(); ++row) {
        if (schools.at(row).id == keptSchoolId) {
            chosen = row;
        }
    }
    // The id is cleared after one use, so a later reply picks the first school again unless
    // refreshSchools sets it anew.
    keptSchoolId.clear();
    courseListLoaded = true;
    setSchools(schools, chosen);
}

void ExamSelection::setCourses(const QVector<Course> &courses, int chosen)
{
    courses_ = courses;
    courseRow_ = chosen;
    emit coursesChanged();
}

void ExamSelection::setSchools(const QVector<School> &schools, int chosen)
{
    schools_ = schools;
    schoolRow_ = chosen;
    emit schoolsChanged();
}

// ---------------------------------------------------------------------------------------------
// The choice

bool ExamSelection::chooseExam(int row)
{
    const bool chosen = choose(exams_.size(), row, examRow_);
    // Choosing any exam ends the dropped state, while a failed choice leaves it as it was.
    examDropped = examDropped && !chosen;
    return chosen;
}

bool ExamSelection::chooseCourse(int row)
{
    return choose(courses_.size(), row, courseRow_);
}

bool ExamSelection::chooseSchool(int row)
{
    return choose(schools_.size(), row, schoolRow_);
}

bool ExamSelection::choose(int rows, int row, int &chosen)
{
    // Out-of-range rows, -1 included, change nothing and emit nothing.
    if (row < 0 || row >= rows) {
        return false;
    }
    chosen = row;
    emit choiceChanged();
    return true;
}

void ExamSelection::dropExam()
{
    // The exam row stays current: what is missing now is a course and a school.
    examDropped = true;
    courseListLoaded = false;
    setCourses({}, -1);
    setSchools({}, -1);
}

void ExamSelection::clearSchools()
{
    setSchools({}, -1);
}

void ExamSelection::keepChoice()
{
    // A second call keeps the first snapshot.
    if (kept) {
        return;
    }
    KeptChoice choice;
    // A dropped exam is kept as none, as if the user had chosen no exam.
    if (hasExam() && !examDropped) {
        choice.exam = exams_.at(examRow_);
    }
    if (hasCourse()) {
        choice.course = courses_.at(courseRow_);
    }
    if (hasSchool()) {
        choice.school = schools_.at(schoolRow_);
    }
    kept = choice;
}

void ExamSelection::letGoChoice()
{
    if (!kept) {
        return;
    }
    kept.reset();
    // Both parked replies are taken out before either is replayed, and kept is already empty, so
    // the handlers apply them instead of parking them again.
    const std::optional<QJsonArray> exams = std::exchange(waitingExams, std::nullopt);
    const std::optional<QJsonObject> examInfo = std::exchange(waitingExamInfo, std::nullopt);
    // Exams go first, so a parked exam-info reply is applied only when an exam is still chosen
    // under the new list.
    if (exams) {
        handleExams(*exams);
    }
    // The schools of an exam that is no longer chosen are no one's.
    if (examInfo && hasExam()) {
        handleExamInfo(*examInfo);
    }
}

int ExamSelection::coursePages() const
{
    // value() gives a default Course for row -1, so having no course reads as 0 pages.
    return courses_.value(courseRow_).pages;
}

void ExamSelection::setCoursePages(int pages)
{
    if (hasCourse()) {
        // Only the local copy changes; saving to the service is done by saveCoursePages.
        courses_[courseRow_].pages = pages;
        emit choiceChanged();
    }
}

UploadContext ExamSelection::context(int schoolRow) const
{
    // value() with a missing row gives a default struct, so out-of-range rows yield empty ids
    // instead of failing.
    const Exam exam = exams_.value(examRow_);
    const Course course = courses_.value(courseRow_);
    const School school = schools_.value(schoolRow);
    UploadContext context;
    context.examId = exam.id;
    context.examName = exam.name;
    context.courseId = course.id;
    context.courseName = course.name;
    // Empty without a course; "0" for a course whose pages are not set.
    context.pageNumber = hasCourse() ? QString::number(course.pages) : QString();
    context.schoolId = school.id;
    context.schoolName = school.name;
    context.casAcStatusId = school.statusRecordId;
    return context;
}

UploadContext ExamSelection::current() const
{
    // A partial choice gives a fully empty context rather than one with only some ids filled in.
    if (!hasExam() || !hasCourse() || !hasSchool()) {
        return {};
    }
    return context(schoolRow_);
}

QUrl ExamSelection::uploadListPage(const UploadContext &context)
{
    QUrl page(ServiceAddresses::examWebFrontEnd() +
              QStringLiteral("/ktr/main/answerRecognition/uploadAcList"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("menuBar"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("userapp"));
    // The user id and the token come from the globals as they are at the time of the call.
    query.addQueryItem(QStringLiteral("user_id"), userId);
    query.addQueryItem(QStringLiteral("examId"), context.examId);
    // Items with no value are still sent, for example as "subExamId=" with nothing after the
    // equals sign.
    query.addQueryItem(QStringLiteral("subExamId"), QString());
    query.addQueryItem(QStringLiteral("courseId"), context.courseId);
    query.addQueryItem(QStringLiteral("schoolId"), context.schoolId);
    query.addQueryItem(QStringLiteral("coursePaperId"), QString());
    query.addQueryItem(QStringLiteral("reTailorFlag"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("access_token"), accessToken);
    page.setQuery(query);
    return page;
}
