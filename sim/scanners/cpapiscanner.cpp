/*
 * Simulates the Canon scanner library from a Scenario. Initialisation loads the scenario, and
 * later calls check the initialised and scanning flags under one mutex and record their result.
 * scanBatch copies what a batch needs into a Batch under the lock. A worker thread then runs
 * runBatch, which asks about paper, walks the feeder's stack, writes each page as a JPEG and
 * reports it through the client's callback, while the calling thread keeps processing its events.
 * A callback must first be set through setScanParam and a scanner through setScanner. While a
 * batch runs, initialize, done, setScanner, setScanParam, unloadScannerDriver and scanBatch return
 * busy.
 */
#include "cpapiscanner.h"

#include "pageimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QThread>

#include <memory>
#include <string>

namespace {

// Yes to "load paper" is asked at most this often before the library gives up on a batch.
const int noPaperAsks = 3;

// Shared by all batches and only ever incremented, so page file names keep rising across batches
// within one process.
std::atomic<int> fileSequence{0};

QString wideString(const wchar_t *text)
{
    // A null pointer gives an empty QString instead of being read.
    return text ? QString::fromWCharArray(text) : QString();
}

}  // namespace

CpApiScanner &CpApiScanner::instance()
{
    // A function-local static, built on first use and shared by every export.
    static CpApiScanner scanner;
    return scanner;
}

CpApiScanner::CpApiScanner() : recorder(QStringLiteral("cp3api")) {}

int CpApiScanner::initialize(int reserved)
{
    QMutexLocker lock(&mutex);
    if (scanning) {
        return CPAPI_ERR_BUSY;
    }
    // Reloading here means each CPAPIInitialize starts from a fresh scenario, a new record folder
    // and a reset feeder.
    scenario = Scenario::load();
    recorder.setDirectory(scenario.recordDir);
    feeder.reset(scenario);
    const int rc = scenario.canonInitResult;
    // Any non-negative scripted result, such as 0 or 1, counts as success. A negative result
    // leaves the library uninitialised.
    initialized = rc >= 0;
    recorder.record({{"call", "CPAPIInitialize"}, {"reserved", reserved}, {"rc", rc}});
    return rc;
}

int CpApiScanner::done()
{
    QMutexLocker lock(&mutex);
    if (scanning) {
        return CPAPI_ERR_BUSY;
    }
    initialized = false;
    recorder.record({{"call", "CPAPIDone"}, {"rc", CPAPI_OK}});
    return CPAPI_OK;
}

int CpApiScanner::listProbedDevices(CpApiDeviceListCallback deviceCallback)
{
    QMutexLocker lock(&mutex);
    int rc = CPAPI_ERR_NOT_INITIALIZED;
    // A negative scripted result is returned without calling the callback.
    if (initialized && scenario.canonListResultSet && scenario.canonListResult < 0) {
        rc = scenario.canonListResult;
    } else if (initialized) {
        for (const QString &device : scenario.canonDevices) {
            if (deviceCallback) {
                deviceCallback(device.toStdWString().c_str());
            }
        }
        // A scripted non-negative result wins; otherwise the device count is returned, for example
        // 2 for two devices.
        rc = scenario.canonListResultSet ? scenario.canonListResult : scenario.canonDevices.size();
    }
    recorder.record(
        {{"call", "CPAPIListProbedDeviceW"}, {"callback", deviceCallback != nullptr}, {"rc", rc}});
    return rc;
}

int CpApiScanner::isDeviceProbed(const wchar_t *deviceName)
{
    QMutexLocker lock(&mutex);
    // Answers from the current scenario even before CPAPIInitialize, since initialisation is not
    // checked.
    return scenario.canonDevices.contains(wideString(deviceName)) ? 1 : 0;
}

int CpApiScanner::setScanner(const wchar_t *deviceName)
{
    QMutexLocker lock(&mutex);
    const QString name = wideString(deviceName);
    // Starts from the scripted result. The checks below override it in order: not initialised,
    // then busy, then unknown device.
    int rc = scenario.canonSetScannerResult;
    if (!initialized) {
        rc = CPAPI_ERR_NOT_INITIALIZED;
    } else if (scanning) {
        rc = CPAPI_ERR_BUSY;
    } else if (!scenario.canonDevices.contains(name)) {
        rc = -4002;  // not a scanner this library drives
    }
    // The name is kept only on success, so a failed call leaves any earlier selection in place.
    if (rc >= 0) {
        scannerName = name;
    }
    recorder.record({{"call", "CPAPISetScannerW"}, {"name", name}, {"rc", rc}});
    return rc;
}

int CpApiScanner::setScanParam(CpApiScanParam *block)
{
    QMutexLocker lock(&mutex);
    int rc = scenario.canonSetScanParamResult;
    QJsonObject entry{{"call", "CPAPISetScanParamW"}};
    if (!initialized) {
        rc = CPAPI_ERR_NOT_INITIALIZED;
    } else if (scanning) {
        rc = CPAPI_ERR_BUSY;
    } else if (!block) {
        rc = CPAPI_ERR_SCAN_PARAM;
    }
    // The block is recorded even when the call fails. The callback is logged as 1 or 0, not as its
    // address, and it is kept only when rc is non-negative.
    if (block) {
        QJsonArray words{static_cast<qint64>(block->size), static_cast<qint64>(block->word1),
                         static_cast<qint64>(block->word2)};
        for (const uint32_t word : block->word3to8) {
            words << static_cast<qint64>(word);
        }
        words << (block->eventCallback ? 1 : 0) << static_cast<qint64>(block->word10)
              << static_cast<qint64>(block->word11);
        entry.insert("words", words);
        entry.insert("callback", block->eventCallback != nullptr);
        if (rc >= 0) {
            callback = block->eventCallback;
        }
    }
    entry.insert("rc", rc);
    recorder.record(entry);
    return rc;
}

int CpApiScanner::setParamLong(int param, int32_t value, int reserved)
{
    QMutexLocker lock(&mutex);
    const int rc = initialized ? CPAPI_OK : CPAPI_ERR_NOT_INITIALIZED;
    if (rc == CPAPI_OK) {
        longParams << qMakePair(param, value);
    }
    recorder.record({{"call", "CPAPISetParamLong"},
                     {"param", param},
                     {"value", value},
                     {"extra", QJsonArray{reserved}},
                     {"rc", rc}});
    return rc;
}

int CpApiScanner::getParamLong(int param, int32_t *value)
{
    QMutexLocker lock(&mutex);
    if (!initialized) {
        return CPAPI_ERR_NOT_INITIALIZED;
    }
    // Searching from the end finds the latest value set for param: setting a param to 1 and then
    // to 3 reads back 3.
    for (int index = longParams.size() - 1; index >= 0; --index) {
        if (longParams.at(index).first == param) {
            if (value) {
                *value = longParams.at(index).second;
            }
            return CPAPI_OK;
        }
    }
    return CPAPI_ERR_SCAN_PARAM;
}

int CpApiScanner::setParamRational(int param, int32_t value, int32_t reserved1, int32_t reserved2)
{
    QMutexLocker lock(&mutex);
    const int rc = initialized ? CPAPI_OK : CPAPI_ERR_NOT_INITIALIZED;
    if (rc == CPAPI_OK && param == CPAPI_PARAM_RESOLUTION) {
        resolution = value;
    }
    recorder.record({{"call", "CPAPISetParamRational"},
                     {"param", param},
                     {"value", value},
                     {"extra", QJsonArray{reserved1, reserved2}},
                     {"rc", rc}});
    return rc;
}

int CpApiScanner::scanBatch()
{
    // batch lives in this frame and the worker captures it by reference. This holds because
    // worker->wait() returns before the frame ends.
    Batch batch;
    {
        QMutexLocker lock(&mutex);
        int rc = CPAPI_OK;
        if (!initialized) {
            rc = CPAPI_ERR_NOT_INITIALIZED;
        } else if (scanning) {
            rc = CPAPI_ERR_BUSY;
        } else if (scannerName.isEmpty()) {
            rc = CPAPI_ERR_DRIVER_NOT_LOADED;
        } else if (!callback) {
            rc = CPAPI_ERR_SCAN_PARAM;
        }
        if (rc != CPAPI_OK) {
            recorder.record({{"call", "CPAPIScanBatch"}, {"rc", rc}});
            return rc;
        }
        // scanning is set while the lock is still held, so other calls see busy from here until
        // the worker finishes.
        scanning = true;
        batch.callback = callback;
        batch.scenario = scenario;
        // The scenario dpi wins, then a resolution set through CPAPISetParamRational, then 200.
        // For example, dpi 0 and a set resolution of 300 give 300.
        batch.resolution = scenario.dpi > 0 ? scenario.dpi : (resolution > 0 ? resolution : 200);
        batch.outputDir = outputDir();
    }

    int rc = CPAPI_OK;
    // The lock is released before the worker starts, because runBatch and writeAndReport take it
    // for each feeder call.
    std::unique_ptr<QThread> worker(QThread::create([this, &batch, &rc] { rc = runBatch(batch); }));
    if (QCoreApplication::instance()) {
        // Keep the caller's events flowing: the client may answer a question on this thread.
        QEventLoop loop;
        // The connection is queued, so quit is posted to this thread's loop. If the worker
        // finishes before exec starts, the posted quit still ends the loop.
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        worker->start();
        loop.exec();
    } else {
        // Without an application object there is no event loop to run, so the call only waits for
        // the worker.
        worker->start();
    }
    worker->wait();

    QMutexLocker lock(&mutex);
    scanning = false;
    recorder.record({{"call", "CPAPIScanBatch"}, {"rc", rc}});
    return rc;
}

int CpApiScanner::unloadScannerDriver()
{
    QMutexLocker lock(&mutex);
    int rc = CPAPI_OK;
    if (!initialized) {
        rc = CPAPI_ERR_NOT_INITIALIZED;
    } else if (scanning) {
        rc = CPAPI_ERR_BUSY;
    } else {
        scannerName.clear();
    }
    recorder.record({{"call", "CPAPIUnloadScannerDriver"}, {"rc", rc}});
    return rc;
}

int CpApiScanner::unused(const char *name, int result)
{
    recorder.record({{"call", QString::fromLatin1(name)}, {"rc", result}});
    return result;
}

int CpApiScanner::runBatch(const Batch &batch)
{
    // With no paper, the client is asked at most three times. Any answer other than yes, or no
    // paper after the third yes, ends the batch with CPAPI_OK and no pages.
    for (int asks = 0;; ++asks) {
        bool paper = false;
        {
            QMutexLocker lock(&mutex);
            paper = feeder.hasPaper();
        }
        if (paper) {
            break;
        }
        if (asks == noPaperAsks ||
            ask(batch, CPAPI_MSG_QUESTION, CPAPI_ASK_NO_PAPER, 0) != CPAPI_ANSWER_YES) {
            ask(batch, CPAPI_MSG_BATCH_END, 0, 0);
            return CPAPI_OK;
        }
    }

    int stack = 0;
    int pages = 0;
    {
        QMutexLocker lock(&mutex);
        stack = feeder.startStack();
        pages = feeder.pagesInStack();
    }
    int rc = CPAPI_OK;
    int done = 0;
    bool cancel = false;
    for (int page = 1; page <= pages && !cancel; ++page) {
        // From the second page on, the client can answer 1 to stop; the first page is never
        // polled.
        if (page > 1 && ask(batch, CPAPI_MSG_CANCEL_POLL, 0, 0) == 1) {
            break;
        }
        for (const Scenario::Question &question : batch.scenario.canonQuestions) {
            // A question for stack 0 applies to every stack. The first negative answer cancels the
            // batch, and the remaining questions are skipped.
            if ((question.stack == 0 || question.stack == stack) && question.beforePage == page &&
                !cancel) {
                cancel = ask(batch, question.message, question.kind, question.number) < 0;
            }
        }
        if (cancel) {
            break;
        }
        {
            QMutexLocker lock(&mutex);
            // A scripted feeder error ends the batch and becomes scanBatch's return value. Pages
            // already written still count in the end message.
            rc = feeder.errorBeforePage(page);
        }
        if (rc != CPAPI_OK) {
            break;
        }
        QThread::msleep(static_cast<unsigned long>(batch.scenario.delayMs));
        ask(batch, CPAPI_MSG_PAGE_START, 0, page);
        rc = writeAndReport(batch, page, &cancel);
        if (rc != CPAPI_OK) {
            break;
        }
        ++done;
    }
    // The end message carries the number of pages written, for example 2 when page 3 hits an
    // error.
    ask(batch, CPAPI_MSG_BATCH_END, 0, done);
    return rc;
}

int CpApiScanner::ask(const Batch &batch, unsigned int message, intptr_t argument, int number)
{
    // The callback runs without the mutex held, so calls the client makes back into the library do
    // not wait on this batch.
    const int answer = batch.callback(message, argument, number, 0);
    recorder.record({{"call", "callback"},
                     {"message", static_cast<qint64>(message)},
                     {"argument", static_cast<qint64>(argument)},
                     {"number", number},
                     {"answer", answer}});
    return answer;
}

int CpApiScanner::writeAndReport(const Batch &batch, int pageInStack, bool *cancel)
{
    int running = 0;
    {
        QMutexLocker lock(&mutex);
        // running counts pages across all stacks and sets the image and the barcode, while
        // pageInStack numbers pages within this stack.
        running = feeder.nextPage();
    }
    const PageImage image(running, batch.resolution, batch.scenario.widthMm,
                          batch.scenario.heightMm, PageImage::colorNamed(batch.scenario.color),
                          batch.scenario.quality);
    // Names look like CP<pid>_000001.jpg, and the number is padded with zeros to at least six
    // digits.
    const QString path = QDir(batch.outputDir)
                             .filePath(QStringLiteral("CP%1_%2.jpg")
                                           .arg(QCoreApplication::applicationPid())
                                           .arg(++fileSequence, 6, 10, QLatin1Char('0')));
    if (!QDir().mkpath(batch.outputDir) || !image.save(path)) {
        return -4505;  // file access error
    }
    // These strings last until this function returns, so the pointers in info are valid only for
    // the duration of the callback.
    const std::wstring widePath = QDir::toNativeSeparators(path).toStdWString();
    const QString barcode = batch.scenario.barcodeOfPage(running);
    const std::wstring wideBarcode = barcode.toStdWString();
    const std::wstring empty;

    CpApiPageInfo info{};
    info.size = sizeof(CpApiPageInfo);
    info.pageNumber = static_cast<uint32_t>(pageInStack);
    info.side = 0;
    info.width = static_cast<uint32_t>(image.size().width());
    info.height = static_cast<uint32_t>(image.size().height());
    info.resolution = static_cast<uint32_t>(image.resolution());
    info.imagePath = widePath.c_str();
    info.barcode = wideBarcode.c_str();
    info.reservedText1 = empty.c_str();
    info.reservedText2 = empty.c_str();

    // A negative answer stops the batch after this page, and the page still counts as done.
    const int answer =
        batch.callback(CPAPI_MSG_PAGE_SAVED, reinterpret_cast<intptr_t>(&info), pageInStack, 0);
    recorder.record({{"call", "callback"},
                     {"message", static_cast<qint64>(CPAPI_MSG_PAGE_SAVED)},
                     {"number", pageInStack},
                     {"page", running},
                     {"path", path},
                     {"barcode", barcode},
                     {"answer", answer}});
    *cancel = answer < 0;
    return CPAPI_OK;
}

QString CpApiScanner::outputDir() const
{
    // The scenario's Canon folder is used first, then a subfolder of the record folder, then a
    // per-process folder in the temp directory.
    if (!scenario.canonOutputDir.isEmpty()) {
        return scenario.canonOutputDir;
    }
    if (!scenario.recordDir.isEmpty()) {
        return QDir(scenario.recordDir).filePath(QStringLiteral("cp3api-pages"));
    }
    return QDir::temp().filePath(
        QStringLiteral("cp3api-%1").arg(QCoreApplication::applicationPid()));
}
