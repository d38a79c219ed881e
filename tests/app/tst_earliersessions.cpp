// Sessions an earlier run left, found after the next login: wherever their road stopped, every
// answer sheet ends stored once and reported once, under the exam, course and school of the
// session it was scanned in, and the session is closed.

#include "appconstants.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"
#include "uploadzip.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

class TestEarlierSessions : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void earlierSessionsAreFinished_data();
    void earlierSessionsAreFinished();
    // A copy of the application folder, a restored backup, another batch of the same names.
    void reportLeftByAnEarlierRunIsAwaited();
    void sheetDeliveredSinceItsRecordIsNotSentAgain_data();
    void sheetDeliveredSinceItsRecordIsNotSentAgain();
    void sheetUploadedByHandIsNotUploadedAgain();
    void handUploadForAnotherSchoolLeavesTheRecordUsable();
    void sheetWhoseRecordCannotBeWrittenWaits();
    void copyOfABatchIsNotSentAgainOnceItsOriginalDelivered();

private:
    // Files the report `remoteName` of exam E1, course C1 and school S2 with the cloud, as a
    // client before would have; false when the cloud did not take it.
    bool reportToCloud(const QString &remoteName, const QString &objectKey);
    // Leaves the file at `path` cut off in the middle, unreadable.
    static bool cutOff(const QString &path);
    // Uploads `archive`, one of `offered` archives the manual upload lists for course 物理,
    // by hand for exam E1 and the school `schoolId`.
    void uploadByHand(const QString &archive, const QString &schoolId, int offered);
};

bool TestEarlierSessions::cutOff(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write("{\"examId\": \"E1\", ") > 0;
}

void TestEarlierSessions::uploadByHand(const QString &archive, const QString &schoolId, int offered)
{
    UploadZip manual;
    manual.show();
    const QString schoolName = schoolId == "S1" ? "第一中学" : "第二中学";
    QVERIFY(QMetaObject::invokeMethod(&manual, "renderZipList", Q_ARG(QString, "物理"),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, schoolId), Q_ARG(QString, schoolName),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    auto *table = manual.findChild<QTableWidget *>("tableWidgetZip");
    QCOMPARE(table->rowCount(), offered);
    int row = 0;
    while (row < table->rowCount() && table->item(row, 5)->text() != archive) {
        ++row;
    }
    QVERIFY(row < table->rowCount());
    qobject_cast<QRadioButton *>(table->cellWidget(row, 0))->click();
    watcher->answer(QMessageBox::Yes);
    manual.findChild<QPushButton *>("btnUpload")->click();
    QTRY_COMPARE_WITH_TIMEOUT(watcher->seen.last().text, QStringLiteral(" 上传完成。"), 20000);
}

bool TestEarlierSessions::reportToCloud(const QString &remoteName, const QString &objectKey)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/receive")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "bearer " + sim->mintToken("13800138000").toUtf8());
    const int before = sim->uploads().size();
    std::unique_ptr<QNetworkReply> reply(
        network.post(request, QJsonDocument(QJsonObject{{"examId", "E1"},
                                                        {"courseId", "C1"},
                                                        {"pageNumber", "2"},
                                                        {"schoolId", "S2"},
                                                        {"casAcStatusId", "cas-E1-C1-S2"},
                                                        {"uploadFileName", remoteName},
                                                        {"uploadFilePath", objectKey}})
                                  .toJson()));
    return QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) &&
           sim->uploads().size() == before + 1;
}

void TestEarlierSessions::earlierSessionsAreFinished_data()
{
    // How an earlier run left its batch: the files of its folders and its upload record.
    QTest::addColumn<int>("pages");              // page files 1..pages in the batch folder
    QTest::addColumn<QString>("archiveAt");      // the first sheet's archive: pack folder, or none
    QTest::addColumn<QJsonObject>("session");    // session.json; empty: no record at all
    QTest::addColumn<QJsonObject>("sheet");      // the first sheet's record; empty: none
    QTest::addColumn<bool>("alreadyStored");     // its object is in the storage already
    QTest::addColumn<bool>("alreadyReported");   // the exam service has its report already
    QTest::addColumn<bool>("promisedList");      // the service lists only what it promises
    QTest::addColumn<int>("notice");             // sheets the user is told about; 0: no box
    QTest::addColumn<QStringList>("delivered");  // archives ending in "UPPACKPAIR"
    QTest::addColumn<int>("puts");               // transfers expected

    const QString first = sheetArchives(2).first();
    const QJsonObject session = sessionJson(QStringLiteral("S2"));
    auto sheet = [&](bool stored, bool reportSent, bool reported) {
        return sheetJson(first, QStringLiteral("S2"), stored, reportSent, reported);
    };
    const QJsonObject none;
    const QString noArchive;

    QTest::newRow("waiting archive") << 2 << "PACKPAIR" << session << none << false << false
                                     << false << 1 << sheetArchives(2) << 1;
    QTest::newRow("transfer cut off")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(false, false, false) << false << false
        << false << 1 << sheetArchives(2) << 1;
    QTest::newRow("stored, not reported")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, false, false) << true << false << false
        << 1 << sheetArchives(2) << 0;
    QTest::newRow("report arrived, answer lost")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, false) << true << true << false
        << 1 << sheetArchives(2) << 0;
    // The look-up matches on what every list promises: the remote name.
    QTest::newRow("report arrived, answer lost, list of promised members")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, false) << true << true << true
        << 1 << sheetArchives(2) << 0;
    QTest::newRow("report sent, never arrived")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, false) << true << false << true
        << 1 << sheetArchives(2) << 0;
    QTest::newRow("reported, not moved")
        << 2 << "TRANSFERPACKPAIR" << session << sheet(true, true, true) << true << true << false
        << 1 << sheetArchives(2) << 0;
    // Put back by hand: it goes where the uploaded ones lie, without a second report.
    QTest::newRow("reported, archive back in the pack folder")
        << 2 << "PACKPAIR" << session << sheet(true, true, true) << true << true << false << 1
        << sheetArchives(2) << 0;
    QTest::newRow("complete sheets never packed")
        << 5 << "UPPACKPAIR" << session << sheet(true, true, true) << true << true << false << 1
        << sheetArchives(4) << 1;
    // Packed again under the key its record fixed.
    QTest::newRow("archive gone, pages there")
        << 2 << noArchive << session << sheet(false, false, false) << false << false << false << 1
        << sheetArchives(2) << 1;
    QTest::newRow("stored, archive gone") << 2 << noArchive << session << sheet(true, false, false)
                                          << true << false << false << 1 << sheetArchives(2) << 0;
    QTest::newRow("closed session")
        << 2 << "PACKPAIR" << sessionJson(QStringLiteral("S2"), QString(), 1, true) << none << false
        << false << false << 0 << QStringList() << 0;
    QTest::newRow("no record") << 2 << "PACKPAIR" << none << none << false << false << false << 0
                               << QStringList() << 0;
}

void TestEarlierSessions::earlierSessionsAreFinished()
{
    QFETCH(int, pages);
    QFETCH(QString, archiveAt);
    QFETCH(QJsonObject, session);
    QFETCH(QJsonObject, sheet);
    QFETCH(bool, alreadyStored);
    QFETCH(bool, alreadyReported);
    QFETCH(bool, promisedList);
    QFETCH(int, notice);
    QFETCH(QStringList, delivered);
    QFETCH(int, puts);

    const QString batchDir = writeBatch(1, pages, session);
    QVERIFY(!batchDir.isEmpty());
    const QString first = sheetArchives(2).first();
    if (!archiveAt.isEmpty()) {
        QVERIFY(!writeSheetArchive(batchDir, archiveAt, 1).isEmpty());
    }
    if (!sheet.isEmpty()) {
        QVERIFY(writeJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, first), sheet));
    }
    const QString key = sheet.value(QStringLiteral("objectKey")).toString();
    if (alreadyStored) {
        QVERIFY(sim->putObject(key, "the sheet's archive"));
    }
    sim->setPromisedUploadListOnly(promisedList);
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

void TestEarlierSessions::reportLeftByAnEarlierRunIsAwaited()
{
    // An earlier run (its record names no time) sent the report; the service records it only
    // after this run has looked for it, within the time it is given to (restored with the
    // harness).
    qputenv("SCAN_LATE_REPORT_WINDOW_MS", "20000");
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2")));
    QVERIFY(!batchDir.isEmpty());
    const QString archive = sheetArchives(2).first();
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("TRANSFERPACKPAIR"), 1).isEmpty());
    const QJsonObject sheet = sheetJson(archive, QStringLiteral("S2"), true, true, false);
    QVERIFY(writeJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive), sheet));
    const QString key = sheet.value("objectKey").toString();
    QVERIFY(sim->putObject(key, "the sheet's archive"));
    CloudFault late = CloudFault::delay(3000);
    late.times = 1;
    sim->setFault(QStringLiteral("/api/acUpload/receive"), late);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/receive")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "bearer " + sim->mintToken("13800138000").toUtf8());
    std::unique_ptr<QNetworkReply> earlier(network.post(
        request, QJsonDocument(QJsonObject{{"examId", "E1"},
                                           {"courseId", "C1"},
                                           {"pageNumber", "2"},
                                           {"schoolId", "S2"},
                                           {"casAcStatusId", "cas-E1-C1-S2"},
                                           {"uploadFileName", sheet.value("remoteName")},
                                           {"uploadFilePath", key}})
                     .toJson()));

    openWindow();
    logIn();
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), QStringList{archive},
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(earlier->isFinished(), 20000);
    QCOMPARE(sim->journal(QStringLiteral("/api/acUpload/receive")).size(), 1);
    verifyDeliveredOnce(batchDir, {archive}, QStringLiteral("S2"));
}

void TestEarlierSessions::sheetDeliveredSinceItsRecordIsNotSentAgain_data()
{
    // What the cloud holds of an upload named like the sheet's archive, made after the records
    // on disk were written: from the very archive (the folder was copied, or a backup restored,
    // before the sheet went up), or from batch 1, whose page count started at 1 as well.
    QTest::addColumn<bool>("recordNamesIt");    // the sheet's record fixed its remote name
    QTest::addColumn<bool>("sameArchive");      // the upload is of this very archive
    QTest::addColumn<bool>("promisedList");     // the service lists only what it promises
    QTest::addColumn<int>("unansweredChecks");  // the storage's failures to tell of an object

    QTest::newRow("copy, remote name in the record") << true << true << false << 0;
    QTest::newRow("copy, archive never named") << false << true << false << 0;
    QTest::newRow("copy, archive never named, list of promised members")
        << false << true << true << 0;
    // Until the storage tells, the sheet waits rather than going up again.
    QTest::newRow("copy, archive never named, storage failing at first")
        << false << true << false << 8;
    QTest::newRow("another batch's archive of the same name") << false << false << false << 0;
    QTest::newRow("another batch's archive of the same name, list of promised members")
        << false << false << true << 0;
}

void TestEarlierSessions::sheetDeliveredSinceItsRecordIsNotSentAgain()
{
    QFETCH(bool, recordNamesIt);
    QFETCH(bool, sameArchive);
    QFETCH(bool, promisedList);
    QFETCH(int, unansweredChecks);
    const QString archive = sheetArchives(2).first();

    // Batch 1, closed long since, delivered its own first sheet.
    const QString first = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100", 1, true));
    QVERIFY(!first.isEmpty());
    for (int page = 1; page <= 2; ++page) {
        QFile file(first + QLatin1Char('/') + pageName(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("batch 1, page " + QByteArray::number(page)) > 0);
    }
    const QString firstArchive = writeSheetArchive(first, QStringLiteral("UPPACKPAIR"), 1);
    QVERIFY(!firstArchive.isEmpty());
    // Batch 2 as its records left it: the sheet waits, never sent or sent only later.
    const QString batchDir = writeBatch(2, 2, sessionJson(QStringLiteral("S2"), "U100", 2));
    QVERIFY(!batchDir.isEmpty());
    const QString waiting = writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1);
    QVERIFY(!waiting.isEmpty());
    const QJsonObject sheet = sheetJson(archive, QStringLiteral("S2"), false, false, false);
    if (recordNamesIt) {
        QVERIFY(writeJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive), sheet));
    }
    auto deliver = [this](const QString &archivePath, const QString &remoteName) {
        QFile file(archivePath);
        const QString key =
            QStringLiteral("ktr/ac/zip/%1/%2/%3/E1/C1/S2/%4")
                .arg(remoteName.left(4), remoteName.mid(4, 2), remoteName.mid(6, 2), remoteName);
        return file.open(QIODevice::ReadOnly) && sim->putObject(key, file.readAll()) &&
               reportToCloud(remoteName, key);
    };
    QVERIFY(deliver(firstArchive, QStringLiteral("20240104080000000_") + archive));
    const QString remoteName = sheet.value("remoteName").toString();
    const QString key = sheet.value("objectKey").toString();
    if (sameArchive) {
        QVERIFY(deliver(waiting, remoteName));
    }
    sim->setPromisedUploadListOnly(promisedList);
    // The list comes a page at a time.
    sim->setUploadListPageLimit(1);
    if (unansweredChecks > 0) {
        CloudFault failing = CloudFault::httpStatus(503);
        failing.method = QStringLiteral("HEAD");
        failing.times = unansweredChecks;
        sim->setFault(QStringLiteral("/kpqvlx/*"), failing);
    }

    openWindow();
    logIn();
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), QStringList{archive},
                              20000);
    QTRY_VERIFY(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).isEmpty());
    const QJsonObject marked =
        readJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive));
    QVERIFY(marked.value("reported").toBool());

    // One object and one report of each batch's sheet, each of its own bytes: batch 2's went up
    // unless the cloud had them.
    QFile own(batchDir + QStringLiteral("/UPPACKPAIR/") + archive);
    QVERIFY(own.open(QIODevice::ReadOnly));
    const QByteArray ownBytes = own.readAll();
    QCOMPARE(requests(QStringLiteral("PUT")).size(), sameArchive ? 0 : 1);
    const QList<UploadRecord> reports = reportsOf(archive, QStringLiteral("S2"));
    QCOMPARE(reports.size(), 2);
    QCOMPARE(sim->objectKeys().size(), 2);
    QFile firstOwn(firstArchive);
    QVERIFY(firstOwn.open(QIODevice::ReadOnly));
    QCOMPARE(sim->objectContent(reports.first().uploadFilePath), firstOwn.readAll());
    QCOMPARE(sim->objectContent(reports.last().uploadFilePath), ownBytes);
    QCOMPARE(marked.value("remoteName").toString(), reports.last().uploadFileName);
    QCOMPARE(marked.value("objectKey").toString(), reports.last().uploadFilePath);
    if (sameArchive) {
        QCOMPARE(reports.last().uploadFilePath, key);
    }
}

void TestEarlierSessions::sheetUploadedByHandIsNotUploadedAgain()
{
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    const QString archive = sheetArchives(2).first();
    const QString waiting = writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1);
    QVERIFY(!waiting.isEmpty());
    // The session's record cannot be read at this login: its batch is offered to the manual
    // upload, which the user takes.
    const QString session = batchDir + QStringLiteral("/UPLOADRECORD/session.json");
    const QJsonObject readable = readJson(session);
    QVERIFY(cutOff(session));
    openWindow();
    logIn();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);

    uploadByHand(waiting, QStringLiteral("S2"), 1);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->uploads().size(), 1);
    // Filed where the automatic upload files what it delivered.
    QCOMPARE(files(batchDir + QStringLiteral("/UPPACKPAIR")), QStringList{archive});
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());

    // Readable at a later login, the session has nothing left to send.
    QVERIFY(writeJson(session, readable));
    logIn();
    QTRY_VERIFY_WITH_TIMEOUT(readJson(session).value(QStringLiteral("closed")).toBool(), 20000);
    QCOMPARE(requests(QStringLiteral("PUT")).size(), 1);
    QVERIFY(sim->journal(QStringLiteral("/api/acUpload/receive")).isEmpty());
    const QList<UploadRecord> uploads = sim->uploads();
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(sim->objectKeys(), QStringList{uploads.first().uploadFilePath});
    const QJsonObject sheet =
        readJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive));
    QVERIFY(sheet.value("reported").toBool());
    QCOMPARE(sheet.value("objectKey").toString(), uploads.first().uploadFilePath);
    QCOMPARE(files(batchDir + QStringLiteral("/UPPACKPAIR")), QStringList{archive});
}

void TestEarlierSessions::handUploadForAnotherSchoolLeavesTheRecordUsable()
{
    // A session of 第二中学 with two sheets waiting; its record cannot be read at this login.
    const QString batchDir = writeBatch(1, 4, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    const QStringList archives = sheetArchives(4);
    for (int first : {1, 3}) {
        QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), first).isEmpty());
    }
    const QString session = batchDir + QStringLiteral("/UPLOADRECORD/session.json");
    const QJsonObject readable = readJson(session);
    QVERIFY(cutOff(session));
    openWindow();
    logIn();

    // The user uploads its first sheet by hand, for 第一中学.
    uploadByHand(batchDir + QStringLiteral("/PACKPAIR/") + archives.first(), QStringLiteral("S1"),
                 2);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->uploads().size(), 1);

    // Readable again, the session delivers its other sheet for its own school, and only that.
    QVERIFY(writeJson(session, readable));
    watcher->seen.clear();
    logIn();
    QTRY_VERIFY_WITH_TIMEOUT(readJson(session).value(QStringLiteral("closed")).toBool(), 20000);
    for (const ModalWatcher::Seen &box : qAsConst(watcher->seen)) {
        QVERIFY2(box.title != AppConstants::titleError, qPrintable(box.text));
    }
    QCOMPARE(reportsOf(archives.first()).size(), 1);
    QCOMPARE(reportsOf(archives.first(), QStringLiteral("S1")).size(), 1);
    QCOMPARE(reportsOf(archives.last(), QStringLiteral("S2")).size(), 1);
    QCOMPARE(sim->uploads().size(), 2);
    QCOMPARE(files(batchDir + QStringLiteral("/UPPACKPAIR")), archives);
}

void TestEarlierSessions::sheetWhoseRecordCannotBeWrittenWaits()
{
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1).isEmpty());
    const QString archive = sheetArchives(2).first();
    // Something that is no file stands where the sheet's record goes.
    const QString obstacle = QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive);
    QVERIFY(QDir().mkpath(obstacle));

    openWindow();
    logIn();
    const QString told =
        QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。").arg(archive);
    // Told in the user's words, without the file or the system's reason; nothing goes out
    // before its key is on record.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(watcher->seen.cbegin(), watcher->seen.cend(),
                    [&told](const ModalWatcher::Seen &box) { return box.text == told; }),
        20000);
    QVERIFY(requests(QStringLiteral("PUT")).isEmpty());

    QVERIFY(QDir(obstacle).removeRecursively());
    verifyDeliveredOnce(batchDir, {archive}, QStringLiteral("S2"));
}

void TestEarlierSessions::copyOfABatchIsNotSentAgainOnceItsOriginalDelivered()
{
    // Batch 1 as a crash left it, its pages scanned two days ago: its sheet was never packed.
    const QString original = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100", 1));
    QVERIFY(!original.isEmpty());
    const QString archive = sheetArchives(2).first();
    auto setPageTimes = [](const QString &batchDir, const QDateTime &time) {
        for (int page = 1; page <= 2; ++page) {
            QFile file(batchDir + QLatin1Char('/') + pageName(page));
            if (!file.open(QIODevice::ReadWrite) ||
                !file.setFileTime(time, QFileDevice::FileModificationTime)) {
                return false;
            }
        }
        return true;
    };
    QVERIFY(setPageTimes(original, QDateTime::currentDateTime().addDays(-2)));
    // Copied meanwhile by a copy that keeps no file times: its pages' are of today.
    QTemporaryDir elsewhere;
    auto copy = [](const QString &from, const QString &to) {
        QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString source = files.next();
            const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
                return false;
            }
        }
        return true;
    };
    const QString stick = elsewhere.filePath(QStringLiteral("1"));
    QVERIFY(copy(original, stick));
    QVERIFY(setPageTimes(stick, QDateTime::currentDateTime()));

    // The original delivers its sheet, and goes.
    openWindow();
    logIn();
    verifyDeliveredOnce(original, {archive}, QStringLiteral("S2"));
    QTRY_VERIFY(readJson(original + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());
    window.reset();
    QVERIFY(QDir(original).removeRecursively());
    const QList<UploadRecord> delivered = reportsOf(archive, QStringLiteral("S2"));
    QCOMPARE(delivered.size(), 1);

    // The copy comes back as batch 2, where its record, made for batch 1, counts it as moved.
    const QString moved = courseDayDir() + QStringLiteral("/2");
    QVERIFY(copy(stick, moved));
    QVERIFY(setPageTimes(moved, QDateTime::currentDateTime()));
    openWindow();
    logIn();
    QTRY_COMPARE_WITH_TIMEOUT(files(moved + QStringLiteral("/UPPACKPAIR")), QStringList{archive},
                              20000);
    QTRY_VERIFY(readJson(moved + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());

    // Packed again, the sheet's archive is not the delivered one byte for byte; it is the same
    // sheet all the same, delivered once.
    QFile again(moved + QStringLiteral("/UPPACKPAIR/") + archive);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QVERIFY(again.readAll() != sim->objectContent(delivered.first().uploadFilePath));
    QCOMPARE(requests(QStringLiteral("PUT")).size(), 1);
    QCOMPARE(sim->objectKeys(), QStringList{delivered.first().uploadFilePath});
    QCOMPARE(reportsOf(archive).size(), 1);
    const QJsonObject sheet =
        readJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(moved, archive));
    QVERIFY(sheet.value("reported").toBool());
    QCOMPARE(sheet.value("objectKey").toString(), delivered.first().uploadFilePath);
}

QTEST_MAIN(TestEarlierSessions)
#include "tst_earliersessions.moc"
