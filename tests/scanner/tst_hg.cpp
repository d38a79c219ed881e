/*
 * Tests the Hg scanner against a scripted ScannerScenario of the hgscannersdk library, covering
 * device lookup, page writing and naming, event posting, starting, stopping and the scan parameter
 * block. For each case, init writes the config and builds a fresh Hg with its own working and
 * batch folders, and routes posted events into the ScanEventLog. A case builds its scenario with
 * huagoScenario and drives init, open, setParams and scan, or run. It then waits in waitForStacks
 * until the scenario has recorded enough "batch" calls before it reads the log or the files.
 * cleanup stops the scanner and flushes the log before the receiver and folders go, because a
 * library thread may still be posting.
 */
#include "addscanrecordevent.h"
#include "appconstants.h"
#include "config.h"
#include "fileutil.h"
#include "globals.h"
#include "hg.h"
#include "hgscannersdk.h"
#include "modalwatcher.h"
#include "packingevent.h"
#include "scaneventlog.h"
#include "scannerscenario.h"
#include "scopedworkdir.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds a scenario whose library is present unless `huago` says otherwise, with three pages per
// stack, no delay and 50 dpi. Keys in `extra` overwrite top-level keys whole, so passing "pages"
// replaces every default page setting, not just one of them.
QJsonObject huagoScenario(const QJsonObject &huago = QJsonObject(),
                          const QJsonObject &extra = QJsonObject())
{
    QJsonObject library{{"present", true}};
    for (auto it = huago.begin(); it != huago.end(); ++it) {
        library.insert(it.key(), it.value());
    }
    QJsonObject scenario{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 0}, {"dpi", 50}}},
                         {"huago", library}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        scenario.insert(it.key(), it.value());
    }
    return scenario;
}

// Builds the name a page should get: the batch folder, "QVLRN", FileUtil's name for `count`, then
// ".jpg", which matches the IMAGETYPENAME written in init.
QString pagePath(const QString &batchDir, int count)
{
    return QStringLiteral("%1/QVLRN%2.jpg")
        .arg(batchDir, FileUtil::instance()->makeFileName(count));
}

// Reads the page number stored in the image's "Page" text. It gives -1 when the file is missing or
// holds no such number, for example a file that still has the "earlier page" bytes.
int drawnPageNumber(const QString &path)
{
    QImageReader reader(path);
    bool ok = false;
    const int number = reader.text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

// The HuaGo outline of a page: the page is written by the backend, so there is no SaveFile.
QStringList pages(int first, int last)
{
    return ScanEventLog::pageOutline(first, last, false);
}

// Turns the "words" array of a recorded call into ints. An absent array gives an empty list.
QList<int> wordsOf(const QJsonObject &call)
{
    QList<int> words;
    for (const QJsonValue &word : call.value("words").toArray()) {
        words << word.toInt();
    }
    return words;
}

}  // namespace

// QtTest runs the private slots in the order they are declared here, and the note on the no-device
// cases relies on that.
class TestHg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The library keeps its device for the whole run: the cases without one go first.
    void reportsAMissingDeviceAndAMissingScanner();
    void withoutADeviceTheScanCanEndAndLooksAgain();

    // pages
    void writesEachPageAndPostsItsEventsInOrder();
    void numbersTheNextStackOnFromTheLast();
    void reportsTheFirstPageItCannotWriteAndGoesOn();
    void neverWritesOverAFileOfThePagesName();
    void theNoPaperRecordIsNoPage();

    // starting and stopping
    void registersThePageCallbackBeforeItStarts();
    void startsNothingWithAnEmptyFeeder();
    void showsAFailedStartWithItsCode();
    void aRefusedStopHoldsOnlyWhileABatchMayDeliver_data();
    void aRefusedStopHoldsOnlyWhileABatchMayDeliver();
    void pagesOnTheirWayHaveLandedWhenStopReturns();

    // parameters
    void changesOnlyItsWordsOfTheBlock_data();
    void changesOnlyItsWordsOfTheBlock();

private:
    // Waits until the library has ended `stacks` stacks, and takes their events.
    void waitForStacks(const ScannerScenario &scenario, int stacks);

    // Recreated in init and released last in cleanup, after the scanner that may still be using
    // it.
    std::unique_ptr<ScopedWorkDir> workDir;
    // Each case starts with an empty batch folder, so page numbering and name collisions begin
    // from nothing.
    std::unique_ptr<QTemporaryDir> batchDir;
    // Receives every event the scanner posts through eventReceiver, and is cleared in init.
    ScanEventLog log;
};

void TestHg::initTestCase()
{
    // As in the client, the shared helpers exist before any library thread uses them.
    FileUtil::instance();
}

void TestHg::init()
{
    workDir = std::make_unique<ScopedWorkDir>();
    batchDir = std::make_unique<QTemporaryDir>();
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGETYPENAME"), QStringLiteral(".jpg"));
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), QStringLiteral("200"));
    // The scanner is built after the config is written. It is given the batch folder and side mode
    // 3, the value the parameter rows call single-sided.
    currentScanner = std::make_unique<Hg>();
    currentScanner->param.batchDir = batchDir->path();
    currentScanner->param.sideMode = 3;
    eventReceiver = &log;
    log.clear();
}

void TestHg::cleanup()
{
    // A batch still running must not post into a log that is gone; a refused stop is answered.
    ModalWatcher watcher;
    currentScanner->stop();
    // Delivers whatever the stopped batch queued for the log while the log is still the receiver.
    QCoreApplication::sendPostedEvents(&log);
    eventReceiver = nullptr;
    currentScanner.reset();
    batchDir.reset();
    workDir.reset();
}

// Gives up after 60 seconds, and reports the log outline collected so far as the failure message.
void TestHg::waitForStacks(const ScannerScenario &scenario, int stacks)
{
    // The library records a stack once it has delivered its last page: every event of the
    // stack has been posted by then.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return scenario.calls(QStringLiteral("hgscannersdk"), "batch").size() >=
                            stacks;
                 },
                 60000),
             qPrintable(log.outline().join(", ")));
    // Delivers the queued events, so the log can be read straight away.
    QCoreApplication::sendPostedEvents(&log);
}

void TestHg::reportsAMissingDeviceAndAMissingScanner()
{
    ScannerScenario scenario(huagoScenario({{"present", false}}));
    ModalWatcher watcher;
    currentScanner->init();

    // With no device, HG_GetDevices fails and open returns -1. setParams then finds no scanner
    // head, so each call shows one box.
    QCOMPARE(currentScanner->open(), -1);
    currentScanner->setParams();

    QCOMPARE(watcher.seen.size(), 2);
    QCOMPARE(watcher.seen.at(0).title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.at(0).text, QStringLiteral("HG_GetDevices failed"));
    QCOMPARE(watcher.seen.at(1).title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.at(1).text, QStringLiteral("scanHead NULL"));
    // Because the device lookup failed, the scanner was never opened.
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_OpenScanner").size(), 0);
}

void TestHg::withoutADeviceTheScanCanEndAndLooksAgain()
{
    ScannerScenario scenario(huagoScenario({{"present", false}}));
    ModalWatcher watcher;
    currentScanner->init();

    currentScanner->run();
    // Told why by the open and the parameters; nothing was started that could still deliver.
    QCOMPARE(watcher.seen.size(), 2);
    // needInit stays true, so the next run starts from device discovery again.
    QVERIFY(currentScanner->needInit());

    // The failed stop is shown with the library's code, and the scan can end all the same.
    currentScanner->stop();
    const QList<QJsonObject> stops = scenario.calls(QStringLiteral("hgscannersdk"), "HG_StopScan");
    QCOMPARE(stops.size(), 1);
    QVERIFY(stops.first().value("rc").toInt() != 0);
    QCOMPARE(watcher.seen.size(), 3);
    QCOMPARE(watcher.seen.last().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.last().text, QString::number(stops.first().value("rc").toInt()));
    // The stop failed, but nothing had been started that could deliver, so it does not count as
    // refused.
    QVERIFY(!currentScanner->stopRefused());

    // The next scan looks for the device again.
    currentScanner->run();
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_GetDevices").size(), 2);
    // The second run repeats both messages, taking the count from 3 to 5.
    QCOMPARE(watcher.seen.size(), 5);
}

void TestHg::writesEachPageAndPostsItsEventsInOrder()
{
    ScannerScenario scenario(huagoScenario());
    currentScanner->init();

    QCOMPARE(currentScanner->run(), 1);
    waitForStacks(scenario, 1);

    // Three pages, each with the outline that has no SaveFile step.
    QCOMPARE(log.outline(), pages(1, 3));
    const QList<ScanEventLog::Entry> records = log.ofType(AddScanRecordEvent::staticType());
    const QList<ScanEventLog::Entry> shown = log.ofType(ShowImageEvent::staticType());
    for (int page = 1; page <= 3; ++page) {
        const QString path = pagePath(batchDir->path(), page);
        QCOMPARE(records.at(page - 1).path, path);
        QCOMPARE(records.at(page - 1).source, path);
        QCOMPARE(records.at(page - 1).barcode, QString());
        QCOMPARE(shown.at(page - 1).path, path);
        // The written file is the drawn page, not just a file with the right name.
        QCOMPARE(drawnPageNumber(path), page);
    }
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), 3);
}

void TestHg::numbersTheNextStackOnFromTheLast()
{
    ScannerScenario scenario(huagoScenario());
    currentScanner->init();
    currentScanner->run();
    waitForStacks(scenario, 1);
    log.clear();

    currentScanner->run();
    waitForStacks(scenario, 2);

    QCOMPARE(log.outline(), pages(4, 6));
    QCOMPARE(drawnPageNumber(pagePath(batchDir->path(), 6)), 6);
    // The second run reuses the parameters set by the first and does not send them again.
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_Set_Scan_Params").size(), 1);
}

void TestHg::reportsTheFirstPageItCannotWriteAndGoesOn()
{
    ScannerScenario scenario(huagoScenario());
    const QString missing = batchDir->filePath(QStringLiteral("gone"));
    // The folder "gone" does not exist, so every page write fails.
    currentScanner->param.batchDir = missing;
    currentScanner->init();

    currentScanner->run();
    waitForStacks(scenario, 1);

    // Each page keeps its number and its events; one tip for the batch names its first loss.
    QStringList expected = pages(1, 3);
    // A single Tip, at index 2 of the outline, and the page entries are otherwise unchanged.
    expected.insert(2, QStringLiteral("Tip"));
    QCOMPARE(log.outline(), expected);
    const ScanEventLog::Entry tip = log.ofType(TipEvent::staticType()).first();
    QVERIFY2(tip.text.contains(pagePath(missing, 1)), qPrintable(tip.text));
    QVERIFY(!tip.title.isEmpty());
    QVERIFY(!QFile::exists(pagePath(missing, 1)));
}

void TestHg::neverWritesOverAFileOfThePagesName()
{
    ScannerScenario scenario(huagoScenario());
    // Files already hold the names of pages 2 and 3 before the scan starts.
    for (int page : {2, 3}) {
        QFile earlier(pagePath(batchDir->path(), page));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier page");
    }
    currentScanner->init();

    currentScanner->run();
    waitForStacks(scenario, 1);

    for (int page : {2, 3}) {
        QFile earlier(pagePath(batchDir->path(), page));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier page"));
    }
    QCOMPARE(drawnPageNumber(pagePath(batchDir->path(), 1)), 1);
    const QList<ScanEventLog::Entry> tips = log.ofType(TipEvent::staticType());
    // Two collisions still give one tip, and it names page 2, the first page that could not be
    // written.
    QCOMPARE(tips.size(), 1);
    QVERIFY2(tips.first().text.contains(pagePath(batchDir->path(), 2)),
             qPrintable(tips.first().text));
}

void TestHg::theNoPaperRecordIsNoPage()
{
    ScannerScenario scenario(huagoScenario({{"noPaperRecord", true}}));
    ModalWatcher watcher;
    currentScanner->init();

    currentScanner->run();
    waitForStacks(scenario, 1);
    // The box comes asynchronously, so both counts are polled.
    QTRY_COMPARE(watcher.seen.size(), 1);
    // The library's thread went on without waiting for the box.
    QTRY_COMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "batch").size(), 1);
    QCoreApplication::sendPostedEvents(&log);

    // The box belongs to the GUI thread even though the no-paper record arrived on the library's
    // thread.
    QVERIFY(watcher.seen.first().ownedByGuiThread);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, AppConstants::noPaperMessage);
    // No count, no file, no events for it.
    QCOMPARE(log.outline(), pages(1, 3));
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), 3);
    // Only the three real pages reached the folder.
    QCOMPARE(QDir(batchDir->path()).entryList(QDir::Files).size(), 3);
    QVERIFY(!QFile::exists(pagePath(batchDir->path(), 4)));
}

void TestHg::registersThePageCallbackBeforeItStarts()
{
    ScannerScenario scenario(huagoScenario());
    currentScanner->init();

    currentScanner->run();
    waitForStacks(scenario, 1);

    QStringList calls = scenario.callNames(QStringLiteral("hgscannersdk"));
    // Page and batch callbacks interleave with timing, so only the ordered API calls are compared.
    calls.removeAll(QStringLiteral("page"));
    calls.removeAll(QStringLiteral("batch"));
    // The feeder check and the callback registration both come before HG_StartScan.
    QCOMPARE(calls, (QStringList{"HG_Init", "HG_Init", "HG_GetDevices", "HG_OpenScanner",
                                 "HG_Get_Scan_Params", "HG_Set_Scan_Params", "HG_Is_FeederLoaded",
                                 "HG_Set_AquireImg_callback", "HG_StartScan"}));
    const QList<QJsonObject> starts =
        scenario.calls(QStringLiteral("hgscannersdk"), "HG_StartScan");
    QCOMPARE(starts.first().value("count").toInt(), -1);
}

void TestHg::startsNothingWithAnEmptyFeeder()
{
    // Per the assertions below, the first scan sees an empty feeder and the second one delivers.
    ScannerScenario scenario(huagoScenario({}, {{"emptyFeeder", 1}}));
    ModalWatcher watcher;
    currentScanner->init();
    currentScanner->open();
    currentScanner->setParams();

    // An empty feeder still returns 0, but shows the no-paper box and neither registers the
    // callback nor starts.
    QCOMPARE(currentScanner->scan(), 0);

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, AppConstants::noPaperMessage);
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_Set_AquireImg_callback").size(), 0);
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_StartScan").size(), 0);

    // Paper put in: the next scan delivers.
    QCOMPARE(currentScanner->scan(), 0);
    waitForStacks(scenario, 1);
    QCOMPARE(log.outline(), pages(1, 3));
}

void TestHg::showsAFailedStartWithItsCode()
{
    ScannerScenario scenario(huagoScenario({{"startResult", 7}}));
    ModalWatcher watcher;
    currentScanner->init();
    currentScanner->open();
    currentScanner->setParams();

    // scan returns the library's start code and shows it as text. The callback was already
    // registered before the start failed.
    QCOMPARE(currentScanner->scan(), 7);

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("7"));
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_Set_AquireImg_callback").size(), 1);
}

void TestHg::aRefusedStopHoldsOnlyWhileABatchMayDeliver_data()
{
    QTest::addColumn<bool>("batchStarted");
    QTest::addColumn<bool>("refused");
    // A started batch makes the failed stop count as refused. With the device only open, it does
    // not.
    QTest::newRow("batch under way") << true << true;
    QTest::newRow("device open, nothing started") << false << false;
}

void TestHg::aRefusedStopHoldsOnlyWhileABatchMayDeliver()
{
    QFETCH(bool, batchStarted);
    QFETCH(bool, refused);
    // Every HG_StopScan answers 3, and the stop shows that code.
    ScannerScenario scenario(huagoScenario({{"stopResult", 3}}));
    ModalWatcher watcher;
    currentScanner->init();
    currentScanner->open();
    currentScanner->setParams();
    if (batchStarted) {
        QCOMPARE(currentScanner->scan(), 0);
        waitForStacks(scenario, 1);
    }

    currentScanner->stop();

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("3"));
    QCOMPARE(currentScanner->stopRefused(), refused);
    // Closing stops too, without a word.
    QCOMPARE(currentScanner->close(), 0);
    QCOMPARE(watcher.seen.size(), 1);
    // One HG_StopScan from stop and one from close.
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_StopScan").size(), 2);
}

void TestHg::pagesOnTheirWayHaveLandedWhenStopReturns()
{
    // The device holds two pages when the stop comes, long before a third would be fed.
    ScannerScenario scenario(
        huagoScenario({{"pagesAfterStop", 2}},
                      {{"pages", QJsonObject{{"perStack", 5}, {"delayMs", 60000}, {"dpi", 50}}}}));
    // Pages are 60 seconds apart, so only the two pages the device holds can arrive before the
    // stop.
    currentScanner->init();
    currentScanner->run();

    currentScanner->stop();
    // The library ended the stack, so the failed-stop state is not held.
    QVERIFY(!currentScanner->stopRefused());
    QCoreApplication::sendPostedEvents(&log);

    // The stop returned once the stack had ended: nothing more can come.
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "batch").size(), 1);
    QCOMPARE(log.outline(), pages(1, 2));
    for (int page = 1; page <= 2; ++page) {
        QCOMPARE(drawnPageNumber(pagePath(batchDir->path(), page)), page);
    }
}

void TestHg::changesOnlyItsWordsOfTheBlock_data()
{
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<int>("sideMode");
    QTest::addColumn<QList<int>>("changed");  // words 0, 5, 6, 12, 13, 15, 16; -1: as before

    QTest::newRow("gray, single-sided")
        << QStringList{"IMAGETYPEINDEX=3"} << 3 << QList<int>{1, 200, 0, -1, -1, 1, 1};
    QTest::newRow("color, double-sided")
        << QStringList{"IMAGETYPEINDEX=4"} << 4 << QList<int>{0, 200, 1, -1, -1, 1, 1};
    // With no IMAGETYPEINDEX and side mode 1, words 0 and 6 both become 1.
    QTest::newRow("no mode chosen, no index")
        << QStringList{} << 1 << QList<int>{1, 200, 1, -1, -1, 1, 1};
    QTest::newRow("imposed resolution")
        << QStringList{"GDPI=300"} << 3 << QList<int>{1, 300, 0, -1, -1, 1, 1};
    QTest::newRow("brightness and contrast") << QStringList{"IMAGEBRIGHT=150", "IMAGECONTRAST=40"}
                                             << 3 << QList<int>{1, 200, 0, 150, 40, 1, 1};
    // Zero values leave words 12 and 13 at their earlier 77 and 66.
    QTest::newRow("brightness and contrast 0") << QStringList{"IMAGEBRIGHT=0", "IMAGECONTRAST=0"}
                                               << 3 << QList<int>{1, 200, 0, -1, -1, 1, 1};
}

void TestHg::changesOnlyItsWordsOfTheBlock()
{
    QFETCH(QStringList, config);
    QFETCH(int, sideMode);
    QFETCH(QList<int>, changed);
    ScannerScenario scenario(huagoScenario());
    currentScanner->init();
    currentScanner->open();
    // What the library holds before: the previous setting, known here.
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGEBRIGHT"), QStringLiteral("77"));
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGECONTRAST"), QStringLiteral("66"));
    currentScanner->setParams();
    const QList<QJsonObject> primed =
        scenario.calls(QStringLiteral("hgscannersdk"), "HG_Set_Scan_Params");
    QCOMPARE(primed.size(), 1);
    const QList<int> before = wordsOf(primed.first());
    // The whole block of 41 words is sent, not just the words that changed.
    QCOMPARE(before.size(), 41);
    QCOMPARE(before.at(12), 77);
    QCOMPARE(before.at(13), 66);

    // Clears the config, so only IMAGETYPENAME .tif, DPI 200 and the row's own pairs apply to the
    // second set.
    QSettings(QStringLiteral("Setting/Config.ini"), QSettings::IniFormat).clear();
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGETYPENAME"), QStringLiteral(".tif"));
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), QStringLiteral("200"));
    for (const QString &pair : config) {
        // Each "KEY=VALUE" pair is split at its first '='.
        writeConfig(QStringLiteral("CONFIG"), pair.section('=', 0, 0), pair.section('=', 1));
    }
    currentScanner->param.sideMode = sideMode;
    currentScanner->setParams();

    const QList<QJsonObject> sets =
        scenario.calls(QStringLiteral("hgscannersdk"), "HG_Set_Scan_Params");
    QCOMPARE(sets.size(), 2);
    // Expected is the first block with only the listed words replaced. For example, "imposed
    // resolution" puts 300 in word 5 and keeps 77 and 66 in words 12 and 13.
    QList<int> expected = before;
    const QList<int> indexes{0, 5, 6, 12, 13, 15, 16};
    for (int i = 0; i < indexes.size(); ++i) {
        if (changed.at(i) >= 0) {
            expected[indexes.at(i)] = changed.at(i);
        }
    }
    QCOMPARE(wordsOf(sets.last()), expected);
    // The second setParams also picks up the new image type.
    QCOMPARE(currentScanner->imageTypeName, QStringLiteral(".tif"));
}

QTEST_MAIN(TestHg)
#include "tst_hg.moc"
