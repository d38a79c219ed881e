/*
 * Simulates the HuaGo SDK as one shared object whose calls all take the mutex and log what they
 * did to the CallRecorder. init reads the scenario and resets the feeder when no batch thread is
 * alive. getDevices and openScanner hand out the addresses of two local objects as handles, and
 * the parameter calls copy the block in and out. startScan fixes a Batch from the feeder, the
 * scenario and the block, then runs it on a new QThread that waits for a callback, renders each
 * page as a JPEG and hands it over outside the lock. stopScan sets stopRequested and, unless it is
 * called on the batch thread, waits for that thread.
 */
#include "hgscanner.h"

#include "pageimage.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

namespace {

// A callback registered this long after the start still gets the whole batch.
const int callbackWaitMs = 5000;

// The handles the library hands out: addresses of its own objects.
char deviceObject;
char scannerObject;

// Handles are checked by address, so a call given any other pointer fails its handle check.
HG_DEVICE deviceHandle()
{
    return &deviceObject;
}

HG_SCANNER scannerHandle()
{
    return &scannerObject;
}

// Copies every word of the block into a JSON array, so that HG_Set_Scan_Params logs each value it
// was given.
QJsonArray wordsOf(const HGScanParams &params)
{
    QJsonArray words;
    for (const int32_t word : params.words) {
        words << word;
    }
    return words;
}

}  // namespace

HgScanner &HgScanner::instance()
{
    static HgScanner scanner;
    return scanner;
}

HgScanner::HgScanner() : recorder(QStringLiteral("hgscannersdk")), params(defaultParams()) {}

HgScanner::~HgScanner()
{
    // Set first so that pause and waitForCallback see it within about 5 ms; the thread then gets
    // up to 3 seconds to finish.
    stopRequested = true;
    if (worker && !worker->wait(3000)) {
        // A callback that never returns must not take the process down at exit.
        (void)worker.release();
    }
}

HGScanParams HgScanner::defaultParams()
{
    HGScanParams block;
    // Each word starts at 1000 plus its index, so word 3 holds 1003 and a word copied back
    // unchanged can be recognised; the named words below then overwrite their slots.
    for (int word = 0; word < hgScanParamWords; ++word) {
        block.words[word] = 1000 + word;
    }
    block.words[HG_PARAM_COLOR_MODE] = 2;  // black and white
    block.words[HG_PARAM_RESOLUTION] = 150;
    block.words[HG_PARAM_DUPLEX] = 1;
    block.words[HG_PARAM_BRIGHTNESS] = 128;
    block.words[HG_PARAM_CONTRAST] = 4;
    block.words[HG_PARAM_AUTO_CROP] = 0;
    block.words[HG_PARAM_AUTO_DESKEW] = 0;
    return block;
}

int HgScanner::init()
{
    QMutexLocker lock(&mutex);
    // A batch thread uses the feeder, so a repeated HG_Init during a batch only logs the call and
    // leaves the scenario, feeder and refusal count alone.
    if (!worker || worker->isFinished()) {
        scenario = Scenario::load();
        recorder.setDirectory(scenario.recordDir);
        feeder.reset(scenario);
        stopsRefused = 0;
    }
    recorder.record({{"call", "HG_Init"}, {"rc", HG_OK}});
    return HG_OK;
}

HG_DEVICE HgScanner::getDevices(unsigned char *deviceCount)
{
    QMutexLocker lock(&mutex);
    if (deviceCount) {
        *deviceCount = scenario.huagoPresent ? 1 : 0;
    }
    recorder.record({{"call", "HG_GetDevices"}, {"found", scenario.huagoPresent}});
    return scenario.huagoPresent ? deviceHandle() : nullptr;
}

HG_SCANNER HgScanner::openScanner(HG_DEVICE device)
{
    QMutexLocker lock(&mutex);
    const bool ok = scenario.huagoPresent && device == deviceHandle();
    // Only the first successful open resets the block; reopening an open scanner keeps what the
    // client set.
    if (ok && !opened) {
        opened = true;
        params = defaultParams();
    }
    recorder.record({{"call", "HG_OpenScanner"}, {"opened", ok}});
    return ok ? scannerHandle() : nullptr;
}

int HgScanner::getScanParams(HG_SCANNER scanner, HGScanParams *block, int size)
{
    QMutexLocker lock(&mutex);
    // The scenario's result is returned unless a handle, open-state, null or size check fails; the
    // size must equal sizeof(HGScanParams) exactly, and the block is copied out only on HG_OK.
    int rc = scenario.huagoGetParamsResult;
    if (scanner != scannerHandle() || !opened || !block ||
        size != static_cast<int>(sizeof(HGScanParams))) {
        rc = HG_ERR_INVALID_ARGUMENT;
    }
    if (rc == HG_OK) {
        *block = params;
    }
    recorder.record({{"call", "HG_Get_Scan_Params"}, {"size", size}, {"rc", rc}});
    return rc;
}

int HgScanner::setScanParams(HG_SCANNER scanner, const HGScanParams &block)
{
    QMutexLocker lock(&mutex);
    // A refused set leaves the stored block as it was, but the words it was given are still
    // logged.
    int rc = scenario.huagoSetParamsResult;
    if (scanner != scannerHandle() || !opened) {
        rc = HG_ERR_INVALID_ARGUMENT;
    }
    if (rc == HG_OK) {
        params = block;
    }
    recorder.record({{"call", "HG_Set_Scan_Params"}, {"words", wordsOf(block)}, {"rc", rc}});
    return rc;
}

int HgScanner::isFeederLoaded(HG_SCANNER scanner)
{
    QMutexLocker lock(&mutex);
    const int loaded = scanner == scannerHandle() && opened && feeder.hasPaper() ? 1 : 0;
    recorder.record({{"call", "HG_Is_FeederLoaded"}, {"rc", loaded}});
    return loaded;
}

int HgScanner::startScan(HG_SCANNER scanner, int count)
{
    QMutexLocker lock(&mutex);
    int rc = scenario.huagoStartResult;
    // A count of 0 is rejected; a negative count takes the whole stack, as below.
    if (scanner != scannerHandle() || !opened || count == 0) {
        rc = HG_ERR_INVALID_ARGUMENT;
    } else if (worker && worker->isRunning() && !batchRecorded) {
        rc = HG_ERR_BUSY;
    }
    recorder.record({{"call", "HG_StartScan"}, {"count", count}, {"rc", rc}});
    if (rc != HG_OK) {
        return rc;
    }
    if (worker) {
        // Replacing worker destroys the old QThread, which must have stopped running first.
        worker->wait();
    }
    Batch batch;
    batch.noPaper = !feeder.hasPaper();
    batch.stack = feeder.startStack();
    // With a stack of 10, a count of 3 gives 3 pages and a count of -1 gives all 10; with no paper
    // it is 0.
    batch.pages = batch.noPaper ? 0 : feeder.pagesInStack();
    if (count > 0) {
        batch.pages = qMin(batch.pages, count);
    }
    // The scenario's dpi wins when positive, then the block's resolution word, then 200; dpi 0
    // with the default word gives 150.
    batch.resolution =
        scenario.dpi > 0
            ? scenario.dpi
            : (params.words[HG_PARAM_RESOLUTION] > 0 ? params.words[HG_PARAM_RESOLUTION] : 200);
    batch.colorMode = params.words[HG_PARAM_COLOR_MODE];
    // The batch keeps its own copy of the scenario, so a later HG_Init cannot change it mid-run.
    batch.scenario = scenario;
    stopRequested = false;
    batchRecorded = false;
    // The batch is captured by value, so the thread owns its settings.
    worker.reset(QThread::create([this, batch] { runBatch(batch); }));
    worker->start();
    return HG_OK;
}

int HgScanner::stopScan(HG_SCANNER scanner)
{
    QThread *batch = nullptr;
    int rc = HG_OK;
    {
        QMutexLocker lock(&mutex);
        // A negative huagoStopFailures refuses every stop; a value of 2 refuses the first two
        // stops with huagoStopResult and lets the third succeed.
        const bool refuses =
            scenario.huagoStopFailures < 0 || stopsRefused < scenario.huagoStopFailures;
        rc = refuses ? scenario.huagoStopResult : HG_OK;
        if (scanner != scannerHandle() || !opened) {
            rc = HG_ERR_INVALID_ARGUMENT;
        } else if (rc != HG_OK) {
            ++stopsRefused;
        }
        if (rc == HG_OK) {
            stopRequested = true;
            // The thread is waited for outside the lock, because the batch takes the mutex for
            // each page and in deliver.
            batch = worker.get();
        }
        recorder.record({{"call", "HG_StopScan"}, {"rc", rc}});
    }
    // The batch has ended when the call returns: the pages already in the device have been
    // delivered by then.
    if (batch && batch != QThread::currentThread()) {
        // A stop made from inside the image callback runs on the batch thread, which cannot wait
        // for itself, so it returns at once.
        batch->wait();
    }
    return rc;
}

int HgScanner::setCallback(HG_AQUIREIMG_CALLBACK newCallback, void *userData)
{
    QMutexLocker lock(&mutex);
    callback = newCallback;
    callbackData = userData;
    recorder.record({{"call", "HG_Set_AquireImg_callback"}, {"callback", newCallback != nullptr}});
    return HG_OK;
}

void HgScanner::runBatch(const Batch &batch)
{
    // With no callback after 5 seconds, or after a stop, the whole batch is logged as lost.
    if (!waitForCallback()) {
        recorder.record({{"call", "batch"}, {"stack", batch.stack}, {"lost", batch.pages}});
        batchRecorded = true;
        return;
    }
    int delivered = 0;
    // Pages still in the device after a stop: with 2, a stop during page 3's pause still delivers
    // pages 3 and 4 and ends before page 5. The count drops only while a stop is in effect.
    int inDevice = batch.scenario.huagoPagesAfterStop;
    for (int page = 1; page <= batch.pages; ++page) {
        if (!pause(batch.scenario.delayMs) && inDevice-- <= 0) {
            break;
        }
        int running = 0;
        {
            QMutexLocker lock(&mutex);
            if (feeder.errorBeforePage(page) != 0) {
                break;  // the device stops; the SDK has no code to report
            }
            // The running number comes from the feeder under the lock, so it continues across
            // batches.
            running = feeder.nextPage();
        }
        // Any colour mode other than colour or gray renders as black and white.
        const PageImage image(running, batch.resolution, batch.scenario.widthMm,
                              batch.scenario.heightMm,
                              batch.colorMode == HG_COLOR_COLOR  ? PageImage::Color::Color
                              : batch.colorMode == HG_COLOR_GRAY ? PageImage::Color::Gray
                                                                 : PageImage::Color::BlackWhite,
                              batch.scenario.quality);
        const QByteArray jpeg = image.toJpeg();
        HGImageRecord record{};
        record.width = static_cast<uint32_t>(image.size().width());
        record.height = static_cast<uint32_t>(image.size().height());
        record.bitsPerPixel = batch.colorMode == HG_COLOR_COLOR ? 24 : 8;
        // The data points into jpeg, which lives only until the end of this loop pass, so the
        // callback must copy the bytes it keeps.
        record.data = reinterpret_cast<const unsigned char *>(jpeg.constData());
        record.format = hgFormatJpeg;
        record.byteCount = static_cast<uint32_t>(jpeg.size());
        deliver(&record, running);
        ++delivered;
    }
    // An empty record, width 0, reports no paper: always for an empty stack, and after a batch
    // that wasn't stopped when the scenario asks for it.
    if (batch.noPaper || (batch.scenario.huagoNoPaperRecord && !stopRequested)) {
        HGImageRecord empty{};
        deliver(&empty, 0);
    }
    recorder.record({{"call", "batch"}, {"stack", batch.stack}, {"delivered", delivered}});
    // Set last, so startScan's busy check cannot treat the thread as done before the log entry is
    // written.
    batchRecorded = true;
}

bool HgScanner::waitForCallback()
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        {
            QMutexLocker lock(&mutex);
            if (callback) {
                return true;
            }
        }
        if (stopRequested || timer.elapsed() > callbackWaitMs) {
            return false;
        }
        // Polls every 5 ms; a callback registered late still starts the batch from its first page.
        QThread::msleep(5);
    }
}

bool HgScanner::pause(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!stopRequested && timer.elapsed() < milliseconds) {
        // Sleeps at most 5 ms at a time so a stop is noticed quickly; 12 ms sleeps 5, 5, then 2. A
        // zero or negative wait returns at once.
        QThread::msleep(
            static_cast<unsigned long>(qMin<qint64>(5, milliseconds - timer.elapsed())));
    }
    return !stopRequested;
}

void HgScanner::deliver(HGImageRecord *record, int page)
{
    // The callback is copied under the lock and called without it, so a callback that calls back
    // into the SDK doesn't block on the non-recursive mutex.
    HG_AQUIREIMG_CALLBACK target = nullptr;
    void *data = nullptr;
    {
        QMutexLocker lock(&mutex);
        target = callback;
        data = callbackData;
    }
    if (target) {
        target(record, data);
    }
    // A record of width 0 is logged as the no-paper report.
    recorder.record({{"call", "page"},
                     {"page", page},
                     {"bytes", static_cast<qint64>(record->byteCount)},
                     {"noPaper", record->width == 0}});
}
