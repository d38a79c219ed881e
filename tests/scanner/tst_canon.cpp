/*
 * Tests the `Canon` scanner against a `ScannerScenario` whose JSON scripts the library's answers
 * and records each library call, which the tests read back with `calls()`. `init()` gives every
 * test a fresh work directory, batch directory, image config and `Canon` object, and points
 * `eventReceiver` at the shared `ScanEventLog`. Tests call `QCoreApplication::processEvents()`
 * before they read the log. Some tests drive a whole scan with `run()`, others step through
 * `init()`, `open()`, `setParams()` and `scan()` one by one. The device table keeps its names
 * across the run, so the order of the open tests matters: later rows rely on names an earlier test
 * listed.
 */
#include "addscanrecordevent.h"
#include "appconstants.h"
#include "canon.h"
#include "config.h"
#include "cpapi.h"
#include "fileutil.h"
#include "globals.h"
#include "modalwatcher.h"
#include "savefileevent.h"
#include "scaneventlog.h"
#include "scannerscenario.h"
#include "scopedworkdir.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QImageReader>
#include <QJsonArray>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The one name the default scenario lists; tests compare the selected device and the `ShowDevice`
// title against it.
const QString device = QStringLiteral("CANON DR-M160II");

// One Canon device that scans three small pages a stack, each with a barcode; `canon` and
// `extra` override the library's and the scenario's fields.
QJsonObject canonScenario(const QJsonObject &canon = QJsonObject(),
                          const QJsonObject &extra = QJsonObject())
{
    // Keys of `canon` replace the default `devices` list or add to it, one key at a time.
    QJsonObject library{{"devices", QJsonArray{device}}};
    for (auto it = canon.begin(); it != canon.end(); ++it) {
        library.insert(it.key(), it.value());
    }
    QJsonObject scenario{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 0}, {"dpi", 50}}},
                         {"barcodes", QJsonArray{"B1", "B2", "B3", "B4", "B5", "B6"}},
                         {"canon", library}};
    // `insert` replaces a whole top-level value. For example, `extra = {"pages": {"perStack": 1}}`
    // drops the default `delayMs` and `dpi`, and does not merge with them.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        scenario.insert(it.key(), it.value());
    }
    return scenario;
}

// Reads the `Page` text key the scenario writes into each image it draws. Returns -1 when the key
// is missing or is not an integer, so a compare against a real page number then fails.
int drawnPageNumber(const QString &path)
{
    QImageReader reader(path);
    bool ok = false;
    const int number = reader.text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

// Builds the path the scanner is expected to save page `count` to. The middle part comes from
// `FileUtil::makeFileName`, so the test follows whatever numbering that helper uses.
QString pagePath(const QString &batchDir, int count)
{
    return QStringLiteral("%1/QVLRN%2.jpg")
        .arg(batchDir, FileUtil::instance()->makeFileName(count));
}

// The questions the library put to the callback, with the answers it got back.
QList<QJsonObject> questionCalls(const ScannerScenario &scenario)
{
    QList<QJsonObject> questions;
    // Only callbacks carrying `CPAPI_MSG_QUESTION` or `CPAPI_MSG_CONFIRM` are kept. Page-saved and
    // cancel-poll callbacks are left out, so a test can count the questions alone.
    for (const QJsonObject &call : scenario.calls(QStringLiteral("cp3api"), "callback")) {
        const int message = call.value("message").toInt();
        if (message == CPAPI_MSG_QUESTION || message == CPAPI_MSG_CONFIRM) {
            questions << call;
        }
    }
    return questions;
}

}  // namespace

class TestCanon : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // open: the device table keeps its names for the whole run, so these go first.
    void selectsNothingWithoutACanonNameAndAnEmptyEighthSlot();
    // Relies on `selectsNothingWithoutACanonNameAndAnEmptyEighthSlot` having run first, because
    // the earlier listing's name is still in the table.
    void selectsTheFirstNameThatHoldsCanon();
    void reportsAListingWithoutDevices_data();
    // The "listing failed" row goes on with names listed by the tests above it.
    void reportsAListingWithoutDevices();

    // pages
    void savesEachPageWithItsEventsInOrder();
    void numbersTheNextStackOnFromTheLast();

    // parameters
    void appliesTheParameterTable_data();
    void appliesTheParameterTable();
    void reportsARefusedParameterBlockAndGoesOn();

    // cancelling and questions
    void stopCancelsFromTheNextPageUntilTheNextScan();
    void asksItsQuestionsOnTheGuiThread_data();
    void asksItsQuestionsOnTheGuiThread();

    // errors
    void reportsABatchErrorAsATip_data();
    void reportsABatchErrorAsATip();

private:
    // Writes the baseline `CONFIG` group that the parameter rows start from.
    void writeImageConfig();

    // Recreated in `init()` and released last in `cleanup()`, so config writes go to a fresh
    // directory for every test.
    std::unique_ptr<ScopedWorkDir> workDir;
    // The scanner's `param.batchDir` points here; each test's pages land in an empty directory
    // that is removed afterwards.
    std::unique_ptr<QTemporaryDir> batchDir;
    // Receives the scanner's events through `eventReceiver`. It lives as long as the test object
    // and is cleared by hand in `init()`.
    ScanEventLog log;
};

void TestCanon::initTestCase()
{
    // As in the client, the shared helpers exist before any library thread uses them.
    FileUtil::instance();
}

void TestCanon::init()
{
    // The work directory must exist before `writeImageConfig()` writes into it and before the
    // scanner is built.
    workDir = std::make_unique<ScopedWorkDir>();
    batchDir = std::make_unique<QTemporaryDir>();
    writeImageConfig();
    currentScanner = std::make_unique<Canon>();
    currentScanner->param.batchDir = batchDir->path();
    // `onEvent` is reset because a test may have installed a hook; otherwise that hook would run
    // during the next test.
    eventReceiver = &log;
    log.clear();
    log.onEvent = nullptr;
}

void TestCanon::cleanup()
{
    // The receiver is cleared before the scanner is destroyed, so nothing is delivered to the log
    // after the test. The batch directory goes only after the scanner that writes into it.
    eventReceiver = nullptr;
    currentScanner.reset();
    batchDir.reset();
    workDir.reset();
}

void TestCanon::writeImageConfig()
{
    const QString group = QStringLiteral("CONFIG");
    // These values show up in the parameter rows. `DPI` 200 gives `R282=200`, `BITDEPTH` 8 gives
    // `L258=8`, and `PAGESIZE` 0 gives `L1403=1` with no `R1294`.
    writeConfig(group, QStringLiteral("IMAGETYPENAME"), QStringLiteral(".jpg"));
    writeConfig(group, QStringLiteral("IMAGETYPEINDEX"), QStringLiteral("3"));
    writeConfig(group, QStringLiteral("DPI"), QStringLiteral("200"));
    writeConfig(group, QStringLiteral("BITDEPTH"), QStringLiteral("8"));
    writeConfig(group, QStringLiteral("FEEDDOUBLE"), QStringLiteral("1"));
    writeConfig(group, QStringLiteral("PAGESIZE"), QStringLiteral("0"));
}

void TestCanon::selectsNothingWithoutACanonNameAndAnEmptyEighthSlot()
{
    // The only listed name has "canon" in lower case alone, and the scenario reports no name in
    // the eighth slot of the table.
    ScannerScenario scenario(
        canonScenario({{"devices", QJsonArray{"canon dr-c240 (lower case)"}}}));
    Canon &canon = static_cast<Canon &>(*currentScanner);
    // `init()` still succeeds; only the device choice in `open()` fails.
    QCOMPARE(canon.init(), 0);

    QCOMPARE(canon.open(), -1);

    // With no match, no device is set and no event at all is posted, not even a tip.
    QCOMPARE(scenario.calls(QStringLiteral("cp3api"), "CPAPISetScannerW").size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(log.outline(), QStringList());
}

void TestCanon::selectsTheFirstNameThatHoldsCanon()
{
    // Added after the name of the earlier listing, which stays in the first slot.
    ScannerScenario scenario(canonScenario({{"devices", QJsonArray{"Fujitsu fi-7160", device}}}));
    Canon &canon = static_cast<Canon &>(*currentScanner);
    canon.init();

    // The non-matching first name is skipped. Exactly one `CPAPISetScannerW` call is made, with
    // the device's full name.
    QCOMPARE(canon.open(), 0);

    const QList<QJsonObject> selected =
        scenario.calls(QStringLiteral("cp3api"), "CPAPISetScannerW");
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().value("name").toString(), device);
    QCoreApplication::processEvents();
    // Choosing the device posts a single `ShowDevice` event, titled with that name.
    QCOMPARE(log.outline(), QStringList{QStringLiteral("ShowDevice")});
    QCOMPARE(log.entries.first().title, device);
}

void TestCanon::reportsAListingWithoutDevices_data()
{
    QTest::addColumn<int>("listResult");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("selections");

    // A failed listing goes on with the names of earlier listings.
    QTest::newRow("none listed") << 0 << -1 << 0;
    // Row "listing failed": the listing returns -4003, yet `open()` returns 0 and one device is
    // selected from the names kept from earlier tests.
    QTest::newRow("listing failed") << -4003 << 0 << 1;
}

void TestCanon::reportsAListingWithoutDevices()
{
    QFETCH(int, listResult);
    QFETCH(int, answer);
    QFETCH(int, selections);
    ScannerScenario scenario(canonScenario({{"listResult", listResult}}));
    Canon &canon = static_cast<Canon &>(*currentScanner);
    canon.init();

    QCOMPARE(canon.open(), answer);

    QCOMPARE(scenario.calls(QStringLiteral("cp3api"), "CPAPISetScannerW").size(), selections);
    QCoreApplication::processEvents();
    const QList<ScanEventLog::Entry> tips = log.ofType(TipEvent::staticType());
    // In both rows the user gets exactly one not-connected tip, whether or not a device is
    // selected afterwards.
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().title, AppConstants::deviceNotConnectedMessage.at(0));
    QCOMPARE(tips.first().text, AppConstants::deviceNotConnectedMessage.at(1));
}

void TestCanon::savesEachPageWithItsEventsInOrder()
{
    ScannerScenario scenario(canonScenario());
    currentScanner->init();

    // `run()` returns 1 once the stack of three pages is done.
    QCOMPARE(currentScanner->run(), 1);
    QCoreApplication::processEvents();

    // The device is shown once, before the events of pages 1 to 3.
    QCOMPARE(log.outline(), QStringList{"ShowDevice"} + ScanEventLog::pageOutline(1, 3));
    const QList<ScanEventLog::Entry> records = log.ofType(AddScanRecordEvent::staticType());
    const QList<ScanEventLog::Entry> saves = log.ofType(SaveFileEvent::staticType());
    const QList<ScanEventLog::Entry> shown = log.ofType(ShowImageEvent::staticType());
    for (int page = 1; page <= 3; ++page) {
        const QString target = pagePath(batchDir->path(), page);
        QCOMPARE(records.at(page - 1).path, target);
        // The record's path and source are both the final file, while the save event's source is a
        // separate drawn image whose `Page` text names the page.
        QCOMPARE(records.at(page - 1).source, target);
        // Barcodes come from the scenario's list in order, so page 1 gets B1, and so on.
        QCOMPARE(records.at(page - 1).barcode, QStringLiteral("B%1").arg(page));
        QCOMPARE(saves.at(page - 1).path, target);
        QCOMPARE(drawnPageNumber(saves.at(page - 1).source), page);
        QCOMPARE(shown.at(page - 1).path, target);
    }
    // The shared page counter ends at 3 and is what the next stack continues from.
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), 3);
}

void TestCanon::numbersTheNextStackOnFromTheLast()
{
    ScannerScenario scenario(canonScenario());
    currentScanner->init();
    currentScanner->run();
    QCoreApplication::processEvents();
    // The first run's events are dropped, so the outline below holds only the second stack.
    log.clear();

    QCOMPARE(currentScanner->run(), 1);
    QCoreApplication::processEvents();

    // There is no `ShowDevice` this time, and the pages continue at 4 to 6 instead of restarting
    // at 1.
    QCOMPARE(log.outline(), ScanEventLog::pageOutline(4, 6));
    const QList<ScanEventLog::Entry> saves = log.ofType(SaveFileEvent::staticType());
    QCOMPARE(saves.first().path, pagePath(batchDir->path(), 4));
    // The last drawn image carries 6, so the counter reached the library as well as the file
    // names.
    QCOMPARE(drawnPageNumber(saves.last().source), 6);
    // The device was chosen once for the session.
    QCOMPARE(scenario.calls(QStringLiteral("cp3api"), "CPAPIListProbedDeviceW").size(), 1);
}

void TestCanon::appliesTheParameterTable_data()
{
    // `config` holds `KEY=value` pairs written over the baseline; `sideMode` is set straight on
    // `param`.
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<int>("sideMode");
    QTest::addColumn<QString>("calls");

    // R: CPAPISetParamRational, L: CPAPISetParamLong; "|" parts the set-up from the scan.
    const QString tail =
        " L1821=2 L4194=0 L147=5 L148=5 L1793=0 L2=3 L3=3 L1691=1 L1692=15 L9=1 L10=0";
    QTest::newRow("as configured")
        << QStringList{} << 3
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0" + tail + " | L1300=3";
    // `GDPI` overrides `DPI`: 300 gives `R282=300`. This row also sets `sideMode` 4, which appears
    // as `L1300=4`.
    QTest::newRow("imposed resolution")
        << QStringList{"GDPI=300"} << 4
        << "R282=300 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0" + tail + " | L1300=4";
    // `GDPI` 0 falls back to the configured 200.
    QTest::newRow("imposed resolution 0")
        << QStringList{"GDPI=0"} << 1
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0" + tail + " | L1300=1";
    // `PAGESIZE=5` turns `L1403` to 0 and adds `R1294=5` right after it.
    QTest::newRow("page size")
        << QStringList{"PAGESIZE=5"} << 3
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=0 R1294=5 L104=0" + tail +
               " | L1300=3";
    QTest::newRow("compression")
        << QStringList{"COMPRESSRATIO=80"} << 3
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0 L1821=2 L4194=0 L147=5 "
           "L148=5 L1793=0 L62=80 L2=3 L3=3 L1691=1 L1692=15 L9=1 L10=0 | L1300=3";
    // Brightness and contrast are sent after `L1300`, with the scan's own parameters rather than
    // in the set-up.
    QTest::newRow("brightness and contrast")
        << QStringList{"IMAGEBRIGHT=150", "IMAGECONTRAST=40"} << 3
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0" + tail +
               " | L1300=3 L1282=150 L1281=40";
    // Brightness 0 and a contrast that does not parse as a number send neither parameter.
    QTest::newRow("brightness 0, contrast not a number")
        << QStringList{"IMAGEBRIGHT=0", "IMAGECONTRAST=high"} << 3
        << "R282=200 L277=2 L258=8 L4176=1 L1110=1 L1844=1 L1403=1 L104=0" + tail + " | L1300=3";
}

void TestCanon::appliesTheParameterTable()
{
    QFETCH(QStringList, config);
    QFETCH(int, sideMode);
    QFETCH(QString, calls);
    for (const QString &pair : config) {
        // `section('=', 1)` keeps everything after the first '=', so a value may itself contain
        // '='.
        writeConfig(QStringLiteral("CONFIG"), pair.section('=', 0, 0), pair.section('=', 1));
    }
    currentScanner->param.sideMode = sideMode;
    // One page per stack keeps the recorded calls to a single scan. This replaces the whole
    // `pages` object.
    ScannerScenario scenario(canonScenario({}, {{"pages", QJsonObject{{"perStack", 1}}}}));
    currentScanner->init();

    currentScanner->run();

    QStringList made;
    bool extrasZero = true;
    // Rebuilds the call list in the same "L<param>=<value>" and "R<param>=<value>" form as the
    // data rows.
    for (const QJsonObject &call : scenario.calls(QStringLiteral("cp3api"))) {
        const QString name = call.value("call").toString();
        if (name == QLatin1String("CPAPIScanBatch")) {
            made << QStringLiteral("|");
        }
        if (name != QLatin1String("CPAPISetParamLong") &&
            name != QLatin1String("CPAPISetParamRational")) {
            continue;
        }
        made << QStringLiteral("%1%2=%3")
                    .arg(name.endsWith(QLatin1String("Long")) ? "L" : "R")
                    .arg(call.value("param").toInt())
                    .arg(call.value("value").toInt());
        for (const QJsonValue &extra : call.value("extra").toArray()) {
            // Every extra argument of every set call must be 0.
            extrasZero = extrasZero && extra.toInt() == 0;
        }
    }
    // The batch call is recorded when it returns, after the scan's own parameters.
    made.removeAll(QStringLiteral("|"));
    const QStringList parts = calls.split(QStringLiteral(" | "));
    QCOMPARE(made.join(' '), parts.join(' '));
    QVERIFY(extrasZero);
    QCOMPARE(currentScanner->imageTypeName, QStringLiteral(".jpg"));

    const QList<QJsonObject> blocks =
        scenario.calls(QStringLiteral("cp3api"), "CPAPISetScanParamW");
    QCOMPARE(blocks.size(), 1);
    // The parameter block is sent once per run, with these exact words.
    QCOMPARE(blocks.first().value("words").toArray(),
             (QJsonArray{48, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
}

void TestCanon::reportsARefusedParameterBlockAndGoesOn()
{
    // The library refuses the parameter block with `CPAPI_ERR_SCAN_PARAM`.
    ScannerScenario scenario(canonScenario({{"setScanParamResult", CPAPI_ERR_SCAN_PARAM}}));
    ModalWatcher watcher;
    currentScanner->init();
    currentScanner->open();

    currentScanner->setParams();

    // The refusal is shown once in a modal box.
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("消息"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("初始化参数发生错误"));
    // Setting up still goes on. The 18 long calls are the 7 before the shared tail plus the tail's
    // 11, and the rational call is `R282`, as in the "as configured" row without its scan part.
    QCOMPARE(scenario.calls(QStringLiteral("cp3api"), "CPAPISetParamLong").size(), 18);
    QCOMPARE(scenario.calls(QStringLiteral("cp3api"), "CPAPISetParamRational").size(), 1);
}

void TestCanon::stopCancelsFromTheNextPageUntilTheNextScan()
{
    // A question before page 2 of the first stack: the scan is ended while it is open, after
    // the library has polled for cancelling and before it saves the page.
    const QJsonArray questions{
        QJsonObject{{"stack", 1}, {"beforePage", 2}, {"message", "0x8085"}, {"kind", 2}}};
    ScannerScenario scenario(canonScenario({{"questions", questions}}));
    ModalWatcher watcher;
    watcher.answer(QMessageBox::Yes);
    // `stop()` runs while the question box is open: after the library has polled for cancelling,
    // but before page 2 is saved.
    watcher.whileOpen = [](const ModalWatcher::Seen &) { currentScanner->stop(); };
    currentScanner->init();

    currentScanner->run();
    QCoreApplication::processEvents();

    QCOMPARE(watcher.seen.size(), 1);
    // Page 2 still counts and is reported; its answer stops the rest.
    QCOMPARE(log.outline(), QStringList{"ShowDevice"} + ScanEventLog::pageOutline(1, 2));
    QList<int> pageAnswers;
    for (const QJsonObject &call : scenario.calls(QStringLiteral("cp3api"), "callback")) {
        if (call.value("message").toInt() == CPAPI_MSG_PAGE_SAVED) {
            pageAnswers << call.value("answer").toInt();
        }
    }
    // The page-saved callback answers 1 for page 1 and -1 for page 2, which is how the library is
    // told to stop.
    QCOMPARE(pageAnswers, (QList<int>{1, -1}));
    // After the scan the cancel poll still answers 1, so the stop holds until the next scan.
    QCOMPARE(Canon::cpapiEventCallback(CPAPI_MSG_CANCEL_POLL, 0, 0, 0), 1);

    // The next scan starts afresh.
    log.clear();
    // The counter continues at 3, because two pages were counted before the stop.
    currentScanner->run();
    QCoreApplication::processEvents();

    QCOMPARE(log.outline(), ScanEventLog::pageOutline(3, 5));
    // The new `run()` cleared the stop, so the poll now answers 0.
    QCOMPARE(Canon::cpapiEventCallback(CPAPI_MSG_CANCEL_POLL, 0, 0, 0), 0);
}

void TestCanon::asksItsQuestionsOnTheGuiThread_data()
{
    QTest::addColumn<bool>("emptyFeeder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("pages");

    // `button` is the button the watcher presses, or 0 when no box should appear. `answer` is what
    // the callback returns to the library, and `pages` is how many pages get saved.
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    const int cancel = QMessageBox::Cancel;
    const QString tip = QStringLiteral("提示");
    // Kind 1 comes from the library itself while the feeder is empty.
    QTest::newRow("no paper, Yes") << true << "0x8085" << 1 << yes << 1 << tip << 3;
    // A box answered No gives -1, and no page of the stack is saved.
    QTest::newRow("no paper, No") << true << "0x8085" << 1 << no << -1 << tip << 0;
    QTest::newRow("kind 2, Yes") << false << "0x8085" << 2 << yes << 1 << "" << 3;
    QTest::newRow("kind 2, No") << false << "0x8085" << 2 << no << -1 << "" << 0;
    QTest::newRow("kind 3, Yes") << false << "0x8085" << 3 << yes << 1 << "" << 3;
    // For kind 3, No answers 2 and the stack still scans, while Cancel answers -1 and stops it.
    QTest::newRow("kind 3, No") << false << "0x8085" << 3 << no << 2 << "" << 3;
    QTest::newRow("kind 3, Cancel") << false << "0x8085" << 3 << cancel << -1 << "" << 0;
    // Kind 4 shows no box and answers -1, while kind 9 shows none and answers 0, so scanning goes
    // on.
    QTest::newRow("kind 4, no box") << false << "0x8085" << 4 << 0 << -1 << "" << 0;
    QTest::newRow("kind 9, no box") << false << "0x8085" << 9 << 0 << 0 << "" << 3;
    QTest::newRow("0x8087 kind 1, Yes") << false << "0x8087" << 1 << yes << 1 << "" << 3;
    QTest::newRow("0x8087 kind 1, No") << false << "0x8087" << 1 << no << -1 << "" << 0;
    // For message 0x8087 only kind 1 asks; kind 2 answers 0 without a box.
    QTest::newRow("0x8087 kind 2, no box") << false << "0x8087" << 2 << 0 << 0 << "" << 3;
}

void TestCanon::asksItsQuestionsOnTheGuiThread()
{
    QFETCH(bool, emptyFeeder);
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(int, button);
    QFETCH(int, answer);
    QFETCH(QString, title);
    QFETCH(int, pages);
    const QJsonObject question{
        {"stack", 0}, {"beforePage", 1}, {"message", message}, {"kind", kind}, {"number", 7}};
    ScannerScenario scenario(emptyFeeder ? canonScenario({}, {{"emptyFeeder", 1}})
                                         : canonScenario({{"questions", QJsonArray{question}}}));
    ModalWatcher watcher;
    // With no answer set, any box would not be answered, so rows with 0 expect none.
    if (button != 0) {
        watcher.answer(QMessageBox::StandardButton(button));
    }
    currentScanner->init();

    currentScanner->run();
    QCoreApplication::processEvents();

    const QList<QJsonObject> asked = questionCalls(scenario);
    QCOMPARE(asked.size(), 1);
    // The row's message is hex text; "0x8085" parses with base 16 to the number the library sent.
    QCOMPARE(asked.first().value("message").toInt(), message.toInt(nullptr, 16));
    // The question's kind travels to the callback as its argument.
    QCOMPARE(asked.first().value("argument").toInt(), kind);
    QCOMPARE(asked.first().value("answer").toInt(), answer);
    // The library's thread waited for the answer of a box of the GUI thread.
    QCOMPARE(watcher.seen.size(), button != 0 ? 1 : 0);
    if (button != 0) {
        // The box was owned by the GUI thread even though the library's thread asked, and that
        // thread blocked until the answer came back.
        QVERIFY(watcher.seen.first().ownedByGuiThread);
        QCOMPARE(watcher.seen.first().title, title);
        if (emptyFeeder) {
            QCOMPARE(watcher.seen.first().text, AppConstants::noPaperMessage);
        } else if (kind == 3) {
            QVERIFY2(watcher.seen.first().text.contains(QLatin1Char('7')),
                     qPrintable(watcher.seen.first().text));
        }
    }
    QCOMPARE(log.count(SaveFileEvent::staticType()), pages);
}

void TestCanon::reportsABatchErrorAsATip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    QTest::newRow("jam") << -4426 << QStringLiteral("发生 JAM 时出现的错误。 ")
                         << QStringLiteral(
                                "请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好");
    QTest::newRow("cover open") << -4429 << QStringLiteral("盖板打开时出现的错误。") << "";
    QTest::newRow("unknown") << -4999 << QStringLiteral("未知错误。") << "-4999";
    // Busy (-4004) is reported by `scan()` but gives no tip.
    QTest::newRow("busy is not shown") << -4004 << ""
                                       << "";
}

void TestCanon::reportsABatchErrorAsATip()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);
    ScannerScenario scenario(
        canonScenario({}, {{"error", QJsonObject{{"stack", 1}, {"page", 2}, {"code", code}}}}));
    currentScanner->init();
    currentScanner->open();
    currentScanner->setParams();
    // Events from `open()` and `setParams()` are flushed and dropped, so the outline holds only
    // the scan.
    QCoreApplication::processEvents();
    log.clear();

    // `scan()` returns the library's error code unchanged.
    QCOMPARE(currentScanner->scan(), code);
    QCoreApplication::processEvents();

    // The page before the failure stays saved and reported.
    QStringList expected = ScanEventLog::pageOutline(1, 1);
    // The tip follows page 1's events and uses the same title and text as `ErrHelper`'s table; an
    // unknown code gets its number as text.
    if (!title.isEmpty()) {
        expected << QStringLiteral("Tip");
    }
    QCOMPARE(log.outline(), expected);
    if (!title.isEmpty()) {
        QCOMPARE(log.entries.last().title, title);
        QCOMPARE(log.entries.last().text, text);
    }
}

// `QTEST_MAIN` builds a GUI application, which the modal boxes in these tests need.
QTEST_MAIN(TestCanon)
#include "tst_canon.moc"
