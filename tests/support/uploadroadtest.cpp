/*
 * Implements the shared steps of the upload tests. setUpWindow builds a WindowHarness with the
 * fixture cloud and short waits, and startSession drives the window's combo boxes, checkbox and
 * main button to begin scanning. The static writers lay out batch folders, session records and
 * sheet archives as a previous run would leave them. The checking helpers read the simulator's
 * object keys, upload records and request journal. The harness must exist before any other helper
 * runs, because watcher and sim point into it, and tearDownWindow ends the window before the
 * harness.
 */
#include "uploadroadtest.h"

#include "appconstants.h"
#include "batchfolder.h"
#include "globals.h"
#include "modalwatcher.h"
#include "scriptedscanner.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

const QByteArray UploadRoadTest::fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U100", "fullName": "测试员", "roleTypeName": "教务"},
            {"userName": "13900139000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U200", "fullName": "另一位", "roleTypeName": "教务"}],
  "schools": [{"schoolId": "S1", "schoolName": "第一中学"},
              {"schoolId": "S2", "schoolName": "第二中学"}],
  "exams": [{"id": "E1", "examName": "期中联考", "gradeName": "高二", "examDate": "2024-11-12",
             "courses": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 2},
                         {"id": "R2", "courseId": "C2", "courseName": "化学", "pageNumber": 1}],
             "schools": [{"schoolId": "S1", "totalStudentCnt": 30, "totalAcCnt": 0},
                         {"schoolId": "S2", "totalStudentCnt": 40, "totalAcCnt": 0}]}]
})";

void UploadRoadTest::setUpWindow(const QList<QPair<QByteArray, QByteArray>> &environment)
{
    WindowHarness::Options options;
    // Every test of these suites sees the same exam, schools and accounts.
    options.cloud->fixtureJson = fixture;
    // A hung service is given up on quickly, and a failed sheet soon taken again.
    options.environment = {{"SCAN_CONNECT_TIMEOUT_MS", "1000"},
                           {"SCAN_REQUEST_TIMEOUT_MS", "2000"},
                           {"SCAN_STORAGE_CONNECT_TIMEOUT_MS", "1000"},
                           {"SCAN_STORAGE_STALL_TIMEOUT_MS", "3000"},
                           {"SCAN_STORAGE_RETRY_WAIT_MS", "20"},
                           {"SCAN_SHEET_RETRY_WAIT_MS", "100"},
                           {"SCAN_SHEET_RETRY_LIMIT_MS", "400"},
                           // A report whose answer was lost is sent again as soon as it may: once
                           // the request's own limit has passed.
                           {"SCAN_LATE_REPORT_WINDOW_MS", "2000"}};
    // Appended after the defaults, so a suite's own value for the same name is set later and wins;
    // the harness restores both in reverse.
    options.environment += environment;
    // On failure QVERIFY2 returns from here with the harness's error, so watcher and sim are only
    // taken from a valid harness.
    QVERIFY2(harness.emplace(options).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    // The scan root lies in the application directory, not in the harness's temporary working
    // folder, so batches from an earlier test must be removed explicitly.
    QDir(BatchFolder::scanRoot()).removeRecursively();
}

void UploadRoadTest::tearDownWindow()
{
    // The window ends first, because the harness then clears the event receiver that points at it
    // and removes the scanner.
    window.reset();
    harness.reset();
    QDir(BatchFolder::scanRoot()).removeRecursively();
}

void UploadRoadTest::openWindow()
{
    // The window needs an active scanner; a zero-page one is installed only when none is in place
    // yet.
    if (!currentScanner) {
        harness->installScanner(0);
    }
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
}

void UploadRoadTest::logIn(const QString &userName, const QString &id)
{
    // The client's token is one the simulator minted for userName, so the cloud accepts requests
    // as that user.
    accessToken = sim->mintToken(userName);
    userId = id;
    // Calls the window's showUserName by name; invokeMethod returns false if no such invokable
    // exists.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showUserName", Q_ARG(QString, id),
                                      Q_ARG(QString, "教务")));
}

void UploadRoadTest::startSession(int pages)
{
    // Installed before any window is opened, so openWindow finds a scanner and does not put an
    // empty one in its place.
    ScriptedScanner *scanner = harness->installScanner(pages);
    if (!window) {
        openWindow();
    }
    if (accessToken.isEmpty()) {
        logIn();
    }
    Q_UNUSED(scanner)
    auto *exams = child<QComboBox>("comboBoxExams");
    // Waits for the exam list to fill from the cloud; E1 is expected as its second entry, index 1.
    QTRY_VERIFY(exams->count() >= 2);
    exams->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so it is
    // emitted by hand.
    emit exams->activated(1);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->currentText(), QStringLiteral("物理"));
    QCOMPARE(child<QComboBox>("comboBoxSchool")->currentText(), QStringLiteral("第一中学"));

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    if (!automatic->isChecked()) {
        QTest::mouseClick(automatic, Qt::LeftButton);
    }
    QVERIFY(automatic->isChecked());
    // Sets the watcher's reply for a box that the steps which follow open.
    watcher->answer(QMessageBox::Yes);
    QAction *singleSided = nullptr;
    // Looks for the single-sided entry by its text among the main button's menu actions; the last
    // match wins.
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            singleSided = action;
        }
    }
    QVERIFY(singleSided);
    singleSided->trigger();
    // Once the action has started the session, the main button offers to continue.
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    // Each page of the first stack adds a table row; with pages 3 the wait ends at 3 rows.
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pages);
    // Forgets the boxes seen while starting, so a test's later checks see only its own.
    watcher->seen.clear();
}

void UploadRoadTest::scanStack(int pages)
{
    // Assumes the active scanner was put there by the harness's installScanner.
    auto *scanner = static_cast<ScriptedScanner *>(currentScanner.get());
    auto *records = child<QTableWidget>("tableWidget");
    const int before = records->rowCount();
    // Read at the next scan, which the main button starts; the table then grows from before to
    // before + pages.
    scanner->pagesPerStack = pages;
    child<QToolButton>("btnMain")->click();
    QTRY_COMPARE(records->rowCount(), before + pages);
}

bool UploadRoadTest::endSession()
{
    child<QToolButton>("btnExit")->click();
    // The session has ended once the main button offers a new scan again.
    return child<QToolButton>("btnMain")->text() == AppConstants::textStartScan;
}

QString UploadRoadTest::today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

QString UploadRoadTest::pageName(int page)
{
    // The page number is zero-padded to six digits after the fixed prefix and today's yyyyMMdd, so
    // page 7 ends in 000007.jpg.
    return QStringLiteral("QVLRN%1%2.jpg").arg(today()).arg(page, 6, 10, QLatin1Char('0'));
}

QStringList UploadRoadTest::sheetArchives(int pages, int pagesPerSheet)
{
    QStringList archives;
    // Each sheet is named after its first page, and only full sheets count: pages 5 with two a
    // sheet gives archives for pages 1 and 3, while page 5 alone makes none.
    for (int first = 1; first + pagesPerSheet - 1 <= pages; first += pagesPerSheet) {
        archives << pageName(first) + AppConstants::zipSuffix;
    }
    return archives;
}

QStringList UploadRoadTest::files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool UploadRoadTest::writeJson(const QString &path, const QJsonObject &json)
{
    QFile file(path);
    // Makes the parent folder first; false when any step fails or nothing was written.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(json).toJson()) > 0;
}

QJsonObject UploadRoadTest::readJson(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file, or one not holding a JSON object, gives an empty object.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

QString UploadRoadTest::courseDayDir(const QString &course)
{
    return BatchFolder::courseDayFolder(course);
}

QJsonObject UploadRoadTest::sessionJson(const QString &schoolId, const QString &user, int batch,
                                        bool closed) const
{
    // Matches the fixture: course C1, 物理, has pageNumber 2, kept here as a string.
    QJsonObject session{{"examId", "E1"},
                        {"examName", "期中联考"},
                        {"courseId", "C1"},
                        {"courseName", "物理"},
                        {"schoolId", schoolId},
                        {"schoolName", schoolId == "S1" ? "第一中学" : "第二中学"},
                        {"casAcStatusId", "cas-E1-C1-" + schoolId},
                        {"pageNumber", "2"},
                        {"closed", closed}};
    // An empty user leaves user, host and batch out of the record altogether.
    if (!user.isEmpty()) {
        session.insert("user", user);
        session.insert("host", sim->examServiceUrl());
        // The batch is named by course, today as yyyyMMdd, and the batch number.
        session.insert("batch", QStringLiteral("物理/%1/%2").arg(today()).arg(batch));
    }
    return session;
}

QString UploadRoadTest::writeBatch(int batch, int pages, const QJsonObject &session)
{
    // Batches are numbered subfolders of today's folder of the course.
    const QString batchDir = QStringLiteral("%1/%2").arg(courseDayDir()).arg(batch);
    if (!QDir().mkpath(batchDir)) {
        return QString();
    }
    for (int page = 1; page <= pages; ++page) {
        // Each page file holds only the text "page N", not image data.
        QFile file(batchDir + QLatin1Char('/') + pageName(page));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("page " + QByteArray::number(page)) < 0) {
            return QString();
        }
    }
    // An empty session writes no record, so the batch has no UPLOADRECORD folder.
    if (!session.isEmpty() &&
        !writeJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"), session)) {
        return QString();
    }
    return batchDir;
}

QString UploadRoadTest::writeSheetArchive(const QString &batchDir, const QString &folder, int first)
{
    const QString archive = QStringLiteral("%1/%2/%3%4")
                                .arg(batchDir, folder, pageName(first), AppConstants::zipSuffix);
    // Both pages must already be in the batch folder; the sheet's second page is passed to
    // compressFiles before its first.
    const bool written =
        QDir().mkpath(QFileInfo(archive).path()) &&
        JlCompress::compressFiles(archive, {batchDir + QLatin1Char('/') + pageName(first + 1),
                                            batchDir + QLatin1Char('/') + pageName(first)});
    // An empty string marks failure, as in writeBatch.
    return written ? archive : QString();
}

QJsonObject UploadRoadTest::sheetJson(const QString &archive, const QString &schoolId, bool stored,
                                      bool reportSent, bool reported)
{
    // The remote name is a fixed prefix joined to the archive's name; the object key places it
    // under exam E1, course C1 and the school.
    const QString remoteName = QStringLiteral("20240105080000000_") + archive;
    return {{"archive", archive},
            {"remoteName", remoteName},
            {"objectKey",
             QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/%1/%2").arg(schoolId, remoteName)},
            {"stored", stored},
            {"reportSent", reportSent},
            {"reported", reported}};
}

void UploadRoadTest::verifyDeliveredOnce(const QString &batchDir, const QStringList &archives,
                                         const QString &schoolId, const QString &courseId,
                                         int timeoutMs)
{
    // Polls until UPPACKPAIR's name-sorted listing equals archives exactly. The zero-padded names
    // sort in page order, so sheetArchives' list compares directly, and an extra or missing
    // archive keeps this failing until the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), archives, timeoutMs);
    // Nothing may be left in either of the other two folders.
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).isEmpty());
    const QString target = QStringLiteral("/E1/%1/%2/").arg(courseId, schoolId);
    for (const QString &archive : archives) {
        QStringList objects;
        for (const QString &key : sim->objectKeys()) {
            // An object counts only when its key holds /E1/course/school/ and ends with _ and the
            // archive's name, so objects of other schools or courses are ignored.
            if (key.contains(target) && key.endsWith(QLatin1Char('_') + archive)) {
                objects << key;
            }
        }
        // Exactly one, so the same archive stored twice fails here.
        QCOMPARE(objects.size(), 1);
        const QList<UploadRecord> reports = reportsOf(archive, schoolId);
        QCOMPARE(reports.size(), 1);
        const UploadRecord &report = reports.first();
        // The report must name the very object found in storage.
        QCOMPARE(report.uploadFilePath, objects.first());
        QCOMPARE(report.examId, QStringLiteral("E1"));
        QCOMPARE(report.courseId, courseId);
        QCOMPARE(report.schoolId, schoolId);
        QCOMPARE(report.casAcStatusId, QStringLiteral("cas-E1-%1-%2").arg(courseId, schoolId));
        // In the fixture C2 has one page a sheet and C1 two.
        QCOMPARE(report.pageNumber,
                 courseId == QLatin1String("C2") ? QStringLiteral("1") : QStringLiteral("2"));
    }
}

QList<UploadRecord> UploadRoadTest::reportsOf(const QString &archive, const QString &schoolId) const
{
    QList<UploadRecord> reports;
    for (const UploadRecord &upload : sim->uploads()) {
        // An empty schoolId takes the reports of every school.
        if (upload.uploadFileName.endsWith(QLatin1Char('_') + archive) &&
            (schoolId.isEmpty() || upload.schoolId == schoolId)) {
            reports << upload;
        }
    }
    return reports;
}

QList<JournalEntry> UploadRoadTest::requests(const QString &method, int status) const
{
    QList<JournalEntry> found;
    for (const JournalEntry &entry : sim->journal()) {
        // A negative status matches any status.
        if (entry.method == method && (status < 0 || entry.status == status)) {
            found << entry;
        }
    }
    return found;
}
