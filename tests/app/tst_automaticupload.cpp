// The automatic upload of the session scanned now, against a local cloud that refuses, fails and
// hangs: every answer sheet ends stored once and reported once, under the exam, course and
// school of the session it was scanned in.

#include "appconstants.h"
#include "cloudsim.h"
#include "globals.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <QComboBox>
#include <QDir>
#include <QJsonValue>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(CloudFault)

namespace {

const QString receivePath = QStringLiteral("/api/acUpload/receive");
const QString stsPath = QStringLiteral("/api/oss/getOssStsToken");
const QString listPath = QStringLiteral("/api/acUpload/getUploadList");
const QString objectPaths = QStringLiteral("/kpqvlx/*");

}  // namespace

class TestAutomaticUpload : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    // Failures while a session uploads.
    void failedReportIsSentAgain_data();
    void failedReportIsSentAgain();
    void reportRecordedAfterTheClientGaveUpIsNotSentAgain();
    void answeredReportIsLookedUpAtOnce_data();
    void answeredReportIsLookedUpAtOnce();
    void failedExistenceCheckKeepsOneObject_data();
    void failedExistenceCheckKeepsOneObject();
    void expiredCredentialsAreRenewedAtOnce();
    void reportNamesTheSessionsSchool();
    void failuresDoNotStackBoxes();
    void batchFolderOpenedAgainAfterItWasRemoved();
};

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

void TestAutomaticUpload::reportRecordedAfterTheClientGaveUpIsNotSentAgain()
{
    // The service records the report only after the client has stopped waiting for its answer
    // (2 s), and within the time it is given to (restored with the harness).
    qputenv("SCAN_LATE_REPORT_WINDOW_MS", "20000");
    CloudFault late = CloudFault::delay(5000);
    late.times = 1;
    sim->setFault(receivePath, late);
    startSession(2);
    const QString archive = sheetArchives(2).first();

    QTRY_COMPARE_WITH_TIMEOUT(files(currentScanner->param.batchDir + QStringLiteral("/UPPACKPAIR")),
                              QStringList{archive}, 20000);
    // The late report is in once the one that left before any look-up is.
    auto earliest = [this](const QString &path) {
        QDateTime first;
        for (const JournalEntry &entry : sim->journal(path)) {
            if (!first.isValid() || entry.received < first) {
                first = entry.received;
            }
        }
        return first;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        earliest(receivePath).isValid() &&
            (!earliest(listPath).isValid() || earliest(receivePath) < earliest(listPath)),
        20000);
    QCOMPARE(sim->journal(receivePath).size(), 1);
    verifyDeliveredOnce(currentScanner->param.batchDir, {archive}, QStringLiteral("S1"));
    QTRY_COMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("1"));
}

void TestAutomaticUpload::answeredReportIsLookedUpAtOnce_data()
{
    // An answer came, but not the service's acceptance. Only a report without any answer may
    // still be recorded late; here a look-up decides at once.
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<int>("reports");  // reports the service received in all
    // The service took it, but its answer does not say so: found, not sent again.
    QTest::newRow("success without data")
        << CloudFault::wrongDataKind(QJsonValue(QJsonValue::Undefined)) << 1;
    QTest::newRow("server error") << CloudFault::httpStatus(500) << 2;
    QTest::newRow("cut off body") << CloudFault::malformedBody() << 2;
    QTest::newRow("not a JSON object") << CloudFault::nonObjectBody() << 2;
}

void TestAutomaticUpload::answeredReportIsLookedUpAtOnce()
{
    QFETCH(CloudFault, fault);
    QFETCH(int, reports);
    // Far longer than the test waits (restored with the harness).
    qputenv("SCAN_LATE_REPORT_WINDOW_MS", "600000");
    fault.times = 1;
    sim->setFault(receivePath, fault);
    startSession(2);

    verifyDeliveredOnce(currentScanner->param.batchDir, sheetArchives(2), QStringLiteral("S1"));
    QCOMPARE(sim->journal(receivePath).size(), reports);
    // Only the service's own refusal is told as one.
    for (const ModalWatcher::Seen &box : qAsConst(watcher->seen)) {
        QVERIFY2(!box.text.contains(QStringLiteral("拒绝")), qPrintable(box.text));
    }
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
    sim->setStsLifetime(std::chrono::milliseconds(500));
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    QVERIFY(requests(QStringLiteral("PUT"), 403).isEmpty());

    // The credentials held have run out when the next stack comes: the cloud's clock is past
    // their end (and still close enough to the client's for its requests).
    sim->setClockOffset(std::chrono::seconds(10));
    scanStack(6);
    verifyDeliveredOnce(batchDir, sheetArchives(8), QStringLiteral("S1"));
    // Each refusal was followed by fresh credentials at once, not by the next renewal.
    QVERIFY(!requests(QStringLiteral("PUT"), 403).isEmpty());
    QVERIFY2(requests(QStringLiteral("PUT"), 403).size() <= 3,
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
    sim->setFault(stsPath, CloudFault::httpStatus(
                               500, R"({"code":"500","msg":"凭证服务暂不可用","data":null})"));
    startSession(2);
    QTRY_VERIFY_WITH_TIMEOUT(sim->journal(stsPath).size() >= 4, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("网络请求失败：凭证服务暂不可用"));

    // Once a sheet has gone through, a different failure is told again, once.
    sim->clearFaults();
    const QString batchDir = currentScanner->param.batchDir;
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    sim->setFault(receivePath, CloudFault::httpStatus(
                                   500, R"({"code":"500","msg":"报告服务暂不可用","data":null})"));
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

QTEST_MAIN(TestAutomaticUpload)
#include "tst_automaticupload.moc"
