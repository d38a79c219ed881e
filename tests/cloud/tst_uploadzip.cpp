/*
 * Drives the UploadZip dialog against the local cloud that WindowHarness starts. Each test lays
 * out archives under a per-run course folder inside ScanFile next to the executable, and calls the
 * dialog's renderZipList slot through the meta-object. It then picks a row by its radio button,
 * answers the confirmation through ModalWatcher and clicks btnUpload. Results are read from the
 * boxes the watcher saw, the simulator's journal, stored objects and upload records, the
 * ReplyLog's count of the dialog's requests, and the files left on disk. init builds the harness,
 * token, dialog and log in that order, and cleanup releases them in reverse.
 */
#include "cloudsim.h"
#include "config.h"
#include "globals.h"
#include "modalwatcher.h"
#include "osssdk.h"
#include "replylog.h"
#include "storagelease.h"
#include "uploadzip.h"
#include "windowharness.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(CloudFault)

namespace {

// stsPath and savePath are the exam service endpoints the simulator journals. objectPaths is the
// pattern passed to setFault to make storage uploads misbehave.
const QString stsPath = QStringLiteral("/api/oss/getOssStsToken");
const QString savePath = QStringLiteral("/api/acUpload/save");
const QString objectPaths = QStringLiteral("/kpqvlx/*");

// One exam, course and school that the exam service accepts records for.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U1", "fullName": "测试员", "roleTypeName": "教务"}],
  "schools": [{"schoolId": "S1", "schoolName": "第一中学"}],
  "exams": [{"id": "E1", "examName": "期中联考", "gradeName": "高二", "examDate": "2024-11-12",
             "courses": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 2}],
             "schools": [{"schoolId": "S1", "totalStudentCnt": 30, "totalAcCnt": 0}]}]
})";

// Random content hardly compresses, so an archive's size stays close to the bytes put in and the
// large transfers stay large.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = char(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

}  // namespace

class TestUploadZip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The listing of the archives below the course folder.
    void sizeText_data();
    void sizeText();
    void listingNewestFirstAcrossSubfolders();
    void nothingToList_data();
    void nothingToList();
    void courseNameIsOneFolder_data();
    void courseNameIsOneFolder();

    // Uploads against the local cloud.
    void uploadStoresAndRecords();
    void sameArchiveTwiceGivesTwoObjects();
    void declinedConfirmationSendsNothing();
    void failedUploadsAreNotRecorded_data();
    void failedUploadsAreNotRecorded();
    void listingRebuiltDuringTransfer();
    void refusedRecordIsAFailure_data();
    void refusedRecordIsAFailure();
    void recordNamesWhatTheKeyNames();
    void storageStaysUpForOtherUploads();
    void archivesOfTheAutomaticUploadAreNotListed();
    void sheetArchiveIsFiledAsDelivered_data();
    void sheetArchiveIsFiledAsDelivered();
    void closingAsksForFreshSchoolData();

private:
    QString coursePath(const QString &relative = QString()) const;
    QString makeArchive(const QString &relative, int entries);
    QString writeFile(const QString &relative, const QByteArray &content);
    void render(const QString &course);
    void render() { render(course); }
    void uploadRow(int row);
    QStringList boxes() const;
    // Columns used by the tests: 0 radio, 1 size text, 2 time, 3 path shown from the course
    // folder, 4 progress bar, 5 hidden full path, 6 entry count.
    QTableWidget *table() const { return dialog->findChild<QTableWidget *>("tableWidgetZip"); }
    QPushButton *button(const char *name) const
    {
        return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    QProgressBar *bar(int row) const
    {
        return qobject_cast<QProgressBar *>(table()->cellWidget(row, 4));
    }
    QRadioButton *radio(int row) const
    {
        return qobject_cast<QRadioButton *>(table()->cellWidget(row, 0));
    }

    // A course folder of this run alone, removed afterwards.
    const QString course = QStringLiteral("物理%1").arg(QCoreApplication::applicationPid());
    // Held in an optional so each init can emplace a fresh harness and cleanup can destroy it.
    // watcher and sim point into it and become invalid once it is reset.
    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<UploadZip> dialog;
    std::unique_ptr<ReplyLog> replies;  // of the dialog's requests
};

void TestUploadZip::init()
{
    WindowHarness::Options options;
    options.cloud->fixtureJson = fixture;
    // A transfer that fails is tried again at once: its retries are not what is tested here.
    options.environment = {{"SCAN_STORAGE_RETRY_WAIT_MS", "10"}};
    QVERIFY2(harness.emplace(options).isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    // The dialog's requests take this global token; uploadStoresAndRecords checks it as the bearer
    // value of the credentials request.
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    QVERIFY(!accessToken.isEmpty());
    // Removes anything a crashed earlier run left in this course folder, so listings start empty.
    QDir(coursePath()).removeRecursively();
    dialog = std::make_unique<UploadZip>();
    // Attached to the dialog's own direct-child network manager, so it can only be made after the
    // dialog exists and counts only the dialog's requests.
    replies = std::make_unique<ReplyLog>(
        dialog->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    dialog->show();
}

void TestUploadZip::cleanup()
{
    // Released in the reverse order of init: the log before the dialog whose manager it watches,
    // and the dialog before the harness it ran against.
    replies.reset();
    dialog.reset();
    harness.reset();
    QDir(coursePath()).removeRecursively();
}

QString TestUploadZip::coursePath(const QString &relative) const
{
    const QString folder = QCoreApplication::applicationDirPath() + "/ScanFile/" + course;
    return relative.isEmpty() ? folder : folder + QLatin1Char('/') + relative;
}

// Each page file closes at the end of its loop pass, so its bytes are on disk before JlCompress
// reads them. The temporary pages are removed on return, after the archive has been written.
QString TestUploadZip::makeArchive(const QString &relative, int entries)
{
    QTemporaryDir pages;
    QStringList files;
    for (int i = 1; i <= entries; ++i) {
        QFile page(pages.filePath(QStringLiteral("page%1.jpg").arg(i)));
        page.open(QIODevice::WriteOnly);
        page.write(randomBytes(200));
        files << page.fileName();
    }
    const QString path = coursePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    JlCompress::compressFiles(path, files);
    return path;
}

// Writes raw bytes rather than a zip, for archives that cannot be opened and for files that are
// not archives.
QString TestUploadZip::writeFile(const QString &relative, const QByteArray &content)
{
    const QString path = coursePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void TestUploadZip::render(const QString &courseName)
{
    // The arguments are course folder name, exam id and name, school id and name, course id, and
    // page number, matching the fixture.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "renderZipList", Q_ARG(QString, courseName),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S1"), Q_ARG(QString, "第一中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
}

void TestUploadZip::uploadRow(int row)
{
    // A lone choice that is clicked again is unchecked.
    if (!radio(row)->isChecked()) {
        radio(row)->click();
    }
    // Set before the click because the confirmation opens modally inside it and would otherwise
    // block the test.
    watcher->answer(QMessageBox::Yes);
    button("btnUpload")->click();
}

QStringList TestUploadZip::boxes() const
{
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher->seen) {
        // One "title|text" string per box, in the order the boxes were shown.
        seen << box.title + QLatin1Char('|') + box.text;
    }
    return seen;
}

void TestUploadZip::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << qint64(0) << "0B";
    // The unit changes only above 1024, and division rounds down. For example, 2047 / 1024 gives
    // "1K", and 3000000 / 1048576 = 2.86 gives "2M".
    QTest::newRow("1024 stays bytes") << qint64(1024) << "1024B";
    QTest::newRow("1025 is 1K") << qint64(1025) << "1K";
    QTest::newRow("rounded down") << qint64(2047) << "1K";
    QTest::newRow("1024K stays K") << qint64(1024) * 1024 << "1024K";
    QTest::newRow("3000000 is 2M") << qint64(3000000) << "2M";
    QTest::newRow("gigabytes") << qint64(5) * 1024 * 1024 * 1024 + 1 << "5G";
    // 3 << 50 bytes divided by 2^30 is 3 × 2^20 = 3145728. G is the largest unit shown.
    QTest::newRow("petabytes shown in G") << (qint64(3) << 50) << "3145728G";
}

void TestUploadZip::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(UploadZip::sizeText(bytes), text);
}

void TestUploadZip::listingNewestFirstAcrossSubfolders()
{
    // The pauses give the files distinct modification times, so the newest-first order is well
    // defined.
    const QString oldest = makeArchive("20240101/1/first.ZIP", 3);
    QTest::qWait(30);
    const QString middle = makeArchive("20240102/1/second.ZIP", 1);
    QTest::qWait(30);
    // Random bytes make an archive that cannot be read: it lists 0 entries and its 1025 bytes show
    // as "1K". The .jpg beside it is not listed at all.
    const QString newest = writeFile("20240102/2/broken.ZIP", randomBytes(1025));
    writeFile("20240102/2/page.jpg", "not an archive");

    render();
    // Rendering twice must replace the rows rather than append to them, which is why three rows
    // are expected and not six.
    render();
    QTableWidget *zips = table();
    QCOMPARE(dialog->findChild<QLabel *>("label")->text(),
             QStringLiteral("选择本地答题卡上传到期中联考第一中学"));
    QCOMPARE(zips->rowCount(), 3);
    const QStringList expected{newest, middle, oldest};
    const QStringList shown{course + "/20240102/2/broken.ZIP", course + "/20240102/1/second.ZIP",
                            course + "/20240101/1/first.ZIP"};
    const QStringList entries{"0", "1", "3"};
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(zips->item(row, 3)->text(), shown.at(row));
        QCOMPARE(zips->item(row, 5)->text(), expected.at(row));
        QCOMPARE(zips->item(row, 6)->text(), entries.at(row));
        QVERIFY(QRegularExpression(
                    QRegularExpression::anchoredPattern(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"))
                    .match(zips->item(row, 2)->text())
                    .hasMatch());
        QVERIFY(!radio(row)->isChecked());
        QCOMPARE(bar(row)->value(), 0);
        QCOMPARE(bar(row)->maximum(), 100);
    }
    QCOMPARE(zips->item(0, 1)->text(), QStringLiteral("1K"));
    QVERIFY(zips->isColumnHidden(5));

    // The rows' choices exclude each other.
    radio(1)->click();
    radio(2)->click();
    QVERIFY(!radio(1)->isChecked());
    QVERIFY(radio(2)->isChecked());
}

void TestUploadZip::nothingToList_data()
{
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("empty course folder") << true;
    QTest::newRow("no course folder") << false;
}

// A listing for another course that finds nothing must drop the earlier rows and their checked
// choice.
void TestUploadZip::nothingToList()
{
    QFETCH(bool, folderExists);
    // A listing shown before must not survive.
    makeArchive("20240101/1/first.ZIP", 1);
    render();
    QCOMPARE(table()->rowCount(), 1);
    radio(0)->click();

    const QString other = course + QStringLiteral("其他");
    // The sibling folder is cleared first, so that the "no course folder" row really has none.
    QDir(coursePath("../" + other)).removeRecursively();
    if (folderExists) {
        QVERIFY(QDir().mkpath(coursePath("../" + other + "/20240101/1")));
    }
    render(other);
    // Removed straight after rendering, since the listing has already been built and cleanup only
    // removes this run's own course folder.
    QDir(coursePath("../" + other)).removeRecursively();
    QCOMPARE(table()->rowCount(), 0);

    button("btnUpload")->click();
    // With nothing chosen, upload shows only the error box and no credentials are requested.
    QCOMPARE(boxes(), QStringList{"错误|请选择要上传的答题卡压缩包。"});
    QCOMPARE(replies->sent(stsPath), 0);
}

void TestUploadZip::courseNameIsOneFolder_data()
{
    // Course names as the service might send them, none of which names this course's folder.
    QTest::addColumn<QString>("courseName");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("back into a course") << QStringLiteral("../ScanFile/") + course;
    QTest::newRow("into a day") << course + QStringLiteral("/20240101");
}

// The archive exists under the real course folder, yet none of these names may reach it, so the
// listing stays empty.
void TestUploadZip::courseNameIsOneFolder()
{
    QFETCH(QString, courseName);
    makeArchive("20240101/1/first.ZIP", 1);

    render(courseName);

    QCOMPARE(table()->rowCount(), 0);
}

void TestUploadZip::uploadStoresAndRecords()
{
    // The other archive is older, so batch.ZIP is row 0, the row uploadRow picks.
    makeArchive("20240103/2/other.ZIP", 1);
    QTest::qWait(30);
    const QString archive = makeArchive("20240105/1/batch.ZIP", 3);
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read before uploading so the stored object can be compared byte for byte.
    const QByteArray content = file.readAll();
    render();
    QCOMPARE(table()->item(0, 5)->text(), archive);

    const QDateTime before = QDateTime::currentDateTime();
    uploadRow(0);
    QTRY_COMPARE(boxes().size(), 2);
    const QDateTime after = QDateTime::currentDateTime();
    // The confirmation names the shown path, the exam, the school, and the course by its folder
    // name. The second box reports completion.
    QCOMPARE(boxes(), (QStringList{"提示|确认要将以下答题卡压缩包:\n\n" + course +
                                       "/20240105/1/batch.ZIP\n\n上传到\n考试->期中联考\n"
                                       "学校->第一中学\n科目->" +
                                       course + "\n吗？",
                                   "提示| 上传完成。"}));

    const QList<JournalEntry> asked = sim->journal(stsPath);
    // Exactly one credentials request, a GET for application "ktr" that carries the bearer token.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().method, QStringLiteral("GET"));
    QCOMPARE(asked.first().queryValue("applicationId"), QStringLiteral("ktr"));
    QCOMPARE(asked.first().header("authorization"), "bearer " + accessToken.toLatin1());

    // The remote name carries the moment of the upload, the key its day.
    const QList<UploadRecord> records = sim->uploads();
    QCOMPARE(records.size(), 1);
    const UploadRecord record = records.first();
    const QRegularExpressionMatch name =
        QRegularExpression(QRegularExpression::anchoredPattern(R"((\d{17})_batch\.ZIP)"))
            .match(record.uploadFileName);
    QVERIFY2(name.hasMatch(), qPrintable(record.uploadFileName));
    // The 17 digits are the local time as yyyyMMddhhmmsszzz. It must fall between the times taken
    // around the upload, and its first eight digits give the key's year, month and day folders.
    const QDateTime stamp = QDateTime::fromString(name.captured(1), "yyyyMMddhhmmsszzz");
    QVERIFY(stamp >= before && stamp <= after);
    const QString day = name.captured(1).left(8);
    const QString key = QStringLiteral("ktr/ac/zip/%1/%2/%3/E1/C1/S1/%4")
                            .arg(day.left(4), day.mid(4, 2), day.mid(6, 2), record.uploadFileName);
    QCOMPARE(record.uploadFilePath, key);
    QCOMPARE(sim->objectKeys(), QStringList{key});
    QCOMPARE(sim->objectContent(key), content);

    // The record: six string members, in compact JSON.
    const QList<JournalEntry> saved = sim->journal(savePath);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().method, QStringLiteral("POST"));
    const QJsonObject body = QJsonDocument::fromJson(saved.first().body).object();
    QCOMPARE(body, (QJsonObject{{"examId", "E1"},
                                {"courseId", "C1"},
                                {"pageNumber", "2"},
                                {"schoolId", "S1"},
                                {"uploadFileName", record.uploadFileName},
                                {"uploadFilePath", key}}));
    // The raw body equals the compact serialization of the parsed object: no whitespace, and
    // members in the order QJsonObject sorts them.
    QCOMPARE(saved.first().body, QJsonDocument(body).toJson(QJsonDocument::Compact));

    // Only the uploaded row's bar reaches 100. Both buttons are enabled again once the upload
    // ends.
    QTRY_COMPARE(bar(0)->value(), 100);
    QCOMPARE(bar(1)->value(), 0);
    QVERIFY(button("btnUpload")->isEnabled());
    QVERIFY(button("btnClose")->isEnabled());
}

// Each upload gets its own time-stamped remote name, so uploading the same archive twice stores
// two objects rather than overwriting one.
void TestUploadZip::sameArchiveTwiceGivesTwoObjects()
{
    makeArchive("20240105/1/batch.ZIP", 2);
    render();
    uploadRow(0);
    QTRY_COMPARE(boxes().size(), 2);
    uploadRow(0);
    QTRY_COMPARE(boxes().size(), 4);
    QCOMPARE(boxes().at(3), QStringLiteral("提示| 上传完成。"));

    const QList<UploadRecord> records = sim->uploads();
    QCOMPARE(records.size(), 2);
    QVERIFY(records.at(0).uploadFileName != records.at(1).uploadFileName);
    QCOMPARE(sim->objectKeys().size(), 2);
    for (const UploadRecord &record : records) {
        QVERIFY(sim->hasObject(record.uploadFilePath));
    }
}

void TestUploadZip::declinedConfirmationSendsNothing()
{
    makeArchive("20240105/1/batch.ZIP", 1);
    render();
    radio(0)->click();
    watcher->answer(QMessageBox::No);
    // Answering No leaves only the confirmation box; no credentials are requested and nothing is
    // stored.
    button("btnUpload")->click();
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(replies->sent(stsPath), 0);
    QVERIFY(sim->objectKeys().isEmpty());
}

void TestUploadZip::failedUploadsAreNotRecorded_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<bool>("archiveGone");
    // Matched as an anchored regular expression, so the "|" between title and text is escaped.
    QTest::addColumn<QString>("box");  // title|text, as a pattern

    const QByteArray denied =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>AccessDenied"
        "</Code><Message>Access denied.</Message></Error>";
    CloudFault storageRefuses = CloudFault::httpStatus(403, denied);
    storageRefuses.contentType = "application/xml";
    // A refusal is a failure whatever its message: a bare code, or no body at all.
    CloudFault refusesWithoutMessage = CloudFault::httpStatus(
        503,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>ServiceUnavailable"
        "</Code><Message></Message></Error>");
    refusesWithoutMessage.contentType = "application/xml";
    const QString failed = QStringLiteral("错误\\|上传失败：.+");

    QTest::newRow("credentials without data")
        << stsPath << CloudFault::wrongDataKind(QJsonValue(QJsonValue::Null)) << false
        << "错误\\|parse error -> /api/oss/getOssStsToken result:";
    QTest::newRow("credentials as a text")
        << stsPath << CloudFault::wrongDataKind(QStringLiteral("过期")) << false
        << "错误\\|parse error -> /api/oss/getOssStsToken result:过期";
    QTest::newRow("credentials request fails")
        << stsPath
        << CloudFault::httpStatus(500, R"({"code":"500","msg":"服务暂不可用","data":null})")
        << false << "错误\\|网络请求失败：服务暂不可用";
    QTest::newRow("storage refuses") << objectPaths << storageRefuses << false
                                     << "错误\\|上传失败：服务器拒绝了请求（HTTP 403）。";
    QTest::newRow("storage refuses without a message")
        << objectPaths << refusesWithoutMessage << false
        << "错误\\|上传失败：服务器暂时无法处理请求（HTTP 503），请稍后再试。";
    QTest::newRow("gateway answers without a body")
        << objectPaths << CloudFault::httpStatus(503) << false
        << "错误\\|上传失败：服务器暂时无法处理请求（HTTP 503），请稍后再试。";
    QTest::newRow("credentials not the storage's")
        << stsPath
        << CloudFault::wrongDataKind(QJsonObject{
               {"accessKeyId", "STS.unknown"}, {"accessKeySecret", "x"}, {"securityToken", "y"}})
        << false << failed;
    QTest::newRow("storage unreachable")
        << objectPaths << CloudFault::dropConnection() << false << failed;
    // No fault is set; the archive is deleted after it was listed, so reading it fails.
    QTest::newRow("archive gone") << QString() << CloudFault() << true << failed;
}

void TestUploadZip::failedUploadsAreNotRecorded()
{
    QFETCH(QString, faultPath);
    QFETCH(CloudFault, fault);
    QFETCH(bool, archiveGone);
    QFETCH(QString, box);
    const QString archive = makeArchive("20240105/1/batch.ZIP", 2);
    render();
    if (!faultPath.isEmpty()) {
        sim->setFault(faultPath, fault);
    }
    if (archiveGone) {
        QVERIFY(QFile::remove(archive));
    }

    uploadRow(0);
    // The longer timeout leaves room for the storage retries, even though they are shortened.
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 2, 20000);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(box))
                 .match(boxes().at(1))
                 .hasMatch(),
             qPrintable(boxes().at(1)));
    // Whatever the failure, it is told while the credentials' reply is handled.
    QVERIFY(replies->waitForHandled(stsPath));
    // No record request is sent, only the error box is shown, and credentials are asked for
    // exactly once.
    QCOMPARE(replies->sent(savePath), 0);
    QCOMPARE(boxes().size(), 2);
    QCOMPARE(sim->journal(stsPath).size(), 1);
    QVERIFY(sim->objectKeys().isEmpty());
    QVERIFY(sim->journal(savePath).isEmpty());
    QVERIFY(sim->uploads().isEmpty());
    QVERIFY(button("btnUpload")->isEnabled());
    QVERIFY(button("btnClose")->isEnabled());
}

// Rebuilding the listing during an upload must not stop the upload or let its progress reach the
// new rows.
void TestUploadZip::listingRebuiltDuringTransfer()
{
    // 16 MiB together with a delay on every storage request keeps the transfer running long enough
    // to rebuild the listing mid-way.
    writeFile("20240105/1/large.ZIP", randomBytes(16 * 1024 * 1024));
    render();
    // The storage takes its time: the transfer stalls with most of the archive unsent.
    sim->setFault(objectPaths, CloudFault::delay(800));
    QPointer<QProgressBar> first = bar(0);
    bool rebuilt = false;
    // Re-renders on the first progress change only. The render deletes this bar, which ends the
    // connection.
    connect(first, &QProgressBar::valueChanged, this, [this, &rebuilt] {
        if (!rebuilt) {
            rebuilt = true;
            render();
        }
    });

    uploadRow(0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 2, 30000);
    QVERIFY(rebuilt);
    QCOMPARE(boxes().at(1), QStringLiteral("提示| 上传完成。"));
    QCOMPARE(sim->uploads().size(), 1);
    // The old bar is deleted once the rebuild has been processed.
    QTRY_VERIFY(first.isNull());
    // The old transfer's progress does not reach the new listing.
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(bar(0)->value(), 0);
}

void TestUploadZip::refusedRecordIsAFailure_data()
{
    QTest::addColumn<CloudFault>("refusal");
    QTest::addColumn<QString>("box");
    // The refusal's message is shown when it has one; otherwise its code is shown.
    QTest::newRow("with a message")
        << CloudFault::refusal(QStringLiteral("ktr10003"), QStringLiteral("答题卡压缩包不存在"))
        << QStringLiteral("错误|上传失败：答题卡压缩包不存在");
    QTest::newRow("code only") << CloudFault::refusal(QStringLiteral("ktr10002"), QString())
                               << QStringLiteral("错误|上传失败：ktr10002");
}

void TestUploadZip::refusedRecordIsAFailure()
{
    QFETCH(CloudFault, refusal);
    QFETCH(QString, box);
    makeArchive("20240105/1/batch.ZIP", 2);
    render();
    sim->setFault(savePath, refusal);
    uploadRow(0);
    QTRY_COMPARE(boxes().size(), 2);
    QCOMPARE(boxes().at(1), box);
    // A refused record leaves the simulator with no upload record.
    QVERIFY(sim->uploads().isEmpty());
}

// The record must carry the exam, course, school and page of the moment the upload began, even if
// the dialog is re-rendered for another exam and school mid-transfer.
void TestUploadZip::recordNamesWhatTheKeyNames()
{
    // The dialog is shown again for another school while the transfer runs.
    writeFile("20240105/1/large.ZIP", randomBytes(4 * 1024 * 1024));
    render();
    sim->setFault(objectPaths, CloudFault::delay(500));
    bool shownAgain = false;
    connect(bar(0), &QProgressBar::valueChanged, this, [this, &shownAgain] {
        if (!shownAgain) {
            shownAgain = true;
            // Re-rendered on the first progress change only, with other exam, school, course and
            // page values.
            QVERIFY(QMetaObject::invokeMethod(dialog.get(), "renderZipList", Q_ARG(QString, course),
                                              Q_ARG(QString, "E9"), Q_ARG(QString, "另一场考试"),
                                              Q_ARG(QString, "S9"), Q_ARG(QString, "另一所学校"),
                                              Q_ARG(QString, "C9"), Q_ARG(QString, "4")));
        }
    });
    uploadRow(0);

    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 2, 20000);
    QVERIFY(shownAgain);
    QCOMPARE(boxes().at(1), QStringLiteral("提示| 上传完成。"));
    const QList<UploadRecord> records = sim->uploads();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().examId, QStringLiteral("E1"));
    QCOMPARE(records.first().courseId, QStringLiteral("C1"));
    QCOMPARE(records.first().schoolId, QStringLiteral("S1"));
    QCOMPARE(records.first().pageNumber, QStringLiteral("2"));
    // The key's folders name the same exam, course and school as the record.
    QVERIFY(records.first().uploadFilePath.contains(QStringLiteral("/E1/C1/S1/")));
}

void TestUploadZip::storageStaysUpForOtherUploads()
{
    makeArchive("20240105/1/batch.ZIP", 1);
    render();
    {
        // As an automatic upload checking its object while the manual one ends.
        const StorageLease automaticCheck;
        uploadRow(0);
        QTRY_COMPARE(boxes().size(), 2);
        QCOMPARE(boxes().at(1), QStringLiteral("提示| 上传完成。"));
        QVERIFY(AlibabaCloud::OSS::IsSdkInitialized());
    }
    QVERIFY(!AlibabaCloud::OSS::IsSdkInitialized());
}

void TestUploadZip::archivesOfTheAutomaticUploadAreNotListed()
{
    // A batch of an automatic session: its sheets are the automatic upload's.
    writeFile("20240105/1/UPLOADRECORD/session.json",
              R"({"examId":"E1","courseId":"C1","schoolId":"S1"})");
    makeArchive("20240105/1/PACKPAIR/waiting.ZIP", 2);
    makeArchive("20240105/1/TRANSFERPACKPAIR/underway.ZIP", 2);
    makeArchive("20240105/1/UPPACKPAIR/uploaded.ZIP", 2);
    // A batch without a record, and archives outside pack folders, are offered.
    const QString batch = makeArchive("20240105/1/A" + course + "_批次1_单面.ZIP", 4);
    const QString legacy = makeArchive("20240104/3/PACKPAIR/legacy.ZIP", 2);
    render();
    QStringList listed;
    for (int row = 0; row < table()->rowCount(); ++row) {
        listed << table()->item(row, 5)->text();
    }
    // Sorted because only which archives are listed matters here, not their time order.
    listed.sort();
    QStringList expected{batch, legacy};
    expected.sort();
    QCOMPARE(listed, expected);
}

void TestUploadZip::sheetArchiveIsFiledAsDelivered_data()
{
    QTest::addColumn<QString>("archive");      // below the course folder
    QTest::addColumn<bool>("uploadedBefore");  // "UPPACKPAIR" holds one of its name already
    QTest::addColumn<bool>("recordRefused");   // the exam service refuses the record
    QTest::addColumn<QString>("filedAs");      // where it lies afterwards; empty: gone
    const QString sheet = QStringLiteral("QVLRN20240105000001.jpg.ZIP");
    const QString waiting = "20240105/1/PACKPAIR/" + sheet;
    const QString uploaded = "20240105/1/UPPACKPAIR/" + sheet;
    // A sheet from PACKPAIR or TRANSFERPACKPAIR moves to UPPACKPAIR. If a file of its name is
    // already there, it is removed instead and the earlier file is kept. A refused record leaves
    // it in place, and a batch archive is never moved.
    QTest::newRow("waiting") << waiting << false << false << uploaded;
    QTest::newRow("under way") << "20240105/1/TRANSFERPACKPAIR/" + sheet << false << false
                               << uploaded;
    QTest::newRow("one of its name uploaded before") << waiting << true << false << QString();
    QTest::newRow("record refused") << waiting << false << true << waiting;
    QTest::newRow("batch archive")
        << "20240105/1/batch.ZIP" << false << false << "20240105/1/batch.ZIP";
}

void TestUploadZip::sheetArchiveIsFiledAsDelivered()
{
    QFETCH(QString, archive);
    QFETCH(bool, uploadedBefore);
    QFETCH(bool, recordRefused);
    QFETCH(QString, filedAs);
    const QString name = QFileInfo(archive).fileName();
    const QString path = makeArchive(archive, 2);
    const QString earlier = coursePath("20240105/1/UPPACKPAIR/" + name);
    if (uploadedBefore) {
        writeFile("20240105/1/UPPACKPAIR/" + name, "the earlier one");
    }
    render();
    // Chosen by the hidden full path, because the file placed in UPPACKPAIR can be listed too and
    // the row order follows modification times.
    for (int row = 0; row < table()->rowCount(); ++row) {
        if (table()->item(row, 5)->text() == path) {
            radio(row)->click();
        }
    }
    if (recordRefused) {
        sim->setFault(savePath, CloudFault::refusal(QStringLiteral("ktr10003"), QString()));
    }
    watcher->answer(QMessageBox::Yes);
    button("btnUpload")->click();
    QTRY_COMPARE(boxes().size(), 2);

    // The sheet's record file is named after the archive, plus ".json".
    const QString sheetRecord = coursePath("20240105/1/UPLOADRECORD/" + name + ".json");
    if (filedAs.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        // The earlier file keeps its own length, so it was not overwritten.
        QCOMPARE(QFile(earlier).size(), qint64(QByteArrayLiteral("the earlier one").size()));
    } else {
        QVERIFY(QFile::exists(coursePath(filedAs)));
        // The original path still exists only when the expected location is that same path.
        QCOMPARE(QFile::exists(path), coursePath(filedAs) == path);
    }
    // A refused record, or an archive from outside a pack folder, leaves no sheet record.
    if (recordRefused || !archive.contains(QLatin1String("PACKPAIR/"))) {
        QVERIFY(!QFile::exists(sheetRecord));
        return;
    }
    QFile file(sheetRecord);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject marked = QJsonDocument::fromJson(file.readAll()).object();
    const QList<UploadRecord> records = sim->uploads();
    QCOMPARE(records.size(), 1);
    QCOMPARE(marked.value("archive").toString(), name);
    QCOMPARE(marked.value("remoteName").toString(), records.first().uploadFileName);
    QCOMPARE(marked.value("objectKey").toString(), records.first().uploadFilePath);
    // A manually delivered sheet is marked stored, reportSent and reported, with the remote name
    // and key of its one upload.
    for (const char *state : {"stored", "reportSent", "reported"}) {
        QVERIFY2(marked.value(QLatin1String(state)).toBool(), state);
    }
}

void TestUploadZip::closingAsksForFreshSchoolData()
{
    QSignalSpy refresh(dialog.get(), &UploadZip::refreshSchoolData);
    // The close button emits the refresh signal once and hides the dialog. close() on the shown
    // dialog emits it a second time.
    button("btnClose")->click();
    QCOMPARE(refresh.count(), 1);
    QVERIFY(!dialog->isVisible());
    dialog->show();
    QVERIFY(dialog->close());
    QCOMPARE(refresh.count(), 2);
}

// Each slot runs between init and cleanup, so every test gets a fresh harness, dialog and course
// folder.
QTEST_MAIN(TestUploadZip)
#include "tst_uploadzip.moc"
