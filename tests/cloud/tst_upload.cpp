/*
 * Tests the Upload dialog against a simulated cloud seeded from the fixture. It covers the cascade
 * from exam list to courses, schools and archives, changes to the page count, deleting uploaded
 * archives, and both the refusal and the handover of a manual upload. init builds a WindowHarness
 * from the fixture, takes its watcher and cloud, mints a token into the global accessToken and
 * installs a scripted scanner. Each test then calls open(), which builds and shows the dialog and
 * wraps its network manager in a ReplyLog. settle waits on that log for requests to a path to be
 * handled, and sim->journal shows what reached the cloud.
 */
#include "cloudsim.h"
#include "config.h"
#include "globals.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "scriptedscanner.h"
#include "timednetworkaccessmanager.h"
#include "upload.h"
#include "windowharness.h"

#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Query = QList<QPair<QString, QString>>;

// These are the service paths the dialog calls; the journal and faults are keyed by them.
const QString examListPath = QStringLiteral("/api/userTodo/getList");
const QString examInfoPath = QStringLiteral("/api/acUpload/getExamAcInfo");
const QString pageNumberPath = QStringLiteral("/api/ktrExamCourses/save");
const QString archiveListPath = QStringLiteral("/api/acUpload/getUploadList");
const QString deletePath = QStringLiteral("/api/acUpload/delete");
// The question is written as "title|text", the same form boxes() produces.
const QString deleteQuestion =
    QStringLiteral("提示|删除答题卡压缩包将一起删除所有已上传答题卡，是否继续？");

// The first exam has a course of 2 pages and one whose pages are not set, and two schools; the
// second a single course of 1 page.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U1", "fullName": "测试员", "roleTypeName": "教务"}],
  "schools": [{"schoolId": "S1", "schoolName": "第一中学"},
              {"schoolId": "S2", "schoolName": "第二中学"}],
  "exams": [
    {"id": "E1", "examName": "期中联考", "gradeName": "高二", "examDate": "2024-11-12",
     "courses": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 2},
                 {"id": "R2", "courseId": "C2", "courseName": "化学", "pageNumber": 0}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 30, "totalAcCnt": 3},
                 {"schoolId": "S2", "totalStudentCnt": 40, "totalAcCnt": 0}]},
    {"id": "E2", "examName": "十月月考", "gradeName": "高一", "examDate": "2024-10-16",
     "courses": [{"id": "R3", "courseId": "C3", "courseName": "语文", "pageNumber": 1}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 50, "totalAcCnt": 0}]}
  ]
})";

// A cell with no item gives an empty string, so a column of widgets can still be compared.
QStringList rowTexts(const QTableWidget *table, int row, int columns)
{
    QStringList texts;
    for (int column = 0; column < columns; ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts << combo->itemText(i);
    }
    return texts;
}

}  // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The cascade of exam, course, school and archive lists.
    void constructionFillsTheCascade();
    void currentCourseFollowsTheScan_data();
    void currentCourseFollowsTheScan();
    void choosingACourseRefillsTheSchools();
    void choosingAnExamEmptiesTheLists();
    void secondExamListAppends();
    void replyFailures_data();
    void replyFailures();

    // Pages per answer sheet.
    void pageCountReplies_data();
    void pageCountReplies();

    // Deleting uploaded archives.
    void deleteAsksAndUsesTheListsSelection();
    void deleteReplyWithoutDataKeepsTheList();

    // Opening the manual upload.
    void uploadRefusals_data();
    void uploadRefusals();
    void uploadOpensTheZipDialogOnTheSelection();

private:
    void open();
    void settle(const QString &path, int requests = 1);
    void clickRow(QTableWidget *table, int row);
    QString seedArchive(const QString &schoolId, const QString &name);
    QStringList boxes() const;
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(dialog.get(), name);
    }
    QTableWidget *table(const char *name) const { return child<QTableWidget>(name); }
    // Column 3 of the archive table holds the delete button; this returns null if the cell has no
    // push button.
    QPushButton *deleteButton(int row) const
    {
        return qobject_cast<QPushButton *>(table("tableWidgetArchives")->cellWidget(row, 3));
    }

    // It is an optional so that init can build it anew for every row and cleanup can destroy it.
    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    // cleanup resets the log first, then the dialog whose manager it wraps, then the harness that
    // owns the cloud.
    std::unique_ptr<Upload> dialog;
    std::unique_ptr<ReplyLog> replies;  // of the dialog's requests
};

void TestUpload::init()
{
    // emplace returns the new harness, so its validity is checked on the spot and its errorString
    // explains any failure.
    QVERIFY2(harness.emplace(fixture).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    // The dialog's requests carry this token as a bearer header, as constructionFillsTheCascade
    // checks.
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    QVERIFY(!accessToken.isEmpty());
    harness->installScanner();
}

void TestUpload::cleanup()
{
    replies.reset();
    dialog.reset();
    harness.reset();
}

void TestUpload::open()
{
    dialog = std::make_unique<Upload>();
    // Only a direct child of the dialog is searched for here.
    replies = std::make_unique<ReplyLog>(
        dialog->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    dialog->show();
    // Waiting until the window is exposed makes the mouse clicks that follow reach it.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
}

void TestUpload::settle(const QString &path, int requests)
{
    QVERIFY(replies->waitForHandled(path, requests));
}

void TestUpload::clickRow(QTableWidget *table, int row)
{
    // The click goes to the centre of the row's first cell, so selection changes arrive as they
    // would from a user.
    const QRect cell = table->visualItemRect(table->item(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

QString TestUpload::seedArchive(const QString &schoolId, const QString &name)
{
    // The key uses exam E1 and course C1 of the fixture; only the school and the file name vary.
    const QString key = "ktr/ac/zip/2024/11/12/E1/C1/" + schoolId + "/" + name;
    sim->putObject(key, "PK archive");
    // The record is posted straight to the exam service, and a local event loop waits for the
    // reply before the dialog exists.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(sim->examServiceUrl() + "/acUpload/save"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "bearer " + accessToken.toLatin1());
    const QJsonObject record{{"examId", "E1"},         {"courseId", "C1"},
                             {"pageNumber", "2"},      {"schoolId", schoolId},
                             {"uploadFileName", name}, {"uploadFilePath", key}};
    QNetworkReply *reply = network.post(request, QJsonDocument(record).toJson());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    // The id comes from data.id in the reply and is empty if the reply lacks it;
    // constructionFillsTheCascade checks that it is not empty.
    const QString id =
        QJsonDocument::fromJson(answer).object().value("data").toObject().value("id").toString();
    // Clearing the journal means the counts taken later cover only the dialog's own requests.
    sim->clearJournal();
    return id;
}

QStringList TestUpload::boxes() const
{
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher->seen) {
        seen << box.title + QLatin1Char('|') + box.text;
    }
    return seen;
}

void TestUpload::constructionFillsTheCascade()
{
    const QString first = seedArchive("S2", "20241112080000000_a.ZIP");
    const QString second = seedArchive("S2", "20241112090000000_b.ZIP");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    open();

    // The exam list is asked for at once; its first exam is chosen.
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    const QList<JournalEntry> examLists = sim->journal(examListPath);
    QCOMPARE(examLists.size(), 1);
    QCOMPARE(examLists.first().query, (Query{{"todoType", "AC_UPLOAD"}}));
    QCOMPARE(examLists.first().header("authorization"), "bearer " + accessToken.toLatin1());
    QTableWidget *exams = table("tableWidgetExams");
    QCOMPARE(rowTexts(exams, 0, 4), (QStringList{"期中联考", "高二", "2024-11-12", "E1"}));
    QCOMPARE(rowTexts(exams, 1, 4), (QStringList{"十月月考", "高一", "2024-10-16", "E2"}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxExams")), (QStringList{"期中联考", "十月月考"}));
    QCOMPARE(exams->currentRow(), 0);

    // Its courses, the first current, with its pages; the reply's schools come along.
    QCOMPARE(sim->journal(examInfoPath).size(), 1);
    QCOMPARE(sim->journal(examInfoPath).first().query, (Query{{"examId", "E1"}}));
    QTableWidget *courses = table("tableWidgetCourse");
    QCOMPARE(courses->rowCount(), 2);
    QCOMPARE(rowTexts(courses, 0, 4), (QStringList{"物理", "C1", "2", "R1"}));
    QCOMPARE(rowTexts(courses, 1, 4), (QStringList{"化学", "C2", "0", "R2"}));
    QCOMPARE(courses->currentRow(), 0);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "化学"}));
    QVERIFY(!child<QRadioButton>("btnRadio1")->isChecked());
    // Course R1 has 2 pages, so the two-page button is the one checked.
    QVERIFY(child<QRadioButton>("btnRadio2")->isChecked());
    QTableWidget *schools = table("tableWidgetSchool");
    QCOMPARE(rowTexts(schools, 0, 5), (QStringList{"第一中学", "30", "3", "上传中", "S1"}));
    // S2 has a count of 0 in the fixture yet shows 2, the two archives seeded there. S1 shows its
    // fixture count of 3.
    QCOMPARE(rowTexts(schools, 1, 5), (QStringList{"第二中学", "40", "2", "上传中", "S2"}));
    // No archive list is asked for until a school is chosen.
    QVERIFY(sim->journal(archiveListPath).isEmpty());

    // A school chosen: its archives, each with a delete button.
    clickRow(schools, 1);
    settle(archiveListPath);
    QCOMPARE(sim->journal(archiveListPath).size(), 1);
    QCOMPARE(sim->journal(archiveListPath).first().query,
             (Query{{"examId", "E1"}, {"courseId", "C1"}, {"schoolId", "S2"}}));
    QTableWidget *archives = table("tableWidgetArchives");
    QCOMPARE(archives->rowCount(), 2);
    QCOMPARE(rowTexts(archives, 0, 5),
             (QStringList{"20241112080000000_a.ZIP", "1", "待识别", "", first}));
    QCOMPARE(rowTexts(archives, 1, 5),
             (QStringList{"20241112090000000_b.ZIP", "1", "待识别", "", second}));
    QCOMPARE(deleteButton(1)->text(), QStringLiteral("删除"));
    QVERIFY(watcher->seen.isEmpty());
}

void TestUpload::currentCourseFollowsTheScan_data()
{
    QTest::addColumn<QString>("scanning");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("onePage");
    QTest::addColumn<bool>("twoPages");
    // With no scan course, or one not in the exam, the first course is current with its 2 pages.
    // "化学" is the second row and has 0 pages, so neither page button is checked.
    QTest::newRow("no scan course") << QString() << 0 << false << true;
    QTest::newRow("second course") << "化学" << 1 << false << false;
    QTest::newRow("course not in the exam") << "生物" << 0 << false << true;
}

void TestUpload::currentCourseFollowsTheScan()
{
    QFETCH(QString, scanning);
    QFETCH(int, row);
    QFETCH(bool, onePage);
    QFETCH(bool, twoPages);
    currentScanner->param.courseName = scanning;
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    QCOMPARE(table("tableWidgetCourse")->currentRow(), row);
    QCOMPARE(child<QRadioButton>("btnRadio1")->isChecked(), onePage);
    QCOMPARE(child<QRadioButton>("btnRadio2")->isChecked(), twoPages);
    QVERIFY(child<QRadioButton>("btnRadio1")->isEnabled());
    QVERIFY(child<QRadioButton>("btnRadio2")->isEnabled());
    // Making the scanned course current does not ask for the exam info a second time.
    QCOMPARE(sim->journal(examInfoPath).size(), 1);
}

void TestUpload::choosingACourseRefillsTheSchools()
{
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    clickRow(table("tableWidgetSchool"), 0);
    settle(archiveListPath);

    // A course without pages clears the choice of pages.
    child<QComboBox>("comboBoxCourse")->setCurrentIndex(1);
    QCOMPARE(table("tableWidgetCourse")->currentRow(), 1);
    QCOMPARE(table("tableWidgetSchool")->rowCount(), 0);
    QVERIFY(!child<QRadioButton>("btnRadio1")->isChecked());
    QVERIFY(!child<QRadioButton>("btnRadio2")->isChecked());
    settle(examInfoPath, 2);
    QCOMPARE(sim->journal(examInfoPath).size(), 2);
    QCOMPARE(sim->journal(examInfoPath).at(1).query,
             (Query{{"examId", "E1"}, {"courseId", "C2"}, {"pageNum", "0"}}));
    QCOMPARE(table("tableWidgetSchool")->rowCount(), 2);
    // The course list is not rebuilt by a course-specific reply; it keeps both rows.
    QCOMPARE(table("tableWidgetCourse")->rowCount(), 2);

    // Clicking the first course again sends its 2 pages but fetches no new archive list.
    clickRow(table("tableWidgetCourse"), 0);
    QVERIFY(child<QRadioButton>("btnRadio2")->isChecked());
    settle(examInfoPath, 3);
    QCOMPARE(sim->journal(examInfoPath).at(2).query,
             (Query{{"examId", "E1"}, {"courseId", "C1"}, {"pageNum", "2"}}));
    QCOMPARE(sim->journal(examInfoPath).size(), 3);
    QCOMPARE(sim->journal(archiveListPath).size(), 1);
    QVERIFY(watcher->seen.isEmpty());
}

void TestUpload::choosingAnExamEmptiesTheLists()
{
    seedArchive("S1", "20241112080000000_a.ZIP");
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    clickRow(table("tableWidgetSchool"), 0);
    QTRY_COMPARE(table("tableWidgetArchives")->rowCount(), 1);

    // Choosing the second exam empties every list at once, before its exam info request has been
    // answered.
    child<QComboBox>("comboBoxExams")->setCurrentIndex(1);
    QCOMPARE(table("tableWidgetExams")->currentRow(), 1);
    QCOMPARE(table("tableWidgetCourse")->rowCount(), 0);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(table("tableWidgetSchool")->rowCount(), 0);
    QCOMPARE(table("tableWidgetArchives")->rowCount(), 0);

    settle(examInfoPath, 2);
    QCOMPARE(sim->journal(examInfoPath).size(), 2);
    QCOMPARE(sim->journal(examInfoPath).at(1).query, (Query{{"examId", "E2"}}));
    QCOMPARE(rowTexts(table("tableWidgetCourse"), 0, 4), (QStringList{"语文", "C3", "1", "R3"}));
    QCOMPARE(table("tableWidgetCourse")->rowCount(), 1);
    // E2's only course has 1 page, so the one-page button is the one checked.
    QVERIFY(child<QRadioButton>("btnRadio1")->isChecked());
    QVERIFY(!child<QRadioButton>("btnRadio2")->isChecked());
    QCOMPARE(rowTexts(table("tableWidgetSchool"), 0, 5),
             (QStringList{"第一中学", "50", "0", "未上传", "S1"}));
    QCOMPARE(table("tableWidgetArchives")->rowCount(), 0);
}

void TestUpload::secondExamListAppends()
{
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    // Calling renderExamList a second time through the meta-object appends to the combo box,
    // giving 4 items, while the table keeps 2 rows and the exam info is still asked for only once.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "renderExamList"));
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 4);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxExams")),
             (QStringList{"期中联考", "十月月考", "期中联考", "十月月考"}));
    QCOMPARE(child<QComboBox>("comboBoxExams")->currentIndex(), 0);
    QCOMPARE(table("tableWidgetExams")->rowCount(), 2);
    QCOMPARE(rowTexts(table("tableWidgetExams"), 1, 4),
             (QStringList{"十月月考", "高一", "2024-10-16", "E2"}));
    settle(examListPath, 2);
    QCOMPARE(replies->sent(examInfoPath), 1);
}

void TestUpload::replyFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("boxes");
    // A data field that is null, a text or an empty object gives this parse-error box, with a text
    // value appended. No data, an empty body or broken JSON shows nothing. In every row no exams
    // are listed and no exam info is requested.
    const QString parseError = QStringLiteral("错误|parse error -> /api/userTodo/getList result:");
    QTest::newRow("login missing") << 401 << QByteArray(R"({"code":"401","msg":"invalid token"})")
                                   << QStringList{"提示| 当前未登录用户，请先登录。"};
    QTest::newRow("server error") << 500
                                  << QByteArray(
                                         R"({"code":"500","msg":"服务暂不可用","data":null})")
                                  << QStringList{"错误|网络请求失败：服务暂不可用"};
    QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << QStringList{parseError};
    QTest::newRow("data a text") << 200 << QByteArray(R"({"data":"坏数据"})")
                                 << QStringList{parseError + "坏数据"};
    QTest::newRow("data an empty object")
        << 200 << QByteArray(R"({"data":{}})") << QStringList{parseError};
    QTest::newRow("no data") << 200 << QByteArray(R"({"code":"success"})") << QStringList();
    QTest::newRow("empty body") << 200 << QByteArray() << QStringList();
    QTest::newRow("not JSON") << 200 << QByteArray(R"({"data":[)") << QStringList();
}

void TestUpload::replyFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, boxes);
    // The fault is set before open, so the dialog's very first request meets it.
    sim->setFault(examListPath, CloudFault::httpStatus(status, body));
    open();
    settle(examListPath);
    QTRY_COMPARE(this->boxes(), boxes);
    QCOMPARE(child<QComboBox>("comboBoxExams")->count(), 0);
    QVERIFY(sim->journal(examInfoPath).isEmpty());
}

void TestUpload::pageCountReplies_data()
{
    QTest::addColumn<bool>("archiveRecorded");
    QTest::addColumn<QByteArray>("reply");  // empty: the service's own answer
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("onePage");   // btnRadio1 afterwards; btnRadio2 the opposite
    QTest::addColumn<QString>("pages");  // the course row's pages afterwards

    // Rows with archives already recorded, or a reply without data, leave 2 pages on the row. Any
    // other reply is taken as accepted, even one with a non-success code or an empty message.
    QTest::newRow("changed with a warning")
        << false << QByteArray() << QStringList() << true << "1";
    QTest::newRow("refused once archives exist")
        << true << QByteArray() << QStringList{"提示|该科目已有答题卡上传，不能修改答题卡页数。"}
        << false << "2";
    QTest::newRow("other code taken")
        << false << QByteArray(R"({"code":"ktr500","msg":"稍后再试","data":null})") << QStringList()
        << true << "1";
    QTest::newRow("refusal without a message taken")
        << false << QByteArray(R"({"code":"ktr10001","msg":"","data":null})") << QStringList()
        << true << "1";
    // Here the course row keeps "2" while the one-page button stays checked.
    QTest::newRow("reply without data ignored")
        << false << QByteArray(R"({"code":"ktr10001","msg":"不能修改"})") << QStringList() << true
        << "2";
}

void TestUpload::pageCountReplies()
{
    QFETCH(bool, archiveRecorded);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    QFETCH(bool, onePage);
    QFETCH(QString, pages);
    if (archiveRecorded) {
        seedArchive("S1", "20241112080000000_a.ZIP");
    }
    if (!reply.isEmpty()) {
        sim->setFault(pageNumberPath, CloudFault::httpStatus(200, reply));
    }
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    // The exam sent is the combo box's, whatever row of the exam table is current.
    table("tableWidgetExams")->setCurrentCell(1, 0);

    QTest::mouseClick(child<QRadioButton>("btnRadio1"), Qt::LeftButton);
    settle(pageNumberPath);
    const QList<JournalEntry> saved = sim->journal(pageNumberPath);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().method, QStringLiteral("POST"));
    // The page count is sent as the string "1" inside compact JSON.
    QCOMPARE(saved.first().body, QByteArray(R"({"examId":"E1","id":"R1","pageNumber":"1"})"));
    QTRY_COMPARE(this->boxes(), boxes);
    QCOMPARE(child<QRadioButton>("btnRadio1")->isChecked(), onePage);
    QCOMPARE(child<QRadioButton>("btnRadio2")->isChecked(), !onePage);
    QCOMPARE(table("tableWidgetCourse")->item(0, 2)->text(), pages);
    // The count stored by the simulated service is checked only when the service gave its own
    // answer.
    if (reply.isEmpty()) {
        QCOMPARE(sim->coursePageNumber("E1", "R1"), pages.toInt());
    }
}

void TestUpload::deleteAsksAndUsesTheListsSelection()
{
    const QString first = seedArchive("S1", "20241112080000000_a.ZIP");
    const QString second = seedArchive("S1", "20241112090000000_b.ZIP");
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    clickRow(table("tableWidgetSchool"), 0);
    QTRY_COMPARE(table("tableWidgetArchives")->rowCount(), 2);

    // Not confirmed: nothing is sent.
    watcher->answer(QMessageBox::No);
    deleteButton(0)->click();
    QCOMPARE(boxes(), QStringList{deleteQuestion});
    QCOMPARE(replies->sent(deletePath), 0);

    // Confirmed: deleted, then the list is fetched again.
    watcher->answer(QMessageBox::Yes);
    deleteButton(0)->click();
    // The second archive-list request is the refetch that follows a confirmed delete.
    settle(archiveListPath, 2);
    QCOMPARE(sim->journal(deletePath).size(), 1);
    // QJsonObject keeps its keys sorted, so this is the compact body with the keys in alphabetical
    // order.
    QCOMPARE(
        sim->journal(deletePath).first().body,
        QJsonDocument(
            QJsonObject{{"courseId", "C1"}, {"examId", "E1"}, {"id", first}, {"schoolId", "S1"}})
            .toJson(QJsonDocument::Compact));
    QTRY_COMPARE(table("tableWidgetArchives")->rowCount(), 1);
    QCOMPARE(table("tableWidgetArchives")->item(0, 4)->text(), second);

    // Another school made current without its list: the button still names the list's school.
    table("tableWidgetSchool")->setCurrentCell(1, 0);
    watcher->answer(QMessageBox::Yes);
    deleteButton(0)->click();
    settle(archiveListPath, 3);
    QCOMPARE(
        QJsonDocument::fromJson(sim->journal(deletePath).at(1).body).object(),
        (QJsonObject{{"courseId", "C1"}, {"examId", "E1"}, {"id", second}, {"schoolId", "S1"}}));
    // Both seeded archives are gone from the simulated cloud after the two confirmed deletes.
    QVERIFY(sim->uploads().isEmpty());
    QCOMPARE(sim->journal(archiveListPath).at(2).queryValue("schoolId"), QStringLiteral("S2"));
    QCOMPARE(boxes(), (QStringList{deleteQuestion, deleteQuestion, deleteQuestion}));
}

void TestUpload::deleteReplyWithoutDataKeepsTheList()
{
    seedArchive("S1", "20241112080000000_a.ZIP");
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    clickRow(table("tableWidgetSchool"), 0);
    QTRY_COMPARE(table("tableWidgetArchives")->rowCount(), 1);
    // A delete reply without data causes no refetch, and the archive row stays in place.
    sim->setFault(deletePath, CloudFault::httpStatus(200, R"({"code":"ktr10004","msg":"不存在"})"));

    watcher->answer(QMessageBox::Yes);
    deleteButton(0)->click();
    settle(deletePath);
    QCOMPARE(sim->journal(archiveListPath).size(), 1);
    QCOMPARE(table("tableWidgetArchives")->rowCount(), 1);
}

void TestUpload::uploadRefusals_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("scanning");
    QTest::addColumn<bool>("chooseSchool");
    QTest::addColumn<QString>("text");
    // The rows give an empty exam list, an empty course list, no school clicked, and the scanned
    // course "化学" with 0 pages while a school is chosen.
    QTest::newRow("no exam") << examListPath << QByteArray(R"({"code":"success","data":[]})")
                             << QString() << false << "请选择考试。";
    QTest::newRow("no course")
        << examInfoPath
        << QByteArray(R"({"code":"success","data":{"examCourseList":[],"examCasAcStatusList":[]}})")
        << QString() << false << "请选择科目。";
    QTest::newRow("no school") << QString() << QByteArray() << QString() << false
                               << "请选择参考学校。";
    QTest::newRow("no page count")
        << QString() << QByteArray() << "化学" << true << "请设置答题卡页数。";
}

void TestUpload::uploadRefusals()
{
    QFETCH(QString, faultPath);
    QFETCH(QByteArray, reply);
    QFETCH(QString, scanning);
    QFETCH(bool, chooseSchool);
    QFETCH(QString, text);
    if (!faultPath.isEmpty()) {
        sim->setFault(faultPath, CloudFault::httpStatus(200, reply));
    }
    currentScanner->param.courseName = scanning;
    open();
    settle(examListPath);
    // When the exam list is empty, no exam info is requested, so there is nothing to wait for.
    if (faultPath != examListPath) {
        settle(examInfoPath);
    }
    if (chooseSchool) {
        clickRow(table("tableWidgetSchool"), 0);
        settle(archiveListPath);
    }
    // The spy is created after the setup, so it counts only a handover caused by the upload
    // button.
    QSignalSpy handedOver(dialog.get(), &Upload::setParameter);

    child<QPushButton>("btnUpload")->click();
    // Each refusal shows one error box and nothing is handed over.
    QCOMPARE(boxes(), QStringList{"错误|" + text});
    QCOMPARE(handedOver.count(), 0);
}

void TestUpload::uploadOpensTheZipDialogOnTheSelection()
{
    // The scan course "物理" makes the first course current, with its 2 pages.
    currentScanner->param.courseName = QStringLiteral("物理");
    open();
    QTRY_COMPARE(table("tableWidgetSchool")->rowCount(), 2);
    clickRow(table("tableWidgetSchool"), 1);
    settle(archiveListPath);
    QSignalSpy handedOver(dialog.get(), &Upload::setParameter);

    QString heading;
    QSize size;
    QSize smallest;
    // The handler reads the upload dialog while it is open, then rejects it so the modal call
    // returns.
    watcher->setDialogHandler([&heading, &size, &smallest](QWidget *zip) {
        heading = zip->findChild<QLabel *>("label")->text();
        size = zip->size();
        smallest = zip->minimumSize();
        static_cast<QDialog *>(zip)->reject();
    });
    child<QPushButton>("btnUpload")->click();
    QCOMPARE(handedOver.count(), 1);
    // The handed-over values are the course, the exam id and name, the school id and name, the
    // course id and the page count.
    QCOMPARE(handedOver.takeFirst(),
             (QVariantList{"物理", "E1", "期中联考", "S2", "第二中学", "C1", "2"}));
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("UploadZip"));
    // The heading joins the exam name and the school name.
    QCOMPARE(heading, QStringLiteral("选择本地答题卡上传到期中联考第二中学"));
    // Half the desktop's width and two fifths of its height, never below its smallest size.
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // For example, an available area of 1920×1040 gives 960×416, which is then raised to the
    // dialog's minimum size wherever that is larger.
    QCOMPARE(size,
             QSize(int(desktop.width() * 0.5), int(desktop.height() * 0.4)).expandedTo(smallest));
}

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
