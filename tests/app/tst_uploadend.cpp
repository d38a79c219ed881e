// Sheets that cannot go keep nobody in: while sheets of the session failed and wait for their
// next try, ending the session or the client asks instead of refusing, and what the user agrees
// to loses no sheet. Sheets that are simply under way still hold the end.

#include "appconstants.h"
#include "autouploader.h"
#include "batchfolder.h"
#include "globals.h"
#include "modalwatcher.h"
#include "sheetpacker.h"
#include "timednetworkaccessmanager.h"
#include "uploadroadtest.h"

#include <QDir>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

Q_DECLARE_METATYPE(CloudFault)

namespace {

const QString credentialsPath = QStringLiteral("/api/oss/getOssStsToken");
// Set in the child process that a test starts to see the client end.
const char childVariable[] = "SCAN_TEST_UPLOADEND_CHILD";

}  // namespace

class TestUploadEnd : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void endAsksWhileSheetsCannotGo_data();
    void endAsksWhileSheetsCannotGo();
    void closingEndsTheClientOnceAgreed();
    void endCountsFailedSheetsWhereverTheyLie();
    void backlogTellsFailedSheetsFromWaitingOnes_data();
    void backlogTellsFailedSheetsFromWaitingOnes();

private:
    // Starts a session whose two sheets wait in "PACKPAIR" while the credentials service fails
    // with `fault`, and waits until the client has told that failure.
    void startSessionWithoutCredentials(const CloudFault &fault);
    bool hasSeen(const QString &title, const QString &text) const;
};

void TestUploadEnd::startSessionWithoutCredentials(const CloudFault &fault)
{
    sim->setFault(credentialsPath, fault);
    startSession(4);
    const QString packPair = currentScanner->param.packPairDir;
    QTRY_COMPARE(files(packPair), sheetArchives(4));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(watcher->seen.cbegin(), watcher->seen.cend(),
                                         [](const ModalWatcher::Seen &box) {
                                             return box.title == AppConstants::titleError;
                                         }),
                             20000);
    watcher->seen.clear();
}

bool TestUploadEnd::hasSeen(const QString &title, const QString &text) const
{
    return std::any_of(watcher->seen.cbegin(), watcher->seen.cend(),
                       [&](const ModalWatcher::Seen &box) {
                           return box.title == title && box.text.contains(text);
                       });
}

void TestUploadEnd::endAsksWhileSheetsCannotGo_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::newRow("credentials refused") << CloudFault::httpStatus(503);
    QTest::newRow("credentials hung") << CloudFault::hang();
}

void TestUploadEnd::endAsksWhileSheetsCannotGo()
{
    QFETCH(CloudFault, fault);
    startSessionWithoutCredentials(fault);
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString batchDir = currentScanner->param.batchDir;
    const QString question = QStringLiteral("本批次还有 2 份答题卡未上传");

    // "否" keeps the session open, at "结束扫描" and at the close button alike.
    watcher->answer(QMessageBox::No);
    QVERIFY(!endSession());
    QVERIFY(hasSeen(AppConstants::titleTip, question + QStringLiteral("，其中有上传失败")));
    QVERIFY(hasSeen(AppConstants::titleTip, QStringLiteral("是否现在结束扫描？")));
    QVERIFY(!currentScanner->needInit());
    watcher->seen.clear();
    watcher->answer(QMessageBox::No);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked"));
    QVERIFY(hasSeen(AppConstants::titleTip, QStringLiteral("是否现在结束扫描并退出？")));
    QVERIFY(window->isVisible());
    QVERIFY(!currentScanner->needInit());

    // "是" ends it, as one with automatic upload: no batch archive, and the sheets go on once
    // the service is back.
    watcher->seen.clear();
    watcher->answer(QMessageBox::Yes);
    QVERIFY(endSession());
    QVERIFY(hasSeen(AppConstants::titleTip, question));
    QVERIFY(QDir(batchDir).entryList({QStringLiteral("*.ZIP")}, QDir::Files).isEmpty());
    QCOMPARE(files(batchDir + QStringLiteral("/PACKPAIR")), sheetArchives(4));
    sim->clearFaults();
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
}

void TestUploadEnd::closingEndsTheClientOnceAgreed()
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        startSessionWithoutCredentials(CloudFault::httpStatus(503));
        if (QTest::currentTestFailed()) {
            return;
        }
        watcher->whileOpen = [](const ModalWatcher::Seen &box) {
            std::printf("BOX %s\n", qPrintable(box.text.simplified()));
            std::fflush(stdout);
        };
        watcher->answer(QMessageBox::Yes);
        QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
        QFAIL("the client did not end");
    }

    // The client ends its process: a child of this one plays the scene.
    // Its temporary folders, which its end leaves behind, go with this one's.
    QTemporaryDir childTemp;
    QVERIFY(childTemp.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), childTemp.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("closingEndsTheClientOnceAgreed")});
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(output));
    QVERIFY2(output.contains(QStringLiteral("BOX 本批次还有 2 份答题卡未上传")) &&
                 output.contains(QStringLiteral("是否现在结束扫描并退出？")),
             qPrintable(output));

    // Its sheets wait, their session open in its record, for the next login.
    const QStringList batches = QDir(courseDayDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(batches, QStringList{QStringLiteral("1")});
    const QString batchDir = courseDayDir() + QStringLiteral("/1");
    QCOMPARE(files(batchDir + QStringLiteral("/PACKPAIR")), sheetArchives(4));
    QVERIFY(!readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"))
                 .value(QStringLiteral("closed"))
                 .toBool());
}

void TestUploadEnd::endCountsFailedSheetsWhereverTheyLie()
{
    // The storage goes away mid-session: each sheet fails after it has left "PACKPAIR".
    sim->setFault(QStringLiteral("/kpqvlx/*"), CloudFault::httpStatus(503));
    startSession(4);
    const QString batchDir = currentScanner->param.batchDir;
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")),
                              sheetArchives(4), 20000);
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    watcher->seen.clear();

    watcher->answer(QMessageBox::No);
    QVERIFY(!endSession());
    QVERIFY(hasSeen(AppConstants::titleTip,
                    QStringLiteral("本批次还有 2 份答题卡未上传，其中有上传失败")));
    QVERIFY(!currentScanner->needInit());

    watcher->answer(QMessageBox::Yes);
    QVERIFY(endSession());
    sim->clearFaults();
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
}

void TestUploadEnd::backlogTellsFailedSheetsFromWaitingOnes_data()
{
    QTest::addColumn<CloudFault>("credentialsFault");
    QTest::addColumn<QString>("reportFault");
    QTest::addColumn<int>("failed");
    // Until the credentials come, no sheet can go; but credentials that merely hold no token
    // are an answer, not a failure.
    QTest::newRow("credentials refused") << CloudFault::httpStatus(500) << QString() << 2;
    QTest::newRow("credentials without token")
        << CloudFault::wrongDataKind(QJsonObject{{"securityToken", QJsonValue::Null}}) << QString()
        << 0;
    // Every sheet was tried and refused, and waits in "TRANSFERPACKPAIR".
    QTest::newRow("reports refused") << CloudFault() << QStringLiteral("refused") << 2;
}

void TestUploadEnd::backlogTellsFailedSheetsFromWaitingOnes()
{
    QFETCH(CloudFault, credentialsFault);
    QFETCH(QString, reportFault);
    QFETCH(int, failed);
    const QString batchDir = writeBatch(1, 4, sessionJson(QStringLiteral("S1"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    for (int first : {1, 3}) {
        QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), first).isEmpty());
    }
    if (!reportFault.isEmpty()) {
        sim->setFault(QStringLiteral("/api/acUpload/receive"),
                      CloudFault::refusal(QStringLiteral("ktr10099"), QStringLiteral("暂停接收")));
    } else {
        sim->setFault(credentialsPath, credentialsFault);
    }
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    userId = QStringLiteral("U100");

    TimedNetworkAccessManager network;
    SheetPacker packer;
    AutoUploader uploader(network, packer);
    connect(&network, &QNetworkAccessManager::finished, &uploader, [&uploader](QNetworkReply *r) {
        if (!uploader.takeReply(r)) {
            r->deleteLater();
        }
    });
    QCOMPARE(uploader.resumeEarlierSessions(BatchFolder::scanRoot()).sessions, 1);
    QCOMPARE(uploader.backlog(batchDir).waiting, 2);
    QCOMPARE(uploader.backlog(batchDir).failed, 0);
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, &uploader, [&uploader] { uploader.tick(false); });
    ticks.start(50);

    if (!reportFault.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(sim->journal(QStringLiteral("/api/acUpload/receive")).size() >= 2,
                                 20000);
        QTRY_COMPARE(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")), sheetArchives(4));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(sim->journal(credentialsPath).size() >= 3, 20000);
    }
    QTRY_VERIFY(!uploader.isBusy());
    ticks.stop();
    QCOMPARE(uploader.backlog(batchDir).waiting, 2);
    QCOMPARE(uploader.backlog(batchDir).failed, failed);
    QVERIFY(sim->uploads().isEmpty());
}

QTEST_MAIN(TestUploadEnd)
#include "tst_uploadend.moc"
