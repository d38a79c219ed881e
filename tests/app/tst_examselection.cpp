#include "cloudsim.h"
#include "config.h"
#include "examselection.h"
#include "globals.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "scanmain.h"
#include "scriptedscanner.h"
#include "windowharness.h"

#include <JlCompress.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Query = QList<QPair<QString, QString>>;

const QString userName = QStringLiteral("13800138000");
const QString userIdOfFixture = QStringLiteral("U100");
const QString settingsPath = QStringLiteral("/api/scanClient/getConfig");
const QString examListPath = QStringLiteral("/api/userTodo/getList");
const QString examInfoPath = QStringLiteral("/api/acUpload/getExamAcInfo");
const QString pageSavePath = QStringLiteral("/api/ktrExamCourses/save");
const QString uploadPagePath = QStringLiteral("/ktr/main/answerRecognition/uploadAcList");
const QString notLoggedIn =
    QStringLiteral("暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件");

// Combo indexes of the fixture's exams (0 is the placeholder).
enum Exam { NoExam = 0, Midterm = 1, Monthly = 2, NoCourses = 3, NoSchools = 4 };

// Four exams, each showing one situation: a first course of 4 pages beside one without pages
// and a school with more uploads than students; a single course without pages; no courses;
// no schools.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c82b37b330d4697a4015c1f08b8c7199",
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

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// An item of the selection's lists, field by field in the order of the window's hidden tables.
QStringList fields(const ExamSelection::Exam &exam)
{
    return {exam.name, exam.grade, exam.date, exam.id};
}

QStringList fields(const ExamSelection::Course &course)
{
    return {course.name, course.id, QString::number(course.pages), course.recordId};
}

QStringList fields(const ExamSelection::School &school)
{
    return {school.name,
            QString::number(school.students),
            QString::number(school.uploaded),
            school.status,
            school.id,
            school.statusRecordId};
}

template <typename Item>
QList<QStringList> fields(const QVector<Item> &items)
{
    QList<QStringList> all;
    for (const Item &item : items) {
        all << fields(item);
    }
    return all;
}

// The rows a hidden table shows, as far as they hold anything.
QList<QStringList> shownRows(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QStringList texts = rowTexts(table, row);
        if (!texts.join(QString()).isEmpty()) {
            rows << texts;
        }
    }
    return rows;
}

// The user service's list of the exams of these ids, each named "考试" and its id.
QByteArray examList(const QStringList &ids)
{
    QJsonArray exams;
    for (const QString &id : ids) {
        exams.append(QJsonObject{{"id", id},
                                 {"examName", QStringLiteral("考试") + id},
                                 {"gradeName", "高一"},
                                 {"examDate", "2024-09-01"}});
    }
    return QJsonDocument(QJsonObject{{"code", "success"}, {"data", exams}}).toJson();
}

QStringList boxes(const ModalWatcher &watcher)
{
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher.seen) {
        seen << box.title + QLatin1Char('|') + box.text;
    }
    return seen;
}

}  // namespace

class TestExamSelection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Scan-client settings, asked for while the window is built.
    void settingsAskedBeforeLogin();
    void settingsReplies_data();
    void settingsReplies();

    // Exam, course and school lists.
    void loginFillsTheExamList();
    void choosingAnExamFillsCoursesAndSchools();
    void choosingACourseRefillsOnlyTheSchools();
    void choosingThePlaceholderDropsTheSelection();
    void everyListedExamCanBeChosen();
    void aLaterExamListReplacesTheEarlier();
    void hiddenTablesMirrorTheSelection();
    void replyRouting_data();
    void replyRouting();

    // Pages per answer sheet.
    void pagesDialogSavesTheChoice();
    void pageSaveReplies_data();
    void pageSaveReplies();
    void pagesAlreadySetAreNotSavedAgain();

    // The automatic-upload check box.
    void automaticUploadRefused_data();
    void automaticUploadRefused();
    void automaticUploadShowsTheExamPage();

    // The upload button.
    void uploadButtonRefused_data();
    void uploadButtonRefused();
    void uploadButtonHandsOverTheSelection();
    void manualUploadRefreshesTheSchoolsFigures();

private:
    void openWindow();
    ExamSelection *selection() const { return window->findChild<ExamSelection *>(); }
    void logIn();
    void choose(const char *comboName, int index);
    void awaitExamInfo(const std::function<void()> &choice);
    void chooseExam(int index);
    // Opens the window, logs in and chooses the midterm, whose two schools are then listed.
    void openOnMidterm();
    // The hidden tables show the selection's lists and choice, and nothing else.
    void compareTablesWithSelection();
    // Waits until the window has handled `requests` replies for `path`.
    void settle(const QString &path, int requests = 1);
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<ScanMain> window;
    std::unique_ptr<ReplyLog> replies;  // of the window's requests
};

void TestExamSelection::init()
{
    QVERIFY2(harness.emplace(fixture).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    harness->installScanner();
}

void TestExamSelection::cleanup()
{
    replies.reset();
    window.reset();
    harness.reset();
}

void TestExamSelection::openWindow()
{
    window = std::make_unique<ScanMain>();
    replies = std::make_unique<ReplyLog>(
        window->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    QVERIFY(harness->showMainWindow(*window));
}

void TestExamSelection::settle(const QString &path, int requests)
{
    QVERIFY(replies->waitForHandled(path, requests));
}

void TestExamSelection::logIn()
{
    accessToken = sim->mintToken(userName);
    userId = userIdOfFixture;
    QVERIFY(!accessToken.isEmpty());
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showUserName", Q_ARG(QString, "测试员"),
                                      Q_ARG(QString, "教务")));
}

void TestExamSelection::choose(const char *comboName, int index)
{
    auto *combo = child<QComboBox>(comboName);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void TestExamSelection::awaitExamInfo(const std::function<void()> &choice)
{
    const int handled = replies->handled(examInfoPath);
    choice();
    settle(examInfoPath, handled + 1);
}

void TestExamSelection::chooseExam(int index)
{
    if (index == NoExam) {
        choose("comboBoxExams", index);
    } else {
        awaitExamInfo([this, index] { choose("comboBoxExams", index); });
    }
}

void TestExamSelection::openOnMidterm()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Midterm);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
}

void TestExamSelection::compareTablesWithSelection()
{
    const ExamSelection *chosen = selection();
    auto *exams = child<QTableWidget>("tableWidgetExams");
    QList<QStringList> examRows = fields(chosen->exams());
    for (QStringList &row : examRows) {
        row << QString();  // a school's id, never given
    }
    QCOMPARE(shownRows(exams), examRows);
    QCOMPARE(exams->rowCount(), qMax(20, examRows.size()));
    QCOMPARE(exams->currentRow(), chosen->examRow());
    auto *courses = child<QTableWidget>("tableWidgetCourse");
    QCOMPARE(shownRows(courses), fields(chosen->courses()));
    QCOMPARE(courses->rowCount(), chosen->courses().size());
    QCOMPARE(courses->currentRow(), chosen->courseRow());
    auto *schools = child<QTableWidget>("tableWidgetSchool");
    QCOMPARE(shownRows(schools), fields(chosen->schools()));
    QCOMPARE(schools->rowCount(), chosen->schools().size());
    QCOMPARE(schools->currentRow(), chosen->schoolRow());
}

void TestExamSelection::settingsAskedBeforeLogin()
{
    openWindow();
    QTRY_COMPARE(readConfig("CONFIG", "GDPI"), QStringLiteral("300"));
    const QList<JournalEntry> asked = sim->journal(settingsPath);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().method, QStringLiteral("GET"));
    QCOMPARE(asked.first().query, (Query{{"applicationId", "ktr"}, {"appId", "QVLX"}}));
    // No token yet: "bearer " alone, its blank trimmed on the way as HTTP trims header values.
    QCOMPARE(asked.first().header("authorization"), QByteArray("bearer"));
    QVERIFY(!child<QCheckBox>("checkBoxUpload")->isHidden());
    QVERIFY(child<QCheckBox>("checkBoxUpload")->isEnabled());
    QVERIFY(watcher->seen.isEmpty());
}

void TestExamSelection::settingsReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<bool>("automaticOffered");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("automatic upload switched off")
        << 200
        << QByteArray(
               R"({"code":"success","data":{"defaultDpi":"600","enableAutoUploadFlag":"N"}})")
        << "600" << false << QStringList();
    QTest::newRow("refused by the service")
        << 200
        << QByteArray(R"({"code":"ktr500","data":{"defaultDpi":"600","enableAutoUploadFlag":"N"}})")
        << "0" << true << QStringList();
    QTest::newRow("resolution not a text")
        << 200 << QByteArray(R"({"code":"success","data":{"defaultDpi":600}})") << "0" << true
        << QStringList();
    QTest::newRow("request failed")
        << 500 << QByteArray(R"({"code":"500","msg":"服务暂不可用","data":null})") << "0" << true
        << QStringList{"错误|网络请求失败：服务暂不可用"};
}

void TestExamSelection::settingsReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, dpi);
    QFETCH(bool, automaticOffered);
    QFETCH(QStringList, boxes);
    writeConfig("CONFIG", "GDPI", "999");  // left from an earlier run
    sim->setFault(settingsPath, CloudFault::httpStatus(status, body));

    openWindow();
    settle(settingsPath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    QTRY_COMPARE(readConfig("CONFIG", "GDPI"), dpi);
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QCOMPARE(automatic->isEnabled(), automaticOffered);
    QCOMPARE(automatic->isHidden(), !automaticOffered);
}

void TestExamSelection::loginFillsTheExamList()
{
    openWindow();
    QVERIFY(sim->journal(examListPath).isEmpty());
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_COMPARE(exams->count(), 5);
    QCOMPARE(itemTexts(exams),
             (QStringList{"请选择扫描的考试", "期中联考", "十月月考", "无科目考试", "无学校考试"}));
    QCOMPARE(sim->journal(examListPath).first().query, (Query{{"todoType", "AC_UPLOAD"}}));
    QCOMPARE(sim->journal(examListPath).first().header("authorization"),
             QByteArray("bearer ") + accessToken.toLatin1());

    const QList<QStringList> listed{{"期中联考", "高二", "2024-11-12", "E1"},
                                    {"十月月考", "高一", "2024-10-16", "E2"},
                                    {"无科目考试", "高三", "2024-12-01", "E3"},
                                    {"无学校考试", "高三", "2024-12-02", "E4"}};
    QCOMPARE(fields(selection()->exams()), listed);
    QVERIFY(!selection()->hasExam());
    QVERIFY(child<QComboBox>("comboBoxCourse")->isEnabled());
    QVERIFY(!child<QLabel>("examStudentCount")->isHidden());
}

void TestExamSelection::choosingAnExamFillsCoursesAndSchools()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Midterm);

    QCOMPARE(sim->journal(examInfoPath).first().query, (Query{{"examId", "E1"}}));
    ExamSelection *chosen = selection();
    QCOMPARE(fields(chosen->courses()),
             (QList<QStringList>{{"物理", "C1", "4", "R1"}, {"英语", "C2", "0", "R2"}}));
    QCOMPARE(chosen->courseRow(), 0);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    // 4 pages select "4页" and fix the choice.
    auto *pages = child<QComboBox>("comboBoxPageNum");
    QCOMPARE(pages->currentIndex(), 3);
    QCOMPARE(pages->currentText(), QStringLiteral("4页"));
    QVERIFY(!pages->isEnabled());

    QCOMPARE(chosen->schools().size(), 2);
    QCOMPARE(fields(chosen->schools().first()),
             (QStringList{"第一中学", "30", "31", "已完成", "S1", "cas-E1-C1-S1"}));
    QCOMPARE(chosen->schoolRow(), 0);
    auto *schoolCombo = child<QComboBox>("comboBoxSchool");
    QCOMPARE(itemTexts(schoolCombo), (QStringList{"第一中学", "第二实验学校"}));
    QCOMPARE(schoolCombo->currentIndex(), 0);
    // More uploads than students: nothing is left to scan, never a negative count.
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("30"));
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("31"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("0"));

    choose("comboBoxSchool", 1);
    QCOMPARE(chosen->schoolRow(), 1);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("40"));
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("5"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("35"));
    QVERIFY(watcher->seen.isEmpty());

    // A course without pages leaves the pages at the empty item.
    chooseExam(Monthly);
    QTRY_COMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(chosen->courses().size(), 1);
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(itemTexts(schoolCombo), QStringList{"第一中学"});
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("50"));

    // No courses: nothing is selected.
    chooseExam(NoCourses);
    QCOMPARE(chosen->courses().size(), 0);
    QCOMPARE(chosen->courseRow(), -1);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);

    // No schools: the counts are emptied.
    chooseExam(NoSchools);
    QCOMPARE(chosen->courses().size(), 1);
    QCOMPARE(schoolCombo->count(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QString());
}

void TestExamSelection::choosingACourseRefillsOnlyTheSchools()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);

    // The service's answer names courses too; only its schools may be taken.
    sim->setFault(examInfoPath, CloudFault::httpStatus(200, R"({"code":"success","data":{
        "examCourseList":[{"courseName":"不该出现","courseId":"C9","pageNumber":1,"id":"R9"}],
        "examCasAcStatusList":[{"schoolName":"新学校","totalStudentCnt":9,"totalAcCnt":2,
                                "acStatusName":"上传中","schoolId":"S9","id":"X9"}]}})"));
    awaitExamInfo([this] { choose("comboBoxCourse", 1); });

    QCOMPARE(sim->journal(examInfoPath).at(1).query,
             (Query{{"examId", "E1"}, {"courseId", "C2"}, {"pageNum", "0"}}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    QCOMPARE(selection()->courses().size(), 2);
    QCOMPARE(selection()->courseRow(), 1);
    // 0 pages select the empty item; the choice stays fixed from the 4-page course before.
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"新学校"});
    QCOMPARE(fields(selection()->schools()),
             (QList<QStringList>{{"新学校", "9", "2", "上传中", "S9", "X9"}}));
    QCOMPARE(selection()->schoolRow(), 0);
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("7"));
    QVERIFY(watcher->seen.isEmpty());
}

void TestExamSelection::choosingThePlaceholderDropsTheSelection()
{
    openOnMidterm();

    chooseExam(NoExam);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    QVERIFY(selection()->courses().isEmpty());
    QVERIFY(selection()->schools().isEmpty());
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());
    QCOMPARE(sim->journal(examInfoPath).size(), 1);

    // The exam row stays current: what the upload lacks now is the course.
    QCOMPARE(selection()->examRow(), Midterm - 1);
    compareTablesWithSelection();
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), QStringList{"错误|请选择上传的科目"});
}

void TestExamSelection::everyListedExamCanBeChosen()
{
    // More exams than the hidden exam table's twenty rows: the 22nd is chosen like the first.
    QStringList ids;
    for (int i = 1; i <= 25; ++i) {
        ids << QStringLiteral("X%1").arg(i);
    }
    ids[21] = QStringLiteral("E2");
    openWindow();
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList(ids)));
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 26);

    awaitExamInfo([this] { choose("comboBoxExams", 22); });
    QCOMPARE(sim->journal(examInfoPath).first().query, (Query{{"examId", "E2"}}));
    QCOMPARE(selection()->examRow(), 21);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"第一中学"});
    compareTablesWithSelection();
}

void TestExamSelection::aLaterExamListReplacesTheEarlier()
{
    openWindow();
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_COMPARE(exams->count(), 5);
    chooseExam(Monthly);

    // Another login lists the chosen exam at another place: it stays chosen, with its courses
    // and schools.
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList({"X1", "E2"})));
    logIn();
    settle(examListPath, 2);
    QCOMPARE(itemTexts(exams), (QStringList{"请选择扫描的考试", "考试X1", "考试E2"}));
    QCOMPARE(exams->currentIndex(), 2);
    QCOMPARE(selection()->examRow(), 1);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"第一中学"});

    // A list without it: nothing is chosen, and each item names the exam of the new list.
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList({"E1"})));
    logIn();
    settle(examListPath, 3);
    QCOMPARE(itemTexts(exams), (QStringList{"请选择扫描的考试", "考试E1"}));
    QCOMPARE(exams->currentIndex(), 0);
    QVERIFY(!selection()->hasExam());
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());

    awaitExamInfo([this] { choose("comboBoxExams", 1); });
    QCOMPARE(sim->journal(examInfoPath).last().query, (Query{{"examId", "E1"}}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    QVERIFY(watcher->seen.isEmpty());
}

void TestExamSelection::hiddenTablesMirrorTheSelection()
{
    openWindow();
    compareTablesWithSelection();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    compareTablesWithSelection();

    chooseExam(Midterm);
    choose("comboBoxSchool", 1);
    QCOMPARE(child<QTableWidget>("tableWidgetSchool")->currentRow(), 1);
    compareTablesWithSelection();
    awaitExamInfo([this] { choose("comboBoxCourse", 1); });
    selection()->setCoursePages(2);
    QCOMPARE(child<QTableWidget>("tableWidgetCourse")->item(1, 2)->text(), QStringLiteral("2"));
    compareTablesWithSelection();

    chooseExam(NoExam);
    compareTablesWithSelection();
}

void TestExamSelection::replyRouting_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("exams");  // combo items after the placeholder
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    const QString parseError = QStringLiteral("错误|parse error -> /api/userTodo/getList result:");
    QTest::newRow("empty object") << 200 << QByteArray("{}") << none << none;
    QTest::newRow("empty body") << 200 << QByteArray() << none << none;
    QTest::newRow("not an object")
        << 200 << QByteArray(R"([{"examName":"甲","id":"X1"}])") << none << none;
    QTest::newRow("not JSON") << 200 << QByteArray(R"({"data":[{"examName":"甲")") << none << none;
    QTest::newRow("data missing")
        << 200 << QByteArray(R"({"code":"success","list":[{"examName":"甲","id":"X1"}]})") << none
        << none;
    QTest::newRow("data a text") << 200 << QByteArray(R"({"data":"坏数据"})") << none
                                 << QStringList{parseError + "坏数据"};
    QTest::newRow("data a number")
        << 200 << QByteArray(R"({"data":7})") << none << QStringList{parseError};
    QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << none
                               << QStringList{parseError};
    QTest::newRow("data an empty object")
        << 200 << QByteArray(R"({"data":{}})") << none << QStringList{parseError};
    QTest::newRow("data an object of another endpoint")
        << 200 << QByteArray(R"({"data":{"examName":"甲"}})") << none << none;
    QTest::newRow("read up to a NUL")
        << 200 << QByteArray(R"({"data":[{"examName":"甲","id":"X1"}]})") + '\0' + "trailing"
        << QStringList{"甲"} << none;
    QTest::newRow("error naming the token")
        << 401 << QByteArray(R"({"code":"401","msg":"invalid token"})") << none
        << QStringList{"提示| 当前未登录用户，请先登录。"};
    QTest::newRow("error") << 500
                           << QByteArray(R"({"code":"500","msg":"服务暂不可用","data":null})")
                           << none << QStringList{"错误|网络请求失败：服务暂不可用"};
}

void TestExamSelection::replyRouting()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, exams);
    QFETCH(QStringList, boxes);
    openWindow();
    settle(settingsPath);
    sim->setFault(examListPath, CloudFault::httpStatus(status, body));

    logIn();
    settle(examListPath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    QTRY_COMPARE(itemTexts(child<QComboBox>("comboBoxExams")),
                 QStringList{"请选择扫描的考试"} + exams);
}

void TestExamSelection::pagesDialogSavesTheChoice()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Monthly);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 1);

    watcher->setDialogHandler([](QWidget *dialog) {
        dialog->findChild<QRadioButton *>("radioButton_2")->setChecked(true);
        dialog->findChild<QPushButton *>("pushButtonSave")->click();
    });
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("SetPageNumber"));
    QVERIFY(!automatic->isChecked());

    settle(pageSavePath);
    const QList<JournalEntry> saved = sim->journal(pageSavePath);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().method, QStringLiteral("POST"));
    QCOMPARE(saved.first().body, QByteArray(R"({"examId":"E2","id":"R3","pageNumber":2})"));
    QCOMPARE(sim->coursePageNumber("E2", "R3"), 2);

    auto *pages = child<QComboBox>("comboBoxPageNum");
    QTRY_COMPARE(pages->currentIndex(), 2);
    QVERIFY(!pages->isEnabled());
    QCOMPARE(selection()->coursePages(), 2);
    QCOMPARE(watcher->seen.size(), 1);
}

void TestExamSelection::pageSaveReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("pages");   // the course's pages afterwards
    QTest::addColumn<bool>("fixed");  // the pages combo disabled

    QTest::newRow("more than two pages mean four")
        << QByteArray(R"({"code":"success","msg":null,"data":{"pageNumber":3}})") << QStringList()
        << 3 << 4 << true;
    QTest::newRow("four pages") << QByteArray(
                                       R"({"code":"success","msg":null,"data":{"pageNumber":4}})")
                                << QStringList() << 3 << 4 << true;
    QTest::newRow("refused")
        << QByteArray(
               R"({"code":"ktr10001","msg":"该科目已有答题卡上传，不能修改答题卡页数。","data":null})")
        << QStringList{"错误|该科目已有答题卡上传，不能修改答题卡页数。"} << 0 << 0 << false;
    QTest::newRow("warning applied")
        << QByteArray(
               R"({"code":"ktr10001","msg":"为了防止识别出错，请重新扫描。","data":{"pageNumber":1}})")
        << QStringList() << 1 << 1 << true;
}

void TestExamSelection::pageSaveReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    QFETCH(int, index);
    QFETCH(int, pages);
    QFETCH(bool, fixed);
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Monthly);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 1);
    sim->setFault(pageSavePath, CloudFault::httpStatus(200, reply));

    QVERIFY(QMetaObject::invokeMethod(window.get(), "saveCoursePageNum", Q_ARG(int, 2)));
    settle(pageSavePath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    QTRY_COMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), index);
    QCOMPARE(selection()->coursePages(), pages);
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->isEnabled(), !fixed);
}

void TestExamSelection::pagesAlreadySetAreNotSavedAgain()
{
    openOnMidterm();

    QVERIFY(QMetaObject::invokeMethod(window.get(), "saveCoursePageNum", Q_ARG(int, 2)));
    QCOMPARE(replies->sent(pageSavePath), 0);
    QCOMPARE(selection()->coursePages(), 4);
}

void TestExamSelection::automaticUploadRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("message");
    QTest::newRow("nobody logged in") << false << int(NoExam) << notLoggedIn;
    QTest::newRow("no exam") << true << int(NoExam) << "请选择上传的考试";
    QTest::newRow("no course") << true << int(NoCourses) << "请选择上传的考试";
    QTest::newRow("no school") << true << int(NoSchools) << "请选择上传的考试";
}

void TestExamSelection::automaticUploadRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, exam);
    QFETCH(QString, message);
    openWindow();
    if (loggedIn) {
        logIn();
        QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
        chooseExam(exam);
    }

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QCOMPARE(::boxes(*watcher), QStringList{"错误|" + message});
    QVERIFY(!automatic->isChecked());
    QVERIFY(window->findChild<QWebEngineView *>()->isHidden());
}

void TestExamSelection::automaticUploadShowsTheExamPage()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    auto *web = window->findChild<QWebEngineView *>();
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());
    QVERIFY(watcher->seen.isEmpty());
    QVERIFY(web->isVisible());
    QVERIFY(child<QFrame>("frame")->isHidden());
    QVERIFY(!child<QTableWidget>("tableWidget")->isColumnHidden(1));
    QVERIFY(child<QPushButton>("btnZoomIn")->isVisible());
    QVERIFY(child<QPushButton>("btnZoomOut")->isVisible());

    QTRY_VERIFY_WITH_TIMEOUT(!sim->journal(uploadPagePath).isEmpty(), 20000);
    const JournalEntry page = sim->journal(uploadPagePath).first();
    QCOMPARE(page.query, (Query{{"menuBar", "N"},
                                {"client_id", "userapp"},
                                {"user_id", userIdOfFixture},
                                {"examId", "E1"},
                                {"subExamId", ""},
                                {"courseId", "C1"},
                                {"schoolId", "S2"},
                                {"coursePaperId", ""},
                                {"reTailorFlag", "N"},
                                {"access_token", accessToken}}));
    QTRY_COMPARE(sim->journal(uploadPagePath).first().status, 200);

    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(!automatic->isChecked());
    QVERIFY(web->isHidden());
    QVERIFY(child<QFrame>("frame")->isVisible());
    QVERIFY(child<QTableWidget>("tableWidget")->isColumnHidden(1));
    QVERIFY(child<QPushButton>("btnZoomIn")->isHidden());
    QVERIFY(child<QPushButton>("btnZoomOut")->isHidden());
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("35"));
}

void TestExamSelection::uploadButtonRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("seen");  // title|text of the box, or the dialog's class
    QTest::newRow("nobody logged in") << false << int(NoExam) << "错误|" + notLoggedIn;
    QTest::newRow("no exam") << true << int(NoExam) << "错误|请选择上传的考试";
    QTest::newRow("no course") << true << int(NoCourses) << "错误|请选择上传的科目";
    QTest::newRow("no school") << true << int(NoSchools) << "错误|请选择参考学校";
    QTest::newRow("pages not set") << true << int(Monthly) << "SetPageNumber";
}

void TestExamSelection::uploadButtonRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, exam);
    QFETCH(QString, seen);
    openWindow();
    if (loggedIn) {
        logIn();
        QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
        chooseExam(exam);
    }
    QSignalSpy handedOver(window.get(), &ScanMain::setParameter);

    child<QToolButton>("btnUpload")->click();
    QCOMPARE(watcher->seen.size(), 1);
    const ModalWatcher::Seen &shown = watcher->seen.first();
    QCOMPARE(shown.className == QLatin1String("QMessageBox") ? shown.title + "|" + shown.text
                                                             : shown.className,
             seen);
    QCOMPARE(handedOver.count(), 0);
}

void TestExamSelection::uploadButtonHandsOverTheSelection()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);
    QSignalSpy handedOver(window.get(), &ScanMain::setParameter);
    const QVariantList selection{"物理", "E1", "期中联考", "S2", "第二实验学校", "C1", "4"};

    // The manual upload dialog opens on the selection handed over.
    QString heading;
    watcher->setDialogHandler([&heading](QWidget *dialog) {
        heading = dialog->findChild<QLabel *>("label")->text();
        static_cast<QDialog *>(dialog)->reject();
    });
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(handedOver.count(), 1);
    QCOMPARE(handedOver.takeFirst(), selection);
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("UploadZip"));
    QCOMPARE(heading, QStringLiteral("选择本地答题卡上传到期中联考第二实验学校"));
    watcher->seen.clear();

    // While a scan is open, the user is asked first; only Yes goes on.
    currentScanner->run();
    QVERIFY(!currentScanner->needInit());
    const QString question = QStringLiteral(
        "提示|"
        "当前还处于扫描模式未结束本次扫描，无法上传本次扫描的答题卡压缩包，请确认是否继续上传之前"
        "扫描的压缩包？");
    watcher->answer(QMessageBox::No);
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), QStringList{question});
    QCOMPARE(handedOver.count(), 0);

    watcher->answer(QMessageBox::Yes);
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), (QStringList{question, question, "上传答题卡|"}));
    QCOMPARE(handedOver.count(), 1);
    QCOMPARE(handedOver.takeFirst(), selection);
}

void TestExamSelection::manualUploadRefreshesTheSchoolsFigures()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("5"));

    // A batch of two answer sheets of four pages each, kept on disk for the manual upload.
    const QString course =
        QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile/物理");
    const auto removeCourse = qScopeGuard([&course] { QDir(course).removeRecursively(); });
    const QString batch = course + QStringLiteral("/20240105/1");
    QStringList pages;
    for (int page = 1; page <= 8; ++page) {
        pages << batch + QStringLiteral("/QVLRN20240105%1.jpg").arg(page, 6, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(batch));
        QFile file(pages.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a page");
    }
    QVERIFY(JlCompress::compressFiles(batch + QStringLiteral("/A物理_批次1_单面.ZIP"), pages));

    // The user chooses the archive, confirms, and closes the dialog once it is uploaded.
    QPointer<QDialog> dialog;
    watcher->setDialogHandler([&dialog](QWidget *shown) {
        if (dialog) {
            return;  // it stays open while it uploads
        }
        dialog = qobject_cast<QDialog *>(shown);
        auto *table = shown->findChild<QTableWidget *>(QStringLiteral("tableWidgetZip"));
        QCOMPARE(table->rowCount(), 1);
        qobject_cast<QRadioButton *>(table->cellWidget(0, 0))->click();
        QMetaObject::invokeMethod(shown->findChild<QPushButton *>(QStringLiteral("btnUpload")),
                                  "click", Qt::QueuedConnection);
    });
    int asked = 0;  // school lists asked for once the upload was recorded
    watcher->whileOpen = [&](const ModalWatcher::Seen &box) {
        if (box.text == QStringLiteral(" 上传完成。")) {
            asked = sim->journal(examInfoPath).size();
            QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection);
        }
    };
    const int askedBefore = sim->journal(examInfoPath).size();
    child<QToolButton>("btnUpload")->click();
    QVERIFY(dialog);
    QVERIFY(::boxes(*watcher).contains(QStringLiteral("提示| 上传完成。")));

    // The window asks for the school's figures as soon as the upload is recorded, and shows
    // the exam service's new count for the school it had chosen.
    QCOMPARE(asked, askedBefore + 1);
    QTRY_COMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("33"));
    QCOMPARE(child<QComboBox>("comboBoxSchool")->currentText(), QStringLiteral("第二实验学校"));
    QCOMPARE(selection()->schoolRow(), 1);
}

QTEST_MAIN(TestExamSelection)
#include "tst_examselection.moc"
