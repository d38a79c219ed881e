// Whose sheets the automatic upload takes up after a restart: only sessions it can read and
// whose keys are their own, each from the folder it was scanned into or moved to, for the
// account and the exam service it was scanned for (however its address is spelt), and each by
// one uploader only, while that one lives. What it leaves is told, naming the batch as the
// user knows it, and offered for the manual upload. And whom a new session is for: the user
// the current login has named, never the one of a login before it.

#include "appconstants.h"
#include "autouploader.h"
#include "globals.h"
#include "login.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "timednetworkaccessmanager.h"
#include "uploadroadtest.h"
#include "uploadzip.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QNetworkReply>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(CloudFault)

namespace {

// Copies a folder and everything in it.
bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target)) {
            return false;
        }
    }
    return true;
}

QString lockPath(const QString &batchDir)
{
    return batchDir + QStringLiteral("/UPLOADRECORD/session.lock");
}

bool writeLock(const QString &batchDir, const QByteArray &content)
{
    QFile lock(lockPath(batchDir));
    return lock.open(QIODevice::WriteOnly) && lock.write(content) == content.size();
}

// A lock goes stale this long after its holder last refreshed it.
constexpr int lockStaleMs = 2000;

}  // namespace

class TestUploadOwners : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow({{"SCAN_SESSION_LOCK_STALE_MS", QByteArray::number(lockStaleMs)}}); }
    void cleanup() { tearDownWindow(); }

    void unusableRecordIsLeftToTheManualUpload_data();
    void unusableRecordIsLeftToTheManualUpload();
    void copiedBatchIsNotUploadedAgain();
    void movedBatchIsTakenUpWhereItLies_data();
    void movedBatchIsTakenUpWhereItLies();
    void closedSessionIsNotReadFurther();
    void staleLockIsTakenOver_data();
    void staleLockIsTakenOver();
    void refreshedLockOfAnotherComputerIsNotTaken();
    void lockFreedWhileRunningIsTakenOnALaterTick();
    void heldLockIsKeptFresh();
    void sameServiceSpeltAnotherWay_data();
    void sameServiceSpeltAnotherWay();
    void anotherServicesSheetsAreToldAsSuch();
    void anotherAccountsSessionWaitsForIt();
    void sheetUnderWayAtAnotherLoginWaitsForItsAccount();
    void noSheetGoesOutBeforeALoginHasNamedItsUser();
    void sessionIsForTheUserItsLoginNamed_data();
    void sessionIsForTheUserItsLoginNamed();
    void secondUploaderLeavesTheSession();

private:
    // A session of one sheet for `schoolId` that an earlier run of U100 left in batch `batch`,
    // waiting.
    QString writeWaitingBatch(int batch, const QString &schoolId = QStringLiteral("S1"));
    // The sheet of pages 1 and 2 of `batchDir` is delivered once for 第一中学, and every report
    // went out with one of `tokens`.
    void verifyDeliveredWith(const QString &batchDir, const QStringList &tokens);
    // Logs in as `userName` through the login dialog; returns once the login is accepted.
    void submitLogin(const QString &userName);
    void chooseSingleSided();
};

void TestUploadOwners::submitLogin(const QString &userName)
{
    const QString before = accessToken;
    Login *login = window->loginDialog();
    login->findChild<QLineEdit *>("lineEditUserName")->setText(userName);
    login->findChild<QLineEdit *>("lineEditPassword")->setText(QStringLiteral("demo2024"));
    login->findChild<QPushButton *>("btnSubmit")->click();
    QTRY_VERIFY_WITH_TIMEOUT(accessToken != before, 10000);
}

void TestUploadOwners::chooseSingleSided()
{
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            action->trigger();
        }
    }
}

QString TestUploadOwners::writeWaitingBatch(int batch, const QString &schoolId)
{
    const QString batchDir = writeBatch(batch, 2, sessionJson(schoolId, "U100", batch));
    return writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1).isEmpty() ? QString()
                                                                                : batchDir;
}

void TestUploadOwners::verifyDeliveredWith(const QString &batchDir, const QStringList &tokens)
{
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    for (const JournalEntry &report : sim->journal(QStringLiteral("/api/acUpload/receive"))) {
        QVERIFY2(tokens.contains(QString::fromUtf8(report.header("authorization").mid(7))),
                 report.header("authorization").constData());
    }
}

void TestUploadOwners::unusableRecordIsLeftToTheManualUpload_data()
{
    QTest::addColumn<QByteArray>("sheetRecord");
    const QString archive = sheetArchives(2).first();
    QTest::newRow("sheet record cut off") << QByteArray(R"({"archive":")") + archive.toUtf8();
    // The key names school S1, the session S2: its transfer would overwrite S1's object.
    QTest::newRow("key of another school")
        << QJsonDocument(sheetJson(archive, QStringLiteral("S1"), false, false, false)).toJson();
}

void TestUploadOwners::unusableRecordIsLeftToTheManualUpload()
{
    QFETCH(QByteArray, sheetRecord);
    const QString archive = sheetArchives(2).first();
    const QString damaged = writeBatch(1, 2, sessionJson(QStringLiteral("S2")));
    QVERIFY(!writeSheetArchive(damaged, QStringLiteral("TRANSFERPACKPAIR"), 1).isEmpty());
    QFile record(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(damaged, archive));
    QVERIFY(record.open(QIODevice::WriteOnly) && record.write(sheetRecord) > 0);
    record.close();
    const QString otherSchoolsKey =
        sheetJson(archive, QStringLiteral("S1"), false, false, false).value("objectKey").toString();
    QVERIFY(sim->putObject(otherSchoolsKey, "第一中学的答题卡"));
    const QString waiting = writeWaitingBatch(2, QStringLiteral("S2"));
    QVERIFY(!waiting.isEmpty());

    openWindow();
    logIn();
    // Told at once which batch it is, as the user knows it.
    QCOMPARE(watcher->seen.size(), 2);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("以下批次的上传记录无法使用，其答题卡不会自动上传，"
                            "可手动上传该批次的压缩包：\n物理/%1/1")
                 .arg(today()));
    QCOMPARE(watcher->seen.last().text,
             QStringLiteral("上次未上传完成的答题卡共 1 份，正在继续上传。"));

    // The other session goes up; nothing of this one.
    verifyDeliveredOnce(waiting, sheetArchives(2), QStringLiteral("S2"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->objectKeys().size(), 2);
    QCOMPARE(sim->objectContent(otherSchoolsKey), QByteArray("第一中学的答题卡"));
    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(files(damaged + QStringLiteral("/TRANSFERPACKPAIR")), sheetArchives(2));
    QVERIFY(
        !readJson(damaged + QStringLiteral("/UPLOADRECORD/session.json")).value("closed").toBool());

    // Its archive is offered for the manual upload, the other session's is not.
    UploadZip manual;
    QVERIFY(QMetaObject::invokeMethod(&manual, "renderZipList", Q_ARG(QString, "物理"),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S2"), Q_ARG(QString, "第二中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    auto *listed = manual.findChild<QTableWidget *>(QStringLiteral("tableWidgetZip"));
    QCOMPARE(listed->rowCount(), 1);
    QCOMPARE(listed->item(0, 5)->text(),
             QStringLiteral("%1/TRANSFERPACKPAIR/%2").arg(damaged, archive));

    // A later login does not tell it again.
    watcher->seen.clear();
    logIn();
    QVERIFY(watcher->seen.isEmpty());
}

void TestUploadOwners::copiedBatchIsNotUploadedAgain()
{
    const QString original = writeBatch(1, 4, sessionJson(QStringLiteral("S2"), "U100", 1));
    QVERIFY(!writeSheetArchive(original, QStringLiteral("PACKPAIR"), 1).isEmpty());
    QVERIFY(!writeSheetArchive(original, QStringLiteral("PACKPAIR"), 3).isEmpty());
    const QString copy = courseDayDir() + QStringLiteral("/1 - 副本");
    QVERIFY(copyFolder(original, copy));

    openWindow();
    logIn();
    // The copy is told, named as the user knows it.
    QCOMPARE(watcher->seen.size(), 2);
    QCOMPARE(
        watcher->seen.first().text,
        QStringLiteral("以下批次是另一批次的副本，其答题卡可能已随原批次上传，因此不会自动上传；"
                       "如确需上传，可手动上传：\n物理/%1/1 - 副本（原批次：物理/%1/1）")
            .arg(today()));
    QCOMPARE(watcher->seen.last().text,
             QStringLiteral("上次未上传完成的答题卡共 2 份，正在继续上传。"));
    verifyDeliveredOnce(original, sheetArchives(4), QStringLiteral("S2"));
    QTRY_VERIFY(
        readJson(original + QStringLiteral("/UPLOADRECORD/session.json")).value("closed").toBool());
    QCOMPARE(sim->objectKeys().size(), 2);
    QCOMPARE(sim->uploads().size(), 2);
    QCOMPARE(files(copy + QStringLiteral("/PACKPAIR")), sheetArchives(4));

    // Its archives are offered for the manual upload, the delivered ones of the original not.
    UploadZip manual;
    QVERIFY(QMetaObject::invokeMethod(&manual, "renderZipList", Q_ARG(QString, "物理"),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S2"), Q_ARG(QString, "第二中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    auto *listed = manual.findChild<QTableWidget *>(QStringLiteral("tableWidgetZip"));
    QStringList offered;
    for (int row = 0; row < listed->rowCount(); ++row) {
        offered << listed->item(row, 5)->text();
    }
    offered.sort();
    QCOMPARE(offered, (QStringList{copy + QStringLiteral("/PACKPAIR/") + sheetArchives(4).at(0),
                                   copy + QStringLiteral("/PACKPAIR/") + sheetArchives(4).at(1)}));

    // Told once.
    watcher->seen.clear();
    logIn();
    QVERIFY(watcher->seen.isEmpty());
}

void TestUploadOwners::movedBatchIsTakenUpWhereItLies_data()
{
    // The session of batch 1, whose folder was renamed to 7 after the client went down.
    // What took the old name since: nothing, a later session with automatic upload, or one
    // without it, which writes no record.
    QTest::addColumn<QString>("oldName");
    QTest::newRow("old folder gone") << QString();
    QTest::newRow("old name taken by a later session") << QStringLiteral("recorded");
    QTest::newRow("old name taken by a scan without upload") << QStringLiteral("unrecorded");
}

void TestUploadOwners::movedBatchIsTakenUpWhereItLies()
{
    QFETCH(QString, oldName);
    QJsonObject session = sessionJson(QStringLiteral("S2"), "U100", 1);
    if (oldName == QStringLiteral("recorded")) {
        // Sessions are told apart by their ids, which records of earlier versions lack.
        session.insert("session", "session-a");
        QJsonObject later = sessionJson(QStringLiteral("S1"), "U100", 1, true);
        later.insert("session", "session-b");
        QVERIFY(!writeBatch(1, 2, later).isEmpty());
    } else if (oldName == QStringLiteral("unrecorded")) {
        // A folder that holds no record of the session is not its original.
        QVERIFY(!writeBatch(1, 2, QJsonObject()).isEmpty());
    }
    const QString moved = writeBatch(7, 4, session);
    QVERIFY(!writeSheetArchive(moved, QStringLiteral("PACKPAIR"), 1).isEmpty());

    openWindow();
    logIn();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("上次未上传完成的答题卡共 2 份，正在继续上传。"));
    verifyDeliveredOnce(moved, sheetArchives(4), QStringLiteral("S2"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->uploads().size(), 2);
    QTRY_VERIFY(
        readJson(moved + QStringLiteral("/UPLOADRECORD/session.json")).value("closed").toBool());
    // From now on its record names the folder it lies in.
    QCOMPARE(readJson(moved + QStringLiteral("/UPLOADRECORD/session.json")).value("batch"),
             QJsonValue(QStringLiteral("物理/%1/7").arg(today())));
}

void TestUploadOwners::closedSessionIsNotReadFurther()
{
    // A closed session is history: a sheet record of it that cannot be read any more does not
    // make it a batch to tell, nor its delivered archives ones to offer.
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100", 1, true));
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("UPPACKPAIR"), 1).isEmpty());
    QFile sheet(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, sheetArchives(2).first()));
    QVERIFY(sheet.open(QIODevice::WriteOnly) && sheet.write("{\"archive\":\"QVLRN") > 0);
    sheet.close();

    openWindow();
    logIn();
    QVERIFY(watcher->seen.isEmpty());
    UploadZip manual;
    QVERIFY(QMetaObject::invokeMethod(&manual, "renderZipList", Q_ARG(QString, "物理"),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S2"), Q_ARG(QString, "第二中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    QCOMPARE(manual.findChild<QTableWidget *>(QStringLiteral("tableWidgetZip"))->rowCount(), 0);
}

void TestUploadOwners::staleLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("another computer's") << QByteArray("4242\nScan\nanother-pc\n");
    QTest::newRow("empty, after a power cut") << QByteArray();
}

void TestUploadOwners::staleLockIsTakenOver()
{
    QFETCH(QByteArray, lock);
    const QString batchDir = writeWaitingBatch(1);
    QVERIFY(!batchDir.isEmpty());
    QVERIFY(writeLock(batchDir, lock));

    openWindow();
    logIn();
    // Its holder may live until the lock has gone stale; then the session goes on.
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    QCOMPARE(sim->uploads().size(), 1);
}

void TestUploadOwners::refreshedLockOfAnotherComputerIsNotTaken()
{
    const QString batchDir = writeWaitingBatch(1);
    QVERIFY(!batchDir.isEmpty());
    QVERIFY(writeLock(batchDir, "4242\nScan\nanother-pc\n"));
    // The other computer's client lives and refreshes its lock.
    int refreshes = 0;
    QTimer refresh;
    connect(&refresh, &QTimer::timeout, [&] {
        QFile lock(lockPath(batchDir));
        if (lock.open(QIODevice::ReadWrite) &&
            lock.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime)) {
            ++refreshes;
        }
    });
    refresh.start(100);

    openWindow();
    logIn();
    // Twice as long as the lock would take to go stale without its holder.
    QTRY_VERIFY_WITH_TIMEOUT(refreshes >= 2 * lockStaleMs / 100, 60000);
    QVERIFY(requests(QStringLiteral("PUT")).isEmpty());
    QCOMPARE(files(batchDir + QStringLiteral("/PACKPAIR")), sheetArchives(2));

    // Once it has gone, the session goes on here.
    refresh.stop();
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    QCOMPARE(sim->uploads().size(), 1);
}

void TestUploadOwners::lockFreedWhileRunningIsTakenOnALaterTick()
{
    const QString batchDir = writeWaitingBatch(1);
    QVERIFY(!batchDir.isEmpty());
    // Another client on this computer holds the session, and never refreshes its lock.
    QLockFile otherClient(lockPath(batchDir));
    QVERIFY(otherClient.tryLock(0));

    openWindow();
    logIn();
    QVERIFY(watcher->seen.isEmpty());
    QVERIFY(requests(QStringLiteral("PUT")).isEmpty());

    // It ends; without another login, the session goes on here.
    otherClient.unlock();
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    QCOMPARE(sim->uploads().size(), 1);
}

void TestUploadOwners::heldLockIsKeptFresh()
{
    // The session's sheet keeps failing, so the session stays under way.
    CloudFault storageDown = CloudFault::httpStatus(503);
    storageDown.method = QStringLiteral("PUT");
    sim->setFault(QStringLiteral("/%1/*").arg(sim->ossBucket()), storageDown);
    startSession(2);
    const QString lock = lockPath(currentScanner->param.batchDir);
    const QDateTime taken = QFileInfo(lock).lastModified();
    QVERIFY(taken.isValid());
    // Another computer must find it fresh whenever it looks.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(lock).lastModified() > taken.addMSecs(lockStaleMs), 60000);
}

void TestUploadOwners::sameServiceSpeltAnotherWay_data()
{
    // How the session's record spells the exam service the client is configured with now.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("trailing slash") << "/api"
                                    << "/api/";
    QTest::newRow("scheme changed by a patch") << "http://"
                                               << "https://";
    QTest::newRow("capitals") << "http://"
                              << "HTTP://";
}

void TestUploadOwners::sameServiceSpeltAnotherWay()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QJsonObject session = sessionJson(QStringLiteral("S2"), "U100", 1);
    session.insert("host", sim->examServiceUrl().replace(from, to));
    const QString batchDir = writeBatch(1, 2, session);
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1).isEmpty());

    openWindow();
    logIn();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("上次未上传完成的答题卡共 1 份，正在继续上传。"));
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S2"));
    QCOMPARE(sim->uploads().size(), 1);
}

void TestUploadOwners::anotherServicesSheetsAreToldAsSuch()
{
    QJsonObject session = sessionJson(QStringLiteral("S2"), "U100", 1);
    session.insert("host", "http://exam.another-school.cn/api");
    const QString batchDir = writeBatch(1, 2, session);
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1).isEmpty());

    openWindow();
    logIn();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("另有 1 份答题卡属于其他考试服务，不会上传到当前的考试服务；"
                            "连接回该考试服务并登录后将继续上传。"));
    QVERIFY(requests(QStringLiteral("PUT")).isEmpty());
    QCOMPARE(files(batchDir + QStringLiteral("/PACKPAIR")), sheetArchives(2));
}

void TestUploadOwners::anotherAccountsSessionWaitsForIt()
{
    // A session scanned for U200 before the client went down, and one of U100.
    const QString theirs = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U200", 1));
    QVERIFY(!writeSheetArchive(theirs, QStringLiteral("PACKPAIR"), 1).isEmpty());
    const QString ours = writeWaitingBatch(2);
    QVERIFY(!ours.isEmpty());

    openWindow();
    logIn();
    const QString ourToken = accessToken;
    QCOMPARE(watcher->seen.size(), 2);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("另有 1 份答题卡属于其他账号，将在该账号登录后继续上传。"));
    verifyDeliveredOnce(ours, sheetArchives(2), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(files(theirs + QStringLiteral("/PACKPAIR")), sheetArchives(2));

    // Once U200 logs in, it goes up with U200's login.
    logIn(QStringLiteral("13900139000"), QStringLiteral("U200"));
    const QString theirToken = accessToken;
    verifyDeliveredOnce(theirs, sheetArchives(2), QStringLiteral("S2"));
    for (const JournalEntry &report : sim->journal(QStringLiteral("/api/acUpload/receive"))) {
        const bool theirReport =
            QJsonDocument::fromJson(report.body).object().value("schoolId") == QLatin1String("S2");
        QCOMPARE(report.header("authorization"),
                 "bearer " + (theirReport ? theirToken : ourToken).toUtf8());
    }
}

void TestUploadOwners::sheetUnderWayAtAnotherLoginWaitsForItsAccount()
{
    CloudFault slowTransfer = CloudFault::delay(800);
    slowTransfer.method = QStringLiteral("PUT");
    slowTransfer.times = 1;
    sim->setFault(QStringLiteral("/%1/*").arg(sim->ossBucket()), slowTransfer);
    startSession(2);
    QStringList ourTokens{accessToken};
    const QString batchDir = currentScanner->param.batchDir;
    const QString record =
        QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, sheetArchives(2).first());
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).size(), 1,
                              10000);

    // U200 logs in while U100's sheet transfers; the sheet's report waits for U100.
    logIn(QStringLiteral("13900139000"), QStringLiteral("U200"));
    QTRY_VERIFY_WITH_TIMEOUT(readJson(record).value("stored").toBool(), 10000);
    logIn();
    ourTokens << accessToken;
    verifyDeliveredWith(batchDir, ourTokens);
}

void TestUploadOwners::noSheetGoesOutBeforeALoginHasNamedItsUser()
{
    // U100's sheet fails for now and waits for its next attempt.
    const QString objects = QStringLiteral("/%1/*").arg(sim->ossBucket());
    CloudFault storageDown = CloudFault::httpStatus(503);
    storageDown.method = QStringLiteral("PUT");
    sim->setFault(objects, storageDown);
    startSession(2);
    QStringList ourTokens{accessToken};
    const QString batchDir = currentScanner->param.batchDir;
    QTRY_VERIFY_WITH_TIMEOUT(!requests(QStringLiteral("PUT"), 503).isEmpty(), 10000);

    // U200 logs in; until the service has said who the login is, the client knows only its
    // token. The sheet's next attempts fall in that time, which stays within the client's
    // wait for an answer.
    sim->setFault(QStringLiteral("/api/usr/info/getSummary"), CloudFault::delay(800));
    sim->clearFault(objects);
    Login *login = window->loginDialog();
    login->findChild<QLineEdit *>("lineEditUserName")->setText(QStringLiteral("13900139000"));
    login->findChild<QLineEdit *>("lineEditPassword")->setText(QStringLiteral("demo2024"));
    login->findChild<QPushButton *>("btnSubmit")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!ourTokens.contains(accessToken), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(userId, QStringLiteral("U200"), 10000);

    logIn();
    ourTokens << accessToken;
    verifyDeliveredWith(batchDir, ourTokens);
}

void TestUploadOwners::sessionIsForTheUserItsLoginNamed_data()
{
    QTest::addColumn<CloudFault>("summaryFault");  // on U200's summary
    QTest::addColumn<QString>("laterLogin");       // before that summary comes; empty: none
    QTest::addColumn<QString>("sessionUser");
    CloudFault failed = CloudFault::httpStatus(500, "用户服务暂不可用");
    failed.times = 1;
    QTest::newRow("summary failed") << failed << QString() << QStringLiteral("U200");
    CloudFault late = CloudFault::delay(4000);
    late.times = 1;
    QTest::newRow("summary late, after a later login")
        << late << QStringLiteral("13800138000") << QStringLiteral("U100");
}

void TestUploadOwners::sessionIsForTheUserItsLoginNamed()
{
    QFETCH(CloudFault, summaryFault);
    QFETCH(QString, laterLogin);
    QFETCH(QString, sessionUser);
    // A late summary must come late, not be given up on.
    tearDownWindow();
    setUpWindow({{"SCAN_CONNECT_TIMEOUT_MS", "30000"}, {"SCAN_REQUEST_TIMEOUT_MS", "30000"}});
    const QString summaryPath = QStringLiteral("/api/usr/info/getSummary");
    harness->installScanner(2);
    openWindow();
    auto *loginNetwork = window->loginDialog()->findChild<TimedNetworkAccessManager *>();
    ReplyLog summaries(loginNetwork);
    QList<QNetworkReply::NetworkError> summaryErrors;
    connect(loginNetwork, &QNetworkAccessManager::finished, &summaries,
            [&summaryErrors, summaryPath](QNetworkReply *reply) {
                if (reply->url().path() == summaryPath) {
                    summaryErrors << reply->error();
                }
            });
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_VERIFY(exams->count() >= 2);
    exams->setCurrentIndex(1);
    emit exams->activated(1);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
    child<QCheckBox>("checkBoxUpload")->click();
    QVERIFY(child<QCheckBox>("checkBoxUpload")->isChecked());

    // U200 logs in; its summary fails, or comes after a later login.
    sim->setFault(summaryPath, summaryFault);
    submitLogin(QStringLiteral("13900139000"));
    if (!laterLogin.isEmpty()) {
        submitLogin(laterLogin);
    }
    QVERIFY(summaries.waitForHandled(summaryPath, laterLogin.isEmpty() ? 1 : 2));
    // The late one came, last.
    QCOMPARE(summaryErrors.last() == QNetworkReply::NoError, !laterLogin.isEmpty());

    if (laterLogin.isEmpty()) {
        // The user is told that the login is not complete, and nothing opens.
        watcher->seen.clear();
        chooseSingleSided();
        QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
        QCOMPARE(watcher->seen.size(), 1);
        QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
        QVERIFY2(watcher->seen.first().text.startsWith(QStringLiteral("当前登录尚未完成")),
                 qPrintable(watcher->seen.first().text));
        QVERIFY(!QFileInfo::exists(courseDayDir()));
        // Logging in again completes it.
        submitLogin(QStringLiteral("13900139000"));
        QTRY_COMPARE_WITH_TIMEOUT(userId, QStringLiteral("U200"), 10000);
    }

    // The session, its record and its report are the named user's, sent with their login.
    watcher->answer(QMessageBox::Yes);
    chooseSingleSided();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    const QString batchDir = currentScanner->param.batchDir;
    QCOMPARE(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json")).value("user"),
             sessionUser);
    verifyDeliveredWith(batchDir, {accessToken});
    QCOMPARE(sim->uploads().size(), 1);
}

void TestUploadOwners::secondUploaderLeavesTheSession()
{
    const QString batchDir = writeBatch(1, 8, sessionJson(QStringLiteral("S2")));
    QVERIFY(!batchDir.isEmpty());
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    userId = QStringLiteral("U100");

    // Two uploaders of one application directory, as two clients of two accounts on one PC.
    TimedNetworkAccessManager firstNetwork;
    TimedNetworkAccessManager secondNetwork;
    SheetPacker packer;
    AutoUploader first(firstNetwork, packer);
    AutoUploader second(secondNetwork, packer);
    for (auto pair :
         {std::make_pair(&firstNetwork, &first), std::make_pair(&secondNetwork, &second)}) {
        AutoUploader *uploader = pair.second;
        connect(pair.first, &QNetworkAccessManager::finished, uploader,
                [uploader](QNetworkReply *reply) {
                    if (!uploader->takeReply(reply)) {
                        reply->deleteLater();
                    }
                });
    }
    const AutoUploader::Resumed byFirst = first.resumeEarlierSessions(BatchFolder::scanRoot());
    const AutoUploader::Resumed bySecond = second.resumeEarlierSessions(BatchFolder::scanRoot());
    QCOMPARE(byFirst.sessions, 1);
    QCOMPARE(byFirst.sheets, 4);
    QCOMPARE(bySecond.sessions, 0);
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, [&] {
        first.tick(false);
        second.tick(false);
    });
    ticks.start(50);

    verifyDeliveredOnce(batchDir, sheetArchives(8), QStringLiteral("S2"));
    QCOMPARE(sim->objectKeys().size(), 4);
    QCOMPARE(sim->uploads().size(), 4);
    // Once the first has let it go, closed, nobody takes it up again.
    QTRY_VERIFY(!first.hasPendingSessions());
    QCOMPARE(second.resumeEarlierSessions(BatchFolder::scanRoot()).sessions, 0);
}

QTEST_MAIN(TestUploadOwners)
#include "tst_uploadowners.moc"
