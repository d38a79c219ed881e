// Sessions an earlier run left, found after the next login: wherever their road stopped, every
// answer sheet ends stored once and reported once, under the exam, course and school of the
// session it was scanned in, and the session is closed.

#include "appconstants.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

class TestEarlierSessions : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void earlierSessionsAreFinished_data();
    void earlierSessionsAreFinished();
};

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

QTEST_MAIN(TestEarlierSessions)
#include "tst_earliersessions.moc"
