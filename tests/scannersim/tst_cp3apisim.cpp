// The simulated Canon library, driven through its C entry points as the client's backend drives
// them: device listing, the parameter calls, and batches reported from a thread of its own.

#include "cpapi.h"
#include "pageimage.h"
#include "scenariofile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QLibrary>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <functional>

namespace {

// One call of onEvent, with the thread it ran on.
struct Event
{
    unsigned int message;
    intptr_t argument;
    int number;
    bool onGuiThread;
};

struct Page
{
    QString path;
    QString barcode;
    // The page number PageImage reads back from the saved file.
    int drawnNumber;
    bool exists;
    // Whether the main thread ran a queued call while this callback was waiting for it.
    bool guiAnsweredMeanwhile;
    // Copied from the page info, so a test can compare it with the resolution the client set.
    uint32_t resolution;
};

// What the callbacks saw; they are plain functions, as the library wants them.
struct Probe
{
    QList<Event> events;
    QList<Page> pages;
    QStringList devices;
    // When set, its result replaces the default answer in onEvent.
    std::function<int(unsigned int, intptr_t)> answer;
};
// The callbacks are plain function pointers with no context, so they write to this global; init
// replaces it before each test.
Probe probe;

// Records every event. For a saved page it also reads the path and barcode as wide strings from
// the CpApiPageInfo the argument points to, then checks the file and the main thread before
// answering.
int SCAN_VENDOR_API onEvent(unsigned int message, intptr_t argument, int number, intptr_t)
{
    probe.events << Event{message, argument, number,
                          QThread::currentThread() == QCoreApplication::instance()->thread()};
    if (message == CPAPI_MSG_PAGE_SAVED) {
        const auto *info = reinterpret_cast<const CpApiPageInfo *>(argument);
        const QString path = QString::fromWCharArray(info->imagePath);
        // A question asked of the GUI thread must be answered while the batch runs.
        QSemaphore answered;
        // The batch runs on the library's thread while the main thread sits inside CPAPIScanBatch.
        // This queued call runs only if the library keeps the caller's event loop going during the
        // batch.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&answered] { answered.release(); },
            Qt::QueuedConnection);
        // Waits up to 5000 ms. A false result means the main thread never ran the queued call.
        const bool guiAnswered = answered.tryAcquire(1, 5000);
        probe.pages << Page{path,
                            QString::fromWCharArray(info->barcode),
                            PageImage::numberOfFile(path),
                            QFileInfo(path).isFile(),
                            guiAnswered,
                            info->resolution};
    }
    if (probe.answer) {
        return probe.answer(message, argument);
    }
    // By default a saved page or a page start is answered 1 and every other message 0.
    return message == CPAPI_MSG_PAGE_SAVED || message == CPAPI_MSG_PAGE_START ? 1 : 0;
}

int SCAN_VENDOR_API onDevice(const wchar_t *name)
{
    probe.devices << QString::fromWCharArray(name);
    return 0;
}

// Top-level keys in extra replace the defaults whole, without merging. For example, {"pages":
// {"perStack": 1, "delayMs": 0}} drops the default dpi of 20 altogether.
QJsonObject canonScenario(QJsonObject extra = QJsonObject())
{
    QJsonObject scenario{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 5}, {"dpi", 20}}},
                         {"canon", QJsonObject{{"devices", QJsonArray{"CANON DR-M160II"}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        scenario.insert(it.key(), it.value());
    }
    return scenario;
}

}  // namespace

class TestCp3ApiSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void exportsAllEntryPoints();
    void listsDevicesThroughTheCallback_data();
    void listsDevicesThroughTheCallback();
    void deliversPagesFromItsOwnThread();
    void recordsWhatTheClientPassed();
    void answersEndTheBatch_data();
    void answersEndTheBatch();
    void emptyFeederAsksForPaper_data();
    void emptyFeederAsksForPaper();
    void errorCodeStopsTheBatch();
    void refusesToScanBeforeSetUp();

private:
    template <typename T>
    T entry(const char *name)
    {
        // Resolves the name on every call and returns a null pointer when the library does not
        // export it.
        return reinterpret_cast<T>(library.resolve(name));
    }
    // Initialises, selects the first device, hands over the block and scans one batch.
    int setUpAndScan();
    QList<int> drawnNumbers() const;
    int count(unsigned int message) const;

    QLibrary library;
    // The parameter block given to CPAPISetScanParamW; init rebuilds it before each test.
    CpApiScanParam block{};
};

void TestCp3ApiSim::initTestCase()
{
    library.setFileName(ScenarioFile::libraryPath("CP3API.DLL"));
    // Loaded once for every test, from SCAN_APP_DIR when that is set.
    QVERIFY2(library.load(), qPrintable(library.errorString()));
}

void TestCp3ApiSim::init()
{
    // Resets the block with its size field set to sizeof(CpApiScanParam).
    // recordsWhatTheClientPassed expects these first words in the record.
    probe = Probe();
    block = CpApiScanParam{};
    block.size = sizeof(CpApiScanParam);
    block.word1 = 1;
    block.word2 = 1;
    block.eventCallback = onEvent;
}

int TestCp3ApiSim::setUpAndScan()
{
    // Stops at the first failing step. A listing with no device never reaches
    // probe.devices.first(), because the list must report at least one device first.
    if (entry<CPAPIInitializeProc>("CPAPIInitialize")(0) != 0 ||
        entry<CPAPIListProbedDeviceWProc>("CPAPIListProbedDeviceW")(onDevice) < 1 ||
        entry<CPAPISetScannerWProc>("CPAPISetScannerW")(
            probe.devices.first().toStdWString().c_str()) != 0 ||
        entry<CPAPISetScanParamWProc>("CPAPISetScanParamW")(&block) != 0) {
        return 1;  // never a result of a batch
    }
    return entry<CPAPIScanBatchProc>("CPAPIScanBatch")();
}

QList<int> TestCp3ApiSim::drawnNumbers() const
{
    QList<int> numbers;
    for (const Page &page : probe.pages) {
        numbers << page.drawnNumber;
    }
    return numbers;
}

int TestCp3ApiSim::count(unsigned int message) const
{
    return static_cast<int>(
        std::count_if(probe.events.begin(), probe.events.end(),
                      [message](const Event &e) { return e.message == message; }));
}

void TestCp3ApiSim::exportsAllEntryPoints()
{
    // cpApiEntryPoints lists the names; the failing one becomes the message.
    for (const char *name : cpApiEntryPoints) {
        QVERIFY2(library.resolve(name), name);
    }
}

void TestCp3ApiSim::listsDevicesThroughTheCallback_data()
{
    QTest::addColumn<QJsonObject>("canon");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("result");
    // result is the device count or the listing's error code. With listResult set, no name reaches
    // the callback even though a device is configured.
    QTest::newRow("two devices") << QJsonObject{{"devices", QJsonArray{"CANON A", "canon b"}}}
                                 << QStringList{"CANON A", "canon b"} << 2;
    QTest::newRow("none") << QJsonObject{} << QStringList{} << 0;
    QTest::newRow("failing listing")
        << QJsonObject{{"devices", QJsonArray{"CANON A"}}, {"listResult", -4003}} << QStringList{}
        << -4003;
}

void TestCp3ApiSim::listsDevicesThroughTheCallback()
{
    QFETCH(QJsonObject, canon);
    QFETCH(QStringList, listed);
    QFETCH(int, result);
    // The scenario file is written and published before any library call in this scope.
    ScenarioFile scenario(QJsonObject{{"canon", canon}});
    QCOMPARE(entry<CPAPIInitializeProc>("CPAPIInitialize")(0), 0);
    QCOMPARE(entry<CPAPIListProbedDeviceWProc>("CPAPIListProbedDeviceW")(onDevice), result);
    QCOMPARE(probe.devices, listed);
}

void TestCp3ApiSim::deliversPagesFromItsOwnThread()
{
    // Only two barcodes are given for a stack of three, so the third page reports an empty one.
    ScenarioFile scenario(canonScenario({{"barcodes", QJsonArray{"A1", "A2"}}}));
    QCOMPARE(setUpAndScan(), 0);

    // A single batch delivers the whole stack, with pages numbered from 1.
    QCOMPARE(drawnNumbers(), (QList<int>{1, 2, 3}));
    QStringList barcodes;
    for (const Page &page : probe.pages) {
        QVERIFY2(page.exists, qPrintable(page.path));
        QCOMPARE(QImageReader(page.path).format(), QByteArray("jpeg"));
        QVERIFY(page.guiAnsweredMeanwhile);
        barcodes << page.barcode;
    }
    QCOMPARE(barcodes, (QStringList{"A1", "A2", ""}));
    for (const Event &event : probe.events) {
        // Each callback ran on the library's thread, never on the GUI thread.
        QVERIFY(!event.onGuiThread);
    }
    QCOMPARE(count(CPAPI_MSG_CANCEL_POLL), 2);  // between the pages
    // The batch ends with CPAPI_MSG_BATCH_END, right after the last saved page.
    QCOMPARE(probe.events.last().message, static_cast<unsigned int>(CPAPI_MSG_BATCH_END));
    QCOMPARE(probe.events.at(probe.events.size() - 2).message,
             static_cast<unsigned int>(CPAPI_MSG_PAGE_SAVED));

    // The next stack goes on counting, in new files.
    probe.pages.clear();
    // A second batch needs no new set-up. Its pages go on to 4, 5 and 6 and are written to new
    // files.
    QCOMPARE(entry<CPAPIScanBatchProc>("CPAPIScanBatch")(), 0);
    QCOMPARE(drawnNumbers(), (QList<int>{4, 5, 6}));
    QVERIFY(probe.pages.first().path != probe.pages.last().path);
}

void TestCp3ApiSim::recordsWhatTheClientPassed()
{
    // With these pages settings, one page per stack is scanned at once.
    ScenarioFile scenario(canonScenario({{"pages", QJsonObject{{"perStack", 1}, {"delayMs", 0}}}}));
    QCOMPARE(entry<CPAPIInitializeProc>("CPAPIInitialize")(0), 0);
    QCOMPARE(entry<CPAPIListProbedDeviceWProc>("CPAPIListProbedDeviceW")(onDevice), 1);
    QCOMPARE(entry<CPAPISetScannerWProc>("CPAPISetScannerW")(L"CANON DR-M160II"), 0);
    // Index 2 of word3to8 is index 5 of the recorded words: size, word1, word2, then word3to8 from
    // index 3. That is why 77 shows up at position 5 of the expected array.
    block.word3to8[2] = 77;
    QCOMPARE(entry<CPAPISetScanParamWProc>("CPAPISetScanParamW")(&block), 0);
    // The rational call records two extra values and each long call one, as the expected [param,
    // value, extra count] triples show. The value 30 given here is the resolution the saved page
    // later reports.
    entry<CPAPISetParamRationalProc>("CPAPISetParamRational")(282, 30, 0, 0);
    entry<CPAPISetParamLongProc>("CPAPISetParamLong")(277, 2, 0);
    entry<CPAPISetParamLongProc>("CPAPISetParamLong")(1403, 1, 0);
    QCOMPARE(entry<CPAPIScanBatchProc>("CPAPIScanBatch")(), 0);

    QCOMPARE(scenario.calls("cp3api", "CPAPISetScannerW").first().value("name").toString(),
             QStringLiteral("CANON DR-M160II"));
    const QJsonObject passed = scenario.calls("cp3api", "CPAPISetScanParamW").first();
    const QJsonArray words{
        static_cast<int>(sizeof(CpApiScanParam)), 1, 1, 0, 0, 77, 0, 0, 0, 1, 0, 0};
    QCOMPARE(passed.value("words").toArray(), words);
    QVERIFY(passed.value("callback").toBool());

    QList<QList<int>> params;
    for (const QJsonObject &call : scenario.calls("cp3api")) {
        if (call.value("call").toString().startsWith("CPAPISetParam")) {
            params << QList<int>{call.value("param").toInt(), call.value("value").toInt(),
                                 call.value("extra").toArray().size()};
        }
    }
    QCOMPARE(params, (QList<QList<int>>{{282, 30, 2}, {277, 2, 1}, {1403, 1, 1}}));
    // The page is scanned at the resolution the client set.
    QCOMPARE(probe.pages.size(), 1);
    QCOMPARE(probe.pages.first().resolution, 30u);
}

void TestCp3ApiSim::answersEndTheBatch_data()
{
    QTest::addColumn<QJsonArray>("questions");
    QTest::addColumn<unsigned int>("answeredMessage");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("pages");
    // Each row answers one message with answer and leaves the rest at their defaults. Answering a
    // saved page with -1 stops the batch after one page. Answering the cancel poll with 1 does the
    // same.
    QTest::newRow("page saved answered -1")
        << QJsonArray{} << unsigned(CPAPI_MSG_PAGE_SAVED) << -1 << 1;
    QTest::newRow("cancel poll answered 1")
        << QJsonArray{} << unsigned(CPAPI_MSG_CANCEL_POLL) << 1 << 1;
    // A question before page 2: -1 leaves one page, 2 lets all three through. Its message key is a
    // string here but a number in confirm.
    const QJsonObject kind3{{"beforePage", 2}, {"message", "0x8085"}, {"kind", 3}, {"number", 7}};
    QTest::newRow("kind 3 cancelled")
        << QJsonArray{kind3} << unsigned(CPAPI_MSG_QUESTION) << -1 << 1;
    QTest::newRow("kind 3 no goes on")
        << QJsonArray{kind3} << unsigned(CPAPI_MSG_QUESTION) << 2 << 3;
    // A confirmation before page 3: -1 leaves two pages, 1 lets the third through.
    const QJsonObject confirm{{"beforePage", 3}, {"message", 0x8087}, {"kind", 1}};
    QTest::newRow("confirm declined")
        << QJsonArray{confirm} << unsigned(CPAPI_MSG_CONFIRM) << -1 << 2;
    QTest::newRow("confirm accepted")
        << QJsonArray{confirm} << unsigned(CPAPI_MSG_CONFIRM) << 1 << 3;
}

void TestCp3ApiSim::answersEndTheBatch()
{
    QFETCH(QJsonArray, questions);
    QFETCH(unsigned int, answeredMessage);
    QFETCH(int, answer);
    QFETCH(int, pages);
    ScenarioFile scenario(canonScenario(
        {{"canon", QJsonObject{{"devices", QJsonArray{"CANON X"}}, {"questions", questions}}}}));
    // Captures the row's values by copy. Unlike the default in onEvent, a page start gets 0 here
    // unless it is the answered message.
    probe.answer = [=](unsigned int message, intptr_t) {
        if (message == answeredMessage) {
            return answer;
        }
        return message == CPAPI_MSG_PAGE_SAVED ? 1 : 0;
    };
    // CPAPIScanBatch still returns 0 when an answer ends the batch early.
    QCOMPARE(setUpAndScan(), 0);
    QCOMPARE(probe.pages.size(), pages);
    if (!questions.isEmpty()) {
        const QJsonObject question = questions.first().toObject();
        const auto asked =
            std::find_if(probe.events.begin(), probe.events.end(),
                         [&](const Event &e) { return e.message == answeredMessage; });
        QVERIFY(asked != probe.events.end());
        // The event carries the question's kind as its argument and its number as its number.
        // confirm has no number key, so toInt gives 0 there.
        QCOMPARE(asked->argument, static_cast<intptr_t>(question.value("kind").toInt()));
        QCOMPARE(asked->number, question.value("number").toInt());
    }
}

void TestCp3ApiSim::emptyFeederAsksForPaper_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("pages");
    QTest::newRow("no") << -1 << 0;
    QTest::newRow("yes, paper loaded") << 1 << 3;
}

void TestCp3ApiSim::emptyFeederAsksForPaper()
{
    QFETCH(int, answer);
    QFETCH(int, pages);
    // An empty feeder makes the library ask a question before any page, with CPAPI_ASK_NO_PAPER as
    // the argument. -1 scans nothing, and 1 scans the full stack of three.
    ScenarioFile scenario(canonScenario({{"emptyFeeder", 1}}));
    probe.answer = [=](unsigned int message, intptr_t) {
        if (message == CPAPI_MSG_QUESTION) {
            return answer;
        }
        return message == CPAPI_MSG_PAGE_SAVED ? 1 : 0;
    };
    QCOMPARE(setUpAndScan(), 0);
    QCOMPARE(count(CPAPI_MSG_QUESTION), 1);
    QCOMPARE(probe.events.first().message, static_cast<unsigned int>(CPAPI_MSG_QUESTION));
    QCOMPARE(probe.events.first().argument, static_cast<intptr_t>(CPAPI_ASK_NO_PAPER));
    QCOMPARE(probe.pages.size(), pages);
}

void TestCp3ApiSim::errorCodeStopsTheBatch()
{
    ScenarioFile scenario(
        canonScenario({{"error", QJsonObject{{"stack", 1}, {"page", 2}, {"code", -4426}}}}));
    // The error set for stack 1, page 2 makes the batch return its code after delivering only page
    // 1.
    QCOMPARE(setUpAndScan(), -4426);
    QCOMPARE(drawnNumbers(), QList<int>{1});
    // Only the first stack jams.
    probe.pages.clear();
    // The next batch starts at 2, so the page that failed used no number.
    QCOMPARE(entry<CPAPIScanBatchProc>("CPAPIScanBatch")(), 0);
    QCOMPARE(drawnNumbers(), (QList<int>{2, 3, 4}));
}

void TestCp3ApiSim::refusesToScanBeforeSetUp()
{
    ScenarioFile scenario(canonScenario());
    // After CPAPIUnloadScannerDriver a batch fails with the driver-not-loaded code. After
    // CPAPIDone both the batch and the scanner selection fail with the not-initialised code. No
    // callback was ever registered, so no event arrives.
    QCOMPARE(entry<CPAPIInitializeProc>("CPAPIInitialize")(0), 0);
    QCOMPARE(entry<CPAPIUnloadScannerDriverProc>("CPAPIUnloadScannerDriver")(), 0);
    QCOMPARE(entry<CPAPIScanBatchProc>("CPAPIScanBatch")(), int(CPAPI_ERR_DRIVER_NOT_LOADED));
    QCOMPARE(entry<CPAPIDoneProc>("CPAPIDone")(), 0);
    QCOMPARE(entry<CPAPIScanBatchProc>("CPAPIScanBatch")(), int(CPAPI_ERR_NOT_INITIALIZED));
    QCOMPARE(entry<CPAPISetScannerWProc>("CPAPISetScannerW")(L"CANON DR-M160II"),
             int(CPAPI_ERR_NOT_INITIALIZED));
    QVERIFY(probe.events.isEmpty());
}

QTEST_GUILESS_MAIN(TestCp3ApiSim)
#include "tst_cp3apisim.moc"
