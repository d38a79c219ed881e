// The simulated HuaGo SDK, linked as the client links it: devices, the parameter block, and
// batches that start at once and deliver JPEG bytes from a thread of their own.

#include "hgscannersdk.h"
#include "pageimage.h"
#include "scenariofile.h"

#include <QImage>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// One call of onImage. drawnNumber is -1 for a no-paper record, and size comes from decoding the
// bytes as JPEG.
struct Delivery
{
    int drawnNumber;
    bool noPaper;
    bool onCallerThread;
    QSize size;
};

// The SDK's thread appends deliveries while the test thread reads them, so every access goes
// through deliveryMutex.
QMutex deliveryMutex;
QList<Delivery> deliveries;
// Set in initTestCase to the thread that runs the tests and calls the SDK.
QThread *callerThread = nullptr;
// While set, a delivery from another thread waits for a pass before it is taken.
std::atomic<bool> deliveriesHeld{false};
// Each release lets one held delivery go on.
QSemaphore deliveryPasses;

void SCAN_VENDOR_API onImage(HGImageRecord *record, void *)
{
    // Only a call from another thread waits here. A delivery made inside HG_StartScan on the
    // caller's thread would be recorded at once and caught by the isEmpty check after the start.
    if (deliveriesHeld && QThread::currentThread() != callerThread) {
        deliveryPasses.acquire();
    }
    const QByteArray bytes(reinterpret_cast<const char *>(record->data),
                           static_cast<int>(record->byteCount));
    // A record with zero width, height and bits per pixel is a no-paper record. Its bytes are not
    // read for a number, and decoding them gives an invalid size.
    const bool noPaper = record->width == 0 && record->height == 0 && record->bitsPerPixel == 0;
    QMutexLocker lock(&deliveryMutex);
    deliveries << Delivery{noPaper ? -1 : PageImage::numberOf(bytes), noPaper,
                           QThread::currentThread() == callerThread,
                           QImage::fromData(bytes, "JPEG").size()};
}

QList<Delivery> delivered()
{
    QMutexLocker lock(&deliveryMutex);
    // Returns a copy taken under the lock, so callers iterate without holding the mutex.
    return deliveries;
}

// Always marks the device present, overriding any present key the caller passes. The default delay
// between pages is 5 ms.
QJsonObject huagoScenario(QJsonObject huago = QJsonObject(), int delayMs = 5)
{
    huago.insert("present", true);
    return QJsonObject{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", delayMs}, {"dpi", 20}}},
                       {"huago", huago}};
}

}  // namespace

class TestHgScannerSdkSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noDeviceWithoutOne();
    void parameterBlockKeepsWhatItIsGiven();
    void startReturnsAtOnceAndPagesArriveOnItsOwnThread();
    void callbackRegisteredAfterStartGetsEveryPage();
    void startAndFeederFollowTheScenario_data();
    void startAndFeederFollowTheScenario();
    void stopReturnsOnceTheBatchHasEnded_data();
    void stopReturnsOnceTheBatchHasEnded();
    void aRefusedStopLeavesTheBatchRunning();

private:
    // Stores the handle in scanner so cleanup can stop a batch still running. The handle is null
    // when no device is listed.
    HG_SCANNER open();
    bool waitForDeliveries(int count);

    HG_SCANNER scanner = nullptr;
};

void TestHgScannerSdkSim::initTestCase()
{
    callerThread = QThread::currentThread();
}

void TestHgScannerSdkSim::init()
{
    QMutexLocker lock(&deliveryMutex);
    deliveries.clear();
}

void TestHgScannerSdkSim::cleanup()
{
    // Stops any batch before the callback is unregistered, so no SDK thread is still delivering
    // pages once the test ends.
    if (scanner) {
        HG_StopScan(scanner);
    }
    HG_Set_AquireImg_callback(nullptr, nullptr);
}

HG_SCANNER TestHgScannerSdkSim::open()
{
    HG_Init();
    unsigned char count = 0;
    const HG_DEVICE device = HG_GetDevices(&count);
    scanner = device ? HG_OpenScanner(device) : nullptr;
    return scanner;
}

bool TestHgScannerSdkSim::waitForDeliveries(int count)
{
    // qWaitFor processes events while it polls, for up to 30 s.
    return QTest::qWaitFor([count] { return delivered().size() >= count; }, 30000);
}

void TestHgScannerSdkSim::noDeviceWithoutOne()
{
    ScenarioFile scenario(QJsonObject{{"huago", QJsonObject{{"present", false}}}});
    HG_Init();
    // Starts at 7 to prove the call writes 0 when there is no device.
    unsigned char count = 7;
    QVERIFY(HG_GetDevices(&count) == nullptr);
    QCOMPARE(count, static_cast<unsigned char>(0));
}

void TestHgScannerSdkSim::parameterBlockKeepsWhatItIsGiven()
{
    ScenarioFile scenario(huagoScenario());
    QVERIFY(open());
    HGScanParams block{};
    // A size of 164 is accepted. The same call with 100 must fail, as checked below.
    QCOMPARE(HG_Get_Scan_Params(scanner, &block, 164), 0);
    block.words[HG_PARAM_COLOR_MODE] = HG_COLOR_GRAY;
    block.words[HG_PARAM_RESOLUTION] = 300;
    QCOMPARE(HG_Set_Scan_Params(scanner, block), 0);

    QJsonArray expected;
    for (const int32_t word : block.words) {
        expected << word;
    }
    // The most recent HG_Set_Scan_Params record holds the block word for word.
    QCOMPARE(scenario.calls("hgscannersdk", "HG_Set_Scan_Params").last().value("words").toArray(),
             expected);
    HGScanParams again{};
    QCOMPARE(HG_Get_Scan_Params(scanner, &again, 164), 0);
    QVERIFY(std::equal(std::begin(again.words), std::end(again.words), std::begin(block.words)));
    QVERIFY(HG_Get_Scan_Params(scanner, &again, 100) != 0);
}

void TestHgScannerSdkSim::startReturnsAtOnceAndPagesArriveOnItsOwnThread()
{
    ScenarioFile scenario(huagoScenario());
    QVERIFY(open());
    HG_Set_AquireImg_callback(onImage, nullptr);
    QCOMPARE(HG_Is_FeederLoaded(scanner), 1);
    // The first page waits in the callback until the start has returned: a start that
    // delivered its pages itself would deliver them here, on the calling thread.
    deliveriesHeld = true;
    QCOMPARE(HG_StartScan(scanner, -1), 0);
    QVERIFY(delivered().isEmpty());
    // The flag is cleared before the single pass is released, so later pages no longer wait and
    // only the held first page uses the pass.
    deliveriesHeld = false;
    deliveryPasses.release();

    QVERIFY(waitForDeliveries(3));
    QList<int> numbers;
    for (const Delivery &delivery : delivered()) {
        QVERIFY(!delivery.onCallerThread);
        QCOMPARE(delivery.size, QSize(165, 234));  // A4 at 20 dpi
        numbers << delivery.drawnNumber;
    }
    QCOMPARE(numbers, (QList<int>{1, 2, 3}));

    // The next stack goes on counting.
    QVERIFY(QTest::qWaitFor([&] { return HG_StartScan(scanner, -1) == 0; }, 30000));
    QVERIFY(waitForDeliveries(6));
    QCOMPARE(delivered().at(3).drawnNumber, 4);
}

void TestHgScannerSdkSim::callbackRegisteredAfterStartGetsEveryPage()
{
    // With no delay, the callback is registered 100 ms after the start, yet the first page
    // delivered is still number 1.
    ScenarioFile scenario(huagoScenario(QJsonObject(), 0));
    QVERIFY(open());
    QCOMPARE(HG_StartScan(scanner, -1), 0);
    QTest::qWait(100);
    HG_Set_AquireImg_callback(onImage, nullptr);
    QVERIFY(waitForDeliveries(3));
    QCOMPARE(delivered().first().drawnNumber, 1);
}

void TestHgScannerSdkSim::startAndFeederFollowTheScenario_data()
{
    QTest::addColumn<QJsonObject>("huago");
    QTest::addColumn<QJsonValue>("emptyFeeder");
    QTest::addColumn<int>("feederLoaded");
    QTest::addColumn<int>("startResult");
    QTest::addColumn<QList<bool>>("records");  // true: a no-paper record
    // A failing start delivers nothing. An empty feeder reports not loaded, yet the start succeeds
    // and sends one no-paper record. With noPaperRecord, that record follows the three pages.
    QTest::newRow("start fails") << QJsonObject{{"startResult", 7}} << QJsonValue(0) << 1 << 7
                                 << QList<bool>{};
    QTest::newRow("empty feeder") << QJsonObject{} << QJsonValue(true) << 0 << 0
                                  << QList<bool>{true};
    QTest::newRow("runs empty after the stack")
        << QJsonObject{{"noPaperRecord", true}} << QJsonValue(0) << 1 << 0
        << QList<bool>{false, false, false, true};
}

void TestHgScannerSdkSim::startAndFeederFollowTheScenario()
{
    QFETCH(QJsonObject, huago);
    QFETCH(QJsonValue, emptyFeeder);
    QFETCH(int, feederLoaded);
    QFETCH(int, startResult);
    QFETCH(QList<bool>, records);
    QJsonObject json = huagoScenario(huago, 0);
    // emptyFeeder is a top-level key, which huagoScenario does not build.
    json.insert("emptyFeeder", emptyFeeder);
    ScenarioFile scenario(json);
    QVERIFY(open());
    HG_Set_AquireImg_callback(onImage, nullptr);
    QCOMPARE(HG_Is_FeederLoaded(scanner), feederLoaded);
    QCOMPARE(HG_StartScan(scanner, -1), startResult);
    // When the start fails there is no batch to wait for, and deliveries are checked at once.
    if (startResult == 0) {
        // The batch's own record comes after its last delivery.
        QVERIFY(QTest::qWaitFor([&] { return !scenario.calls("hgscannersdk", "batch").isEmpty(); },
                                30000));
    }
    QList<bool> noPaper;
    for (const Delivery &delivery : delivered()) {
        noPaper << delivery.noPaper;
    }
    QCOMPARE(noPaper, records);
}

void TestHgScannerSdkSim::stopReturnsOnceTheBatchHasEnded_data()
{
    QTest::addColumn<int>("pagesAfterStop");
    QTest::newRow("before its next page") << 0;
    QTest::newRow("with the pages already in the device") << 2;
}

void TestHgScannerSdkSim::stopReturnsOnceTheBatchHasEnded()
{
    QFETCH(int, pagesAfterStop);
    // The next page would take long: only the ones already in the device come after the stop.
    ScenarioFile scenario(huagoScenario({{"pagesAfterStop", pagesAfterStop}}, 1500));
    QVERIFY(open());
    HG_Set_AquireImg_callback(onImage, nullptr);
    QCOMPARE(HG_StartScan(scanner, -1), 0);
    QVERIFY(waitForDeliveries(1));

    // HG_StopScan blocks until the batch has ended, so atStop is final. The later check confirms
    // nothing arrived after it.
    QCOMPARE(HG_StopScan(scanner), 0);
    const QList<Delivery> atStop = delivered();
    QVERIFY2(atStop.size() == 1 + pagesAfterStop, QByteArray::number(atStop.size()));
    for (int page = 0; page < atStop.size(); ++page) {
        QCOMPARE(atStop.at(page).drawnNumber, page + 1);
    }
    // The stopped batch wrote exactly one batch record.
    QCOMPARE(scenario.calls("hgscannersdk", "batch").size(), 1);
    QCOMPARE(delivered().size(), atStop.size());
}

void TestHgScannerSdkSim::aRefusedStopLeavesTheBatchRunning()
{
    // The first stop fails with 5 and the batch goes on to page 3. The second stop then returns 0.
    ScenarioFile scenario(huagoScenario({{"stopResult", 5}, {"stopFailures", 1}}, 100));
    QVERIFY(open());
    HG_Set_AquireImg_callback(onImage, nullptr);
    QCOMPARE(HG_StartScan(scanner, -1), 0);
    QVERIFY(waitForDeliveries(1));

    QCOMPARE(HG_StopScan(scanner), 5);
    QVERIFY(waitForDeliveries(3));
    QCOMPARE(delivered().last().drawnNumber, 3);
    QCOMPARE(HG_StopScan(scanner), 0);
}

QTEST_GUILESS_MAIN(TestHgScannerSdkSim)
#include "tst_hgscannersdksim.moc"
