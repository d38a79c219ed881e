// The automatic upload against a local cloud that refuses, fails and hangs, and after a restart:
// every answer sheet ends stored once and reported once, under the exam, course and school of
// the session it was scanned in.

#include "appconstants.h"
#include "cloudsim.h"
#include "globals.h"
#include "modalwatcher.h"
#include "scanmain.h"
#include "scriptedscanner.h"
#include "windowharness.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTableWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(CloudFault)

namespace {

const QString receivePath = QStringLiteral("/api/acUpload/receive");
const QString stsPath = QStringLiteral("/api/oss/getOssStsToken");
const QString objectPaths = QStringLiteral("/kpqvlx/*");
const QString course = QStringLiteral("物理");

// One exam with one course of two pages per sheet, taken by two schools.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c82b37b330d4697a4015c1f08b8c7199",
             "id": "U100", "fullName": "测试员", "roleTypeName": "教务"}],
  "schools": [{"schoolId": "S1", "schoolName": "第一中学"},
              {"schoolId": "S2", "schoolName": "第二中学"}],
  "exams": [{"id": "E1", "examName": "期中联考", "gradeName": "高二", "examDate": "2024-11-12",
             "courses": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 2}],
             "schools": [{"schoolId": "S1", "totalStudentCnt": 30, "totalAcCnt": 0},
                         {"schoolId": "S2", "totalStudentCnt": 40, "totalAcCnt": 0}]}]
})";

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

QString pageName(int page)
{
    return QStringLiteral("QVLRN%1%2.jpg").arg(today()).arg(page, 6, 10, QLatin1Char('0'));
}

// The archives of the sheets of `pages` pages, two to a sheet.
QStringList sheetArchives(int pages)
{
    QStringList archives;
    for (int first = 1; first + 1 <= pages; first += 2) {
        archives << pageName(first) + AppConstants::zipSuffix;
    }
    return archives;
}

QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool writeJson(const QString &path, const QJsonObject &json)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(json).toJson()) > 0;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

QJsonObject sessionJson(const QString &schoolId, bool closed = false)
{
    return {{"examId", "E1"},
            {"examName", "期中联考"},
            {"courseId", "C1"},
            {"courseName", course},
            {"schoolId", schoolId},
            {"schoolName", "第二中学"},
            {"casAcStatusId", "cas-E1-C1-" + schoolId},
            {"pageNumber", "2"},
            {"closed", closed}};
}

}  // namespace

class TestAutomaticUpload : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Failures while a session uploads.
    void failedReportIsSentAgain_data();
    void failedReportIsSentAgain();
    void failedExistenceCheckKeepsOneObject_data();
    void failedExistenceCheckKeepsOneObject();
    void expiredCredentialsAreRenewedAtOnce();
    void reportNamesTheSessionsSchool();
    void failuresDoNotStackBoxes();
    void batchFolderOpenedAgainAfterItWasRemoved();

    // Sessions of an earlier run, found after the next login.
    void earlierSessionsAreFinished_data();
    void earlierSessionsAreFinished();

private:
    void openWindow();
    void logIn();
    // Logs in, chooses the exam (first course, first school), ticks the automatic upload and
    // starts a single-sided session that scans one stack of `pages` pages.
    void startSession(int pages);
    // Every archive of `archives` lies in "UPPACKPAIR", its object is stored once and reported
    // once, for exam E1, course C1 and `schoolId`; nothing is left waiting.
    void verifyDeliveredOnce(const QString &batchDir, const QStringList &archives,
                             const QString &schoolId);
    QList<JournalEntry> requests(const QString &method, int status = -1) const;
    QString courseDayDir() const;
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<ScanMain> window;
};

void TestAutomaticUpload::init()
{
    WindowHarness::Options options;
    options.cloud->fixtureJson = fixture;
    // A hung service is given up on quickly.
    options.environment = {{"SCAN_CONNECT_TIMEOUT_MS", "1000"},
                           {"SCAN_REQUEST_TIMEOUT_MS", "2000"},
                           {"SCAN_STORAGE_CONNECT_TIMEOUT_MS", "1000"},
                           {"SCAN_STORAGE_STALL_TIMEOUT_MS", "3000"},
                           {"SCAN_STORAGE_RETRY_WAIT_MS", "20"}};
    QVERIFY2(harness.emplace(options).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile")).removeRecursively();
}

void TestAutomaticUpload::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 20000);
    window.reset();
    harness.reset();
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile")).removeRecursively();
}

QString TestAutomaticUpload::courseDayDir() const
{
    return QStringLiteral("%1/ScanFile/%2/%3")
        .arg(QCoreApplication::applicationDirPath(), course, today());
}

void TestAutomaticUpload::openWindow()
{
    if (!currentScanner) {
        currentScanner = std::make_unique<ScriptedScanner>(0);
    }
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
}

void TestAutomaticUpload::logIn()
{
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    userId = QStringLiteral("U100");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showUserName", Q_ARG(QString, "测试员"),
                                      Q_ARG(QString, "教务")));
}

void TestAutomaticUpload::startSession(int pages)
{
    currentScanner = std::make_unique<ScriptedScanner>(pages);
    openWindow();
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_COMPARE(exams->count(), 2);
    exams->setCurrentIndex(1);
    emit exams->activated(1);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->currentText(), QStringLiteral("第一中学"));

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());
    watcher->answer(QMessageBox::Yes);
    QAction *singleSided = nullptr;
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            singleSided = action;
        }
    }
    QVERIFY(singleSided);
    singleSided->trigger();
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pages);
    watcher->seen.clear();
}

QList<JournalEntry> TestAutomaticUpload::requests(const QString &method, int status) const
{
    QList<JournalEntry> found;
    for (const JournalEntry &entry : sim->journal()) {
        if (entry.method == method && (status < 0 || entry.status == status)) {
            found << entry;
        }
    }
    return found;
}

void TestAutomaticUpload::verifyDeliveredOnce(const QString &batchDir, const QStringList &archives,
                                              const QString &schoolId)
{
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), archives, 30000);
    QTRY_COMPARE(sim->uploads().size(), archives.size());
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).isEmpty());
    const QList<UploadRecord> uploads = sim->uploads();
    for (const QString &archive : archives) {
        QStringList objects;
        for (const QString &key : sim->objectKeys()) {
            if (key.endsWith(QLatin1Char('_') + archive)) {
                objects << key;
            }
        }
        QCOMPARE(objects.size(), 1);
        QVERIFY2(objects.first().contains(QStringLiteral("/E1/C1/%1/").arg(schoolId)),
                 qPrintable(objects.first()));
        int reports = 0;
        for (const UploadRecord &upload : uploads) {
            if (upload.uploadFilePath == objects.first()) {
                ++reports;
                QCOMPARE(upload.examId, QStringLiteral("E1"));
                QCOMPARE(upload.courseId, QStringLiteral("C1"));
                QCOMPARE(upload.schoolId, schoolId);
                QCOMPARE(upload.casAcStatusId, QStringLiteral("cas-E1-C1-") + schoolId);
                QCOMPARE(upload.pageNumber, QStringLiteral("2"));
            }
        }
        QCOMPARE(reports, 1);
    }
}

// ---------------------------------------------------------------------------------------------

void TestAutomaticUpload::failedReportIsSentAgain_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::newRow("server error") << CloudFault::httpStatus(500, "服务暂不可用");
    QTest::newRow("dropped connection") << CloudFault::dropConnection();
    QTest::newRow("not a JSON object") << CloudFault::nonObjectBody();
    QTest::newRow("login expired")
        << CloudFault::httpStatus(401, R"({"code":"401","msg":"invalid_token","data":null})");
    QTest::newRow("refused") << CloudFault::refusal(QStringLiteral("ktr10099"),
                                                    QStringLiteral("暂停接收"));
    QTest::newRow("hung") << CloudFault::hang();
}

void TestAutomaticUpload::failedReportIsSentAgain()
{
    QFETCH(CloudFault, fault);
    sim->setFault(receivePath, fault);
    startSession(4);
    const QString batchDir = currentScanner->param.batchDir;

    // While the exam service does not take the reports, no sheet counts as uploaded.
    QTRY_VERIFY_WITH_TIMEOUT(sim->journal(receivePath).size() >= 3, 20000);
    QVERIFY(sim->uploads().isEmpty());
    QVERIFY(files(batchDir + QStringLiteral("/UPPACKPAIR")).isEmpty());
    auto *records = child<QTableWidget>("tableWidget");
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(records->item(row, 1)->text(), QString());
    }
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("0"));

    sim->clearFaults();
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
    for (int row = 0; row < 4; ++row) {
        QTRY_COMPARE(records->item(row, 1)->text(), QStringLiteral("已上传"));
    }
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("2"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("28"));
}

void TestAutomaticUpload::failedExistenceCheckKeepsOneObject_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::newRow("server error") << CloudFault::httpStatus(500);
    QTest::newRow("not found") << CloudFault::httpStatus(404);
    QTest::newRow("dropped connection") << CloudFault::dropConnection();
}

void TestAutomaticUpload::failedExistenceCheckKeepsOneObject()
{
    QFETCH(CloudFault, fault);
    fault.method = QStringLiteral("HEAD");
    sim->setFault(objectPaths, fault);
    startSession(2);

    // A second transfer of the sheet: the first one's check has given up.
    QTRY_VERIFY_WITH_TIMEOUT(requests(QStringLiteral("PUT")).size() >= 2, 20000);
    sim->clearFaults();
    verifyDeliveredOnce(currentScanner->param.batchDir, sheetArchives(2), QStringLiteral("S1"));
}

void TestAutomaticUpload::expiredCredentialsAreRenewedAtOnce()
{
    // Credentials that run out before the tick that uses them.
    sim->setStsLifetime(std::chrono::milliseconds(500));
    startSession(8);
    verifyDeliveredOnce(currentScanner->param.batchDir, sheetArchives(8), QStringLiteral("S1"));
    // Each refusal was followed by fresh credentials at once, not by the next renewal.
    QVERIFY(!requests(QStringLiteral("PUT"), 403).isEmpty());
    QVERIFY2(requests(QStringLiteral("PUT"), 403).size() <= sheetArchives(8).size(),
             qPrintable(QString::number(requests(QStringLiteral("PUT"), 403).size())));
}

void TestAutomaticUpload::reportNamesTheSessionsSchool()
{
    // The transfer is slow enough to end the session and choose another school meanwhile.
    CloudFault slowTransfer = CloudFault::delay(1500);
    slowTransfer.method = QStringLiteral("PUT");
    slowTransfer.times = 1;
    sim->setFault(objectPaths, slowTransfer);
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).size(), 1,
                              10000);

    child<QToolButton>("btnExit")->click();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    auto *schools = child<QComboBox>("comboBoxSchool");
    schools->setCurrentIndex(1);
    emit schools->activated(1);
    QCOMPARE(schools->currentText(), QStringLiteral("第二中学"));

    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    // The second school's count is not raised by the first school's sheet.
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("0"));
}

void TestAutomaticUpload::failuresDoNotStackBoxes()
{
    sim->setFault(stsPath, CloudFault::httpStatus(500, "凭证服务暂不可用"));
    startSession(2);
    QTRY_VERIFY_WITH_TIMEOUT(sim->journal(stsPath).size() >= 4, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("凭证服务暂不可用"));

    // Once a sheet has gone through, a different failure is told again, once.
    sim->clearFaults();
    const QString batchDir = currentScanner->param.batchDir;
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    sim->setFault(receivePath, CloudFault::httpStatus(500, "报告服务暂不可用"));
    child<QToolButton>("btnMain")->click();
    QTRY_VERIFY_WITH_TIMEOUT(sim->journal(receivePath).size() >= 5, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(watcher->seen.size(), 2);
    QVERIFY2(watcher->seen.last().text.contains(QStringLiteral("报告服务暂不可用")),
             qPrintable(watcher->seen.last().text));

    sim->clearFaults();
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
    QCOMPARE(watcher->seen.size(), 2);
}

void TestAutomaticUpload::batchFolderOpenedAgainAfterItWasRemoved()
{
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    child<QToolButton>("btnExit")->click();
    QVERIFY(QDir(batchDir).removeRecursively());

    // The next session takes the same folder name, with a record of its own.
    sim->setFault(receivePath, CloudFault::httpStatus(500));
    watcher->answer(QMessageBox::Yes);
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            action->trigger();
        }
    }
    QCOMPARE(currentScanner->param.batchDir, batchDir);
    QTRY_VERIFY_WITH_TIMEOUT(sim->journal(receivePath).size() >= 1, 20000);
    sim->clearFaults();
    QTRY_COMPARE_WITH_TIMEOUT(sim->uploads().size(), 2, 20000);
    QTRY_COMPARE(files(batchDir + QStringLiteral("/UPPACKPAIR")), sheetArchives(2));
}

// ---------------------------------------------------------------------------------------------

void TestAutomaticUpload::earlierSessionsAreFinished_data()
{
    // How an earlier run left its batch: the files of its folders and its upload record.
    QTest::addColumn<int>("pages");              // page files 1..pages in the batch folder
    QTest::addColumn<QString>("archiveAt");      // the first sheet's archive: pack folder, or none
    QTest::addColumn<QJsonObject>("session");    // session.json; empty: no record at all
    QTest::addColumn<QJsonObject>("sheet");      // the first sheet's record; empty: none
    QTest::addColumn<bool>("alreadyStored");     // its object is in the storage already
    QTest::addColumn<bool>("alreadyReported");   // the exam service has its report already
    QTest::addColumn<int>("notice");             // sheets the user is told about; 0: no box
    QTest::addColumn<QStringList>("delivered");  // archives ending in "UPPACKPAIR"
    QTest::addColumn<int>("puts");               // transfers expected

    const QString first = sheetArchives(2).first();
    const QString key = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S2/20240105080000000_") + first;
    const QJsonObject session = sessionJson(QStringLiteral("S2"));
    auto sheet = [&](bool stored, bool reportSent, bool reported) {
        return QJsonObject{{"archive", first},         {"remoteName", "20240105080000000_" + first},
                           {"objectKey", key},         {"stored", stored},
                           {"reportSent", reportSent}, {"reported", reported}};
    };
    const QJsonObject none;

    QTest::newRow("waiting archive")
        << 2 << "PACKPAIR" << session << none << false << false << 1 << sheetArchives(2) << 1;
    QTest::newRow("transfer cut off")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(false, false, false) << false << false << 1
        << sheetArchives(2) << 1;
    QTest::newRow("stored, not reported")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, false, false) << true << false << 1
        << sheetArchives(2) << 0;
    QTest::newRow("report arrived, answer lost")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, false) << true << true << 1
        << sheetArchives(2) << 0;
    QTest::newRow("report sent, never arrived")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, false) << true << false << 1
        << sheetArchives(2) << 0;
    QTest::newRow("reported, not moved")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, true) << true << true << 1
        << sheetArchives(2) << 0;
    QTest::newRow("complete sheets never packed")
        << 5 << "UPPACKPAIR" << session << sheet(true, true, true) << true << true << 1
        << sheetArchives(4) << 1;
    QTest::newRow("closed session") << 2 << "PACKPAIR" << sessionJson(QStringLiteral("S2"), true)
                                    << none << false << false << 0 << QStringList() << 0;
    QTest::newRow("no record") << 2 << "PACKPAIR" << none << none << false << false << 0
                               << QStringList() << 0;
}

void TestAutomaticUpload::earlierSessionsAreFinished()
{
    QFETCH(int, pages);
    QFETCH(QString, archiveAt);
    QFETCH(QJsonObject, session);
    QFETCH(QJsonObject, sheet);
    QFETCH(bool, alreadyStored);
    QFETCH(bool, alreadyReported);
    QFETCH(int, notice);
    QFETCH(QStringList, delivered);
    QFETCH(int, puts);

    const QString batchDir = courseDayDir() + QStringLiteral("/1");
    QVERIFY(QDir().mkpath(batchDir));
    for (int page = 1; page <= pages; ++page) {
        QFile file(batchDir + QLatin1Char('/') + pageName(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("page ") + QByteArray::number(page));
    }
    const QString first = sheetArchives(2).first();
    const QString archive = QStringLiteral("%1/%2/%3").arg(batchDir, archiveAt, first);
    QVERIFY(QDir().mkpath(QFileInfo(archive).path()));
    QVERIFY(JlCompress::compressFiles(archive, {batchDir + QLatin1Char('/') + pageName(2),
                                                batchDir + QLatin1Char('/') + pageName(1)}));
    if (!session.isEmpty()) {
        QVERIFY(writeJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"), session));
    }
    if (!sheet.isEmpty()) {
        QVERIFY(writeJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, first), sheet));
    }
    const QString key = sheet.value(QStringLiteral("objectKey")).toString();
    if (alreadyStored) {
        QFile content(archive);
        QVERIFY(content.open(QIODevice::ReadOnly));
        QVERIFY(sim->putObject(key, content.readAll()));
    }
    if (alreadyReported) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/receive")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "bearer " + sim->mintToken("13800138000").toUtf8());
        QNetworkReply *reply = network.post(
            request, QJsonDocument(QJsonObject{{"examId", "E1"},
                                               {"courseId", "C1"},
                                               {"pageNumber", "2"},
                                               {"schoolId", "S2"},
                                               {"casAcStatusId", "cas-E1-C1-S2"},
                                               {"uploadFileName", sheet.value("remoteName")},
                                               {"uploadFilePath", key}})
                         .toJson());
        QTRY_VERIFY(reply->isFinished());
        delete reply;
        QCOMPARE(sim->uploads().size(), 1);
    }
    const int uploadsBefore = sim->uploads().size();

    openWindow();
    logIn();
    // The earlier sessions are taken up within the login.
    if (notice == 0) {
        QVERIFY(watcher->seen.isEmpty());
    } else {
        QCOMPARE(watcher->seen.size(), 1);
        QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
        QCOMPARE(watcher->seen.first().text,
                 QStringLiteral("上次未上传完成的答题卡共 %1 份，正在继续上传。").arg(notice));
    }

    if (delivered.isEmpty()) {
        // Nothing of such a batch is touched.
        QCOMPARE(files(batchDir + QLatin1Char('/') + archiveAt), QStringList{first});
        QVERIFY(requests(QStringLiteral("PUT")).isEmpty());
        QVERIFY(sim->uploads().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), delivered, 20000);
    QTRY_COMPARE(sim->uploads().size(),
                 uploadsBefore + (alreadyReported ? 0 : 1) + int(delivered.size() - 1));
    verifyDeliveredOnce(batchDir, delivered, QStringLiteral("S2"));
    if (!key.isEmpty()) {
        QVERIFY(sim->hasObject(key));  // the key the record fixed, not a new one
    }
    QCOMPARE(requests(QStringLiteral("PUT")).size(), puts);
    // The incomplete last sheet stays as it is.
    QVERIFY(!QFile::exists(QStringLiteral("%1/PACKPAIR/%2.ZIP").arg(batchDir, pageName(5))));
    // Delivered, the session is history.
    QTRY_VERIFY(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());
}

QTEST_MAIN(TestAutomaticUpload)
#include "tst_automaticupload.moc"
