// No answer sheet is held back, lost or sent round in circles by another: a session whose
// reports the exam service refuses for good, sheets tried again while others wait untried, a
// sheet whose packing failed, a stray page file with a number no page count reaches, an archive
// that cannot be moved after its report.

#include "appconstants.h"
#include "globals.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QSet>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

class TestUploadBacklog : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void refusedSessionHoldsBackNoOtherSheet();
    void retriedSheetsDoNotStarveUntriedOnes();
    void sheetWhosePackingFailedIsPackedAgain();
    void strayPageNumberHoldsUpNothing_data();
    void strayPageNumberHoldsUpNothing();
    void failedMoveAfterAcceptedReportIsNotReportedAgain();

private:
    // An earlier session of an exam the service has withdrawn since, in batch folder `batch`
    // with `pages` pages packed into sheets: the service refuses its reports.
    QString writeWithdrawnBatch(int batch, int pages);
    // The reports of the withdrawn exam's sheets the cloud received.
    QList<JournalEntry> refusedReports() const;
    // Every box the window shows, from now on.
    QList<ModalWatcher::Seen> &collectBoxes();
    QList<ModalWatcher::Seen> boxes;
};

QList<ModalWatcher::Seen> &TestUploadBacklog::collectBoxes()
{
    boxes.clear();
    watcher->whileOpen = [this](const ModalWatcher::Seen &seen) { boxes << seen; };
    return boxes;
}

QString TestUploadBacklog::writeWithdrawnBatch(int batch, int pages)
{
    QJsonObject withdrawn = sessionJson(QStringLiteral("S2"), QString(), batch);
    withdrawn.insert("examId", "E0");
    withdrawn.insert("examName", "撤销的考试");
    withdrawn.insert("casAcStatusId", "cas-E0-C1-S2");
    const QString batchDir = writeBatch(batch, pages, withdrawn);
    for (int first = 1; !batchDir.isEmpty() && first < pages; first += 2) {
        if (writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), first).isEmpty()) {
            return QString();
        }
    }
    return batchDir;
}

QList<JournalEntry> TestUploadBacklog::refusedReports() const
{
    QList<JournalEntry> refused;
    for (const JournalEntry &entry : sim->journal(QStringLiteral("/api/acUpload/receive"))) {
        if (QJsonDocument::fromJson(entry.body).object().value("examId") == "E0") {
            refused << entry;
        }
    }
    return refused;
}

void TestUploadBacklog::refusedSessionHoldsBackNoOtherSheet()
{
    const QString earlier = writeWithdrawnBatch(1, 2);
    QVERIFY(!earlier.isEmpty());
    const QList<ModalWatcher::Seen> &seen = collectBoxes();

    // The session scanned now goes up meanwhile, and ends without waiting for the other.
    startSession(4);
    const QString batchDir = currentScanner->param.batchDir;
    QVERIFY(batchDir != earlier);
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(endSession());

    // The refused sheet is taken again, each time after a longer wait, up to the limit.
    QTRY_VERIFY_WITH_TIMEOUT(refusedReports().size() >= 5, 20000);
    const QList<JournalEntry> refused = refusedReports();
    for (int attempt = 1; attempt < refused.size(); ++attempt) {
        const qint64 wait = std::min(100 << (attempt - 1), 400);
        const qint64 waited =
            refused.at(attempt - 1).received.msecsTo(refused.at(attempt).received);
        QVERIFY2(waited >= wait - 1,
                 qPrintable(QStringLiteral("attempt %1 after %2 ms").arg(attempt + 1).arg(waited)));
    }
    for (const UploadRecord &upload : sim->uploads()) {
        QVERIFY(upload.examId != QLatin1String("E0"));
    }
    // Told once, naming the session and the service's reason.
    QList<ModalWatcher::Seen> told;
    std::copy_if(seen.cbegin(), seen.cend(), std::back_inserter(told),
                 [](const ModalWatcher::Seen &box) { return box.text.contains("撤销的考试"); });
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().title, AppConstants::titleError);
    for (const char *part : {"撤销的考试-物理-第二中学", "考试、科目或学校不存在"}) {
        QVERIFY2(told.first().text.contains(QString::fromUtf8(part)),
                 qPrintable(told.first().text));
    }
    QCOMPARE(files(earlier + QStringLiteral("/TRANSFERPACKPAIR")), sheetArchives(2));
}

void TestUploadBacklog::retriedSheetsDoNotStarveUntriedOnes()
{
    // Three refused sheets first in turn, and many untried ones behind them; the refused ones
    // may be tried again soon.
    qputenv("SCAN_SHEET_RETRY_WAIT_MS", "20");
    qputenv("SCAN_SHEET_RETRY_LIMIT_MS", "40");
    const QString refused = writeWithdrawnBatch(1, 6);
    QVERIFY(!refused.isEmpty());
    const QString untried = writeBatch(2, 80, sessionJson(QStringLiteral("S1"), QString(), 2));
    QVERIFY(!untried.isEmpty());
    for (int first = 1; first < 80; first += 2) {
        QVERIFY(!writeSheetArchive(untried, QStringLiteral("PACKPAIR"), first).isEmpty());
    }

    openWindow();
    logIn();
    verifyDeliveredOnce(untried, sheetArchives(80), QStringLiteral("S1"), QStringLiteral("C1"),
                        60000);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Each untried sheet's first request came before any refused sheet's third report.
    QTRY_VERIFY(refusedReports().size() >= 3);
    const QList<JournalEntry> journal = sim->journal();
    QHash<QString, int> reportsSoFar;
    QSet<QString> tried;
    for (const JournalEntry &entry : journal) {
        for (const QString &archive : sheetArchives(80)) {
            if (entry.path.contains(QLatin1String("/E1/C1/S1/")) &&
                entry.path.endsWith(QLatin1Char('_') + archive)) {
                tried.insert(archive);
            }
        }
        const QJsonObject report = QJsonDocument::fromJson(entry.body).object();
        if (report.value("examId") == "E0") {
            const int tries = ++reportsSoFar[report.value("uploadFileName").toString()];
            QVERIFY2(tries < 3 || tried.size() == sheetArchives(80).size(),
                     qPrintable(QStringLiteral("%1 tried a third time with %2 sheets untried")
                                    .arg(report.value("uploadFileName").toString())
                                    .arg(sheetArchives(80).size() - tried.size())));
        }
    }
}

void TestUploadBacklog::sheetWhosePackingFailedIsPackedAgain()
{
    startSession(0);
    const QString batchDir = currentScanner->param.batchDir;
    const QString record = batchDir + QStringLiteral("/UPLOADRECORD/session.json");
    // The first sheet's archive cannot be put into place: a folder takes its name.
    const QString obstacle =
        QStringLiteral("%1/PACKPAIR/%2%3").arg(batchDir, pageName(1), AppConstants::zipSuffix);
    QVERIFY(QDir().mkpath(obstacle));
    const QList<ModalWatcher::Seen> &seen = collectBoxes();

    scanStack(4);
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")),
                              sheetArchives(4).mid(1), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(seen.cbegin(), seen.cend(),
                                         [](const ModalWatcher::Seen &box) {
                                             return box.text.startsWith("未能生成压缩包");
                                         }),
                             20000);
    // The sheet without an archive failed and waits: the end asks, and the session ends once
    // the user agrees; its record stays open while the sheet has no archive, and the packing is
    // tried again.
    watcher->answer(QMessageBox::Yes);
    QVERIFY(endSession());
    QVERIFY(std::any_of(seen.cbegin(), seen.cend(), [](const ModalWatcher::Seen &box) {
        return box.text.startsWith(QStringLiteral("本批次还有 1 份答题卡未上传，其中有上传失败"));
    }));
    QVERIFY(!readJson(record).value("closed").toBool());

    QVERIFY(QDir(obstacle).removeRecursively());
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
    QTRY_VERIFY(readJson(record).value("closed").toBool());
}

void TestUploadBacklog::strayPageNumberHoldsUpNothing_data()
{
    QTest::addColumn<QString>("number");
    QTest::newRow("the largest page count") << "2147483647";
    QTest::newRow("two thousand million") << "2000000000";
    QTest::newRow("beyond any page count") << "99999999999";
}

void TestUploadBacklog::strayPageNumberHoldsUpNothing()
{
    QFETCH(QString, number);
    // An unfinished batch of one sheet, and a stray file named like a page far beyond it.
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2")));
    QVERIFY(!batchDir.isEmpty());
    QFile stray(QStringLiteral("%1/QVLRN%2%3.jpg").arg(batchDir, today(), number));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();

    // The login takes the batch up at once.
    openWindow();
    logIn();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("上次未上传完成的答题卡共 1 份，正在继续上传。"));
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S2"));
    QTRY_VERIFY(
        readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json")).value("closed").toBool());
    QVERIFY(stray.exists());
}

void TestUploadBacklog::failedMoveAfterAcceptedReportIsNotReportedAgain()
{
    startSession(0);
    const QString batchDir = currentScanner->param.batchDir;
    // A file stands where the folder of delivered archives goes.
    const QString uploaded = batchDir + QStringLiteral("/UPPACKPAIR");
    QVERIFY(QDir(uploaded).removeRecursively());
    QFile blocker(uploaded);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto *uploadedCount = child<QLabel>("uploadStudentCount");
    QCOMPARE(uploadedCount->text(), QStringLiteral("0"));

    scanStack(4);
    // Both sheets are reported, each once, and counted once, though neither can be moved.
    QTRY_COMPARE_WITH_TIMEOUT(uploadedCount->text(), QStringLiteral("2"), 20000);
    for (const QString &archive : sheetArchives(4)) {
        QCOMPARE(reportsOf(archive).size(), 1);
        const QJsonObject sheet =
            readJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, archive));
        QVERIFY(sheet.value("reported").toBool());
    }
    QCOMPARE(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")), sheetArchives(4));

    // The move is tried again later, without another report.
    QVERIFY(blocker.remove());
    verifyDeliveredOnce(batchDir, sheetArchives(4), QStringLiteral("S1"));
    QCOMPARE(uploadedCount->text(), QStringLiteral("2"));
    QVERIFY(endSession());
}

QTEST_MAIN(TestUploadBacklog)
#include "tst_uploadbacklog.moc"
