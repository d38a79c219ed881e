/*
 * Helpers shared by the exam-choice test suites. setUp builds a window harness around a local
 * cloud loaded with a fixed JSON fixture of users, client settings, schools and exams, and
 * installs a scanner. openWindow then shows the main window and starts logging its network
 * replies, which settle and awaitExamInfo wait on. setUp must run before openWindow, and
 * openWindow before any choice, because choose, child and the reply waits all use the window and
 * the log it creates.
 */
#include "examfixture.h"

#include "globals.h"

#include <QtTest>

namespace ExamFixture {

namespace {

// Four exams, each showing one situation: a first course of 4 pages beside one without pages
// and a school with more uploads than students; a single course without pages; no courses;
// no schools.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U100", "fullName": "测试员", "roleTypeName": "教务"}],
  "scanClientConfig": {"defaultDpi": "300", "enableAutoUploadFlag": "Y"},
  "schools": [{"schoolId": "S1", "schoolName": "第一中学"},
              {"schoolId": "S2", "schoolName": "第二实验学校"}],
  "exams": [
    {"id": "E1", "examName": "期中联考", "gradeName": "高二", "examDate": "2024-11-12",
     "courses": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 4},
                 {"id": "R2", "courseId": "C2", "courseName": "英语", "pageNumber": 0}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 30, "totalAcCnt": 31},
                 {"schoolId": "S2", "totalStudentCnt": 40, "totalAcCnt": 5}]},
    {"id": "E2", "examName": "十月月考", "gradeName": "高一", "examDate": "2024-10-16",
     "courses": [{"id": "R3", "courseId": "C3", "courseName": "语文", "pageNumber": 0}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 50, "totalAcCnt": 0}]},
    {"id": "E3", "examName": "无科目考试", "gradeName": "高三", "examDate": "2024-12-01",
     "courses": [],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 10, "totalAcCnt": 0}]},
    {"id": "E4", "examName": "无学校考试", "gradeName": "高三", "examDate": "2024-12-02",
     "courses": [{"id": "R4", "courseId": "C4", "courseName": "数学", "pageNumber": 2}],
     "schools": []}
  ]
})";

}  // namespace

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

QStringList boxes(const ModalWatcher &watcher)
{
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher.seen) {
        seen << box.title + QLatin1Char('|') + box.text;
    }
    return seen;
}

void Suite::setUp()
{
    // emplace builds the harness from the fixture. If that fails, the harness's error text becomes
    // the failure message, and QVERIFY2 returns from setUp before the pointers below are taken.
    QVERIFY2(harness.emplace(fixture).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    harness->installScanner();
}

void Suite::tearDown()
{
    // The reply log holds the window's network manager, so it is released before the window.
    replies.reset();
    window.reset();
    harness.reset();
}

void Suite::openWindow()
{
    window = std::make_unique<ScanMain>();
    replies = std::make_unique<ReplyLog>(
        window->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    QVERIFY(harness->showMainWindow(*window));
}

void Suite::settle(const QString &path, int requests)
{
    QVERIFY(replies->waitForHandled(path, requests));
}

void Suite::logIn()
{
    // The token is minted by the simulated cloud for the fixture's user, and the user id is set to
    // match. showUserName is then invoked by name.
    accessToken = sim->mintToken(userName);
    userId = userIdOfFixture;
    QVERIFY(!accessToken.isEmpty());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showUserName", Q_ARG(QString, "测试员"),
                                      Q_ARG(QString, "教务")));
}

void Suite::choose(const char *comboName, int index)
{
    auto *combo = child<QComboBox>(comboName);
    combo->setCurrentIndex(index);
    // setCurrentIndex doesn't emit activated, which Qt raises only for user interaction, so it is
    // emitted here to run the window's handlers.
    emit combo->activated(index);
}

void Suite::awaitExamInfo(const std::function<void()> &choice)
{
    // Replies are counted before the choice, so the wait is for one new reply and not satisfied by
    // an earlier one.
    const int handled = replies->handled(examInfoPath);
    choice();
    settle(examInfoPath, handled + 1);
}

void Suite::chooseExam(int index)
{
    // The placeholder is chosen without waiting for an exam-info reply.
    if (index == NoExam) {
        choose("comboBoxExams", index);
    } else {
        awaitExamInfo([this, index] { choose("comboBoxExams", index); });
    }
}

void Suite::openOnMidterm()
{
    openWindow();
    logIn();
    // Five entries: the placeholder plus the fixture's four exams.
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Midterm);
    // The midterm has two schools in the fixture.
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
}

}  // namespace ExamFixture
