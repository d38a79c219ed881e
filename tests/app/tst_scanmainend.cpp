// When the main window lets a scan session, or the client, end: Escape never ends it, the
// close button and "结束扫描" are refused while pages come in, an archive is written or sheets
// wait for their upload; and the pages that make no whole sheet are told at the end.

#include "appconstants.h"
#include "globals.h"
#include "heldthreadpool.h"
#include "modalwatcher.h"
#include "scanmaintest.h"
#include "scansession.h"
#include "wmessagebox.h"

#include <JlCompress.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// Set while the client must not end: a std::exit there would otherwise end the test run with
// status 0, as if it had passed.
std::atomic<bool> endingIsAFault{false};

// Runs at every normal end of the process once registered. While endingIsAFault is set, it prints
// a failure line in the test log's form and ends with status 1 through std::_Exit. That call skips
// the remaining exit handlers, since calling std::exit again from inside an exit handler is
// undefined.
void failWhenEndedTooEarly()
{
    if (endingIsAFault) {
        std::fputs("FAIL!  : the client ended while it had to stay\n", stderr);
        std::_Exit(1);
    }
}

}  // namespace

// Each test function gets a window of its own: init builds it before every function and data row,
// and cleanup tears it down after, so no session state passes from one test to the next.
class TestScanMainEnd : public ScanMainTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void escapeLeavesTheIdleWindowOpen();
    void closeRefusedAndEscapeIgnoredWhileScanning();
    void closeAndEscapeRefusedWhileTheBatchIsPacked();
    void endRefusedWhileSheetsWaitForUpload();
    void endRefusedWhileTheLastSheetIsPacked();
    void pagesWithoutASheetAreTold_data();
    void pagesWithoutASheetAreTold();
};

void TestScanMainEnd::initTestCase()
{
    // Registered once for the whole run, so the handler fires a single time, at whatever exit
    // comes; it does nothing unless a test has set endingIsAFault.
    std::atexit(failWhenEndedTooEarly);
}

void TestScanMainEnd::escapeLeavesTheIdleWindowOpen()
{
    // needInit() still being true shows no session has been started, so the window is idle when
    // Escape arrives.
    QVERIFY(currentScanner->needInit());
    endingIsAFault = true;
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Also when a part of the window has the focus, which passes the key on.
    QTest::keyClick(child<QTableWidget>("tableWidget"), Qt::Key_Escape);
    // Any close or quit that the keys queued is handled here, while the flag still turns an exit
    // into a failure.
    QCoreApplication::processEvents();
    // Cleared before the checks, so the run's own exit at the end is not taken for a fault.
    endingIsAFault = false;

    QVERIFY(window->isVisible());
    // Escape neither ends the client nor asks anything: no modal box was seen.
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMainEnd::closeRefusedAndEscapeIgnoredWhileScanning()
{
    // Once the picker has started a session, needInit() turns false, which is the state in which
    // ending must be refused.
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("语文"));
    QVERIFY(!currentScanner->needInit());

    // Calls the private slot by name, as the title bar's close button would, without a click on
    // its position.
    QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
    window->close();  // as the window system closes it
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Three tries but only two boxes: the close button and the close event each show the error, so
    // Escape must add none.
    QCOMPARE(watcher->seen.size(), 2);
    for (const ModalWatcher::Seen &box : watcher->seen) {
        QCOMPARE(box.title, AppConstants::titleError);
        QCOMPARE(box.text, AppConstants::exitWhileScanningMessage);
    }
    QVERIFY(window->isVisible());
    // The main button still offers to continue, so the session is live after all three tries.
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
}

void TestScanMainEnd::closeAndEscapeRefusedWhileTheBatchIsPacked()
{
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("语文"));
    // The three pages must be listed before btnExit, so the batch archive holds all of them.
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 3);
    const ScanParam &param = currentScanner->param;
    // For batch number 5, the path ends in "/A语文_批次5_单面.ZIP".
    const QString archive =
        param.batchDir + QStringLiteral("/A语文_批次%1_单面.ZIP").arg(param.batchNumber);
    // Built before btnExit, so the packing job that the click starts stays queued through all the
    // tries below.
    HeldThreadPool pool;  // the archive waits to be written

    child<QToolButton>("btnExit")->click();
    // The session itself has ended, but the message box stays up while the archive is pending.
    QVERIFY(currentScanner->needInit());
    QVERIFY(WMessageBox::instance()->isVisible());

    endingIsAFault = true;
    // Escape, the close event and the close slot are each tried once while the archive is pending;
    // any of them ending the client fails the run.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    window->close();
    QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
    QCoreApplication::processEvents();
    endingIsAFault = false;
    QVERIFY(window->isVisible());

    // release() lets the held job run. waitForArchives must report that writing finished, and the
    // archive must then hold the three page names in order.
    pool.release();
    QVERIFY(WindowHarness::waitForArchives(*window));
    QVERIFY(QFile::exists(archive));
    QCOMPARE(JlCompress::getFileList(archive), pageNames(3));
    // The box goes away through the event loop after the archive is done, hence the retrying
    // check.
    QTRY_VERIFY(!WMessageBox::instance()->isVisible());
}

void TestScanMainEnd::endRefusedWhileSheetsWaitForUpload()
{
    setUploadTarget(QStringLiteral("4"));  // no sheet of the three pages closes
    // With the automatic upload on, the exit check looks at the sheets in the pack folder rather
    // than packing the batch.
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    // An empty file named like a sheet archive, in the pack folder, is what makes btnExit refuse
    // below.
    QFile waiting(currentScanner->param.packPairDir + QLatin1Char('/') + pageNames(1).first() +
                  AppConstants::zipSuffix);
    QVERIFY(waiting.open(QIODevice::WriteOnly));
    waiting.close();

    child<QToolButton>("btnExit")->click();
    // The refusal is a tip, not an error, and the session stays: the main button still offers to
    // continue and needInit() is false.
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());

    // Once the upload has taken the archive away, the same click ends the session, unpacked.
    QVERIFY(waiting.remove());
    // The same button, once the folder is empty, ends the session at once.
    child<QToolButton>("btnExit")->click();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QVERIFY(currentScanner->needInit());
    // No packing starts and no batch ZIP is written: with the automatic upload on, btnExit does
    // not pack the batch whole.
    QVERIFY(!session()->isPacking());
    QVERIFY(QDir(currentScanner->param.batchDir).entryList({"*.ZIP"}, QDir::Files).isEmpty());
}

void TestScanMainEnd::endRefusedWhileTheLastSheetIsPacked()
{
    // Two pages per sheet and a scanner that delivers two pages make exactly one sheet, whose
    // archive the held pool keeps from being written.
    setUploadTarget(QStringLiteral("2"));
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    installScanner(2);
    HeldThreadPool pool;  // the sheet's archive waits to be written
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 2);
    const QString packPair = currentScanner->param.packPairDir;
    // An empty pack folder here proves the sheet's archive is still held, so btnExit meets a sheet
    // that is still being packed.
    QCOMPARE(QDir(packPair).entryList(QDir::Files), QStringList());

    child<QToolButton>("btnExit")->click();
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());
    // Refusing keeps every listed page in the table.
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 2);

    // After release the one archive appears, named after page 1, the sheet's first page.
    pool.release();
    QVERIFY(WindowHarness::waitForArchives(*window));
    QCOMPARE(QDir(packPair).entryList(QDir::Files),
             QStringList{pageNames(1).first() + AppConstants::zipSuffix});
}

// Each row gives the upload mode, the pages per sheet, the pages scanned and the boxes expected at
// btnExit, in the order they are shown. In the second row, pages 1 to 3 are told as the range
// "1-3".
void TestScanMainEnd::pagesWithoutASheetAreTold_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("pagesPerSheet");
    QTest::addColumn<int>("pagesScanned");
    QTest::addColumn<QStringList>("told");  // title|text of the boxes
    QTest::newRow("a page of a sheet of two")
        << true << "2" << 1
        << QStringList{"提示|第 1 页不足一份答题卡（每份 2 页），未上传，请检查后重新扫描。"};
    QTest::newRow("three pages of a sheet of four")
        << true << "4" << 3
        << QStringList{"提示|第 1-3 页不足一份答题卡（每份 4 页），未上传，请检查后重新扫描。"};
    QTest::newRow("manual mode, the batch is packed whole") << false << "4" << 3 << QStringList{};
}

void TestScanMainEnd::pagesWithoutASheetAreTold()
{
    QFETCH(bool, automatic);
    QFETCH(QString, pagesPerSheet);
    QFETCH(int, pagesScanned);
    QFETCH(QStringList, told);
    setUploadTarget(pagesPerSheet);
    child<QCheckBox>("checkBoxUpload")->setChecked(automatic);
    installScanner(pagesScanned);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    // Waiting for every page's row means all the pages that close no sheet are in before btnExit.
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pagesScanned);
    const QString batchDir = currentScanner->param.batchDir;

    child<QToolButton>("btnExit")->click();
    // No sheet is pending, so btnExit ends the session at once and the main button goes back to
    // starting a scan.
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher->seen) {
        // Each box becomes "title|text", the form of the told column, so the order of the boxes
        // counts as well.
        seen << box.title + QLatin1Char('|') + box.text;
    }
    QCOMPARE(seen, told);
    // The pages stay where they are.
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files),
             pageNames(pagesScanned));
}

QTEST_MAIN(TestScanMainEnd)
#include "tst_scanmainend.moc"
