/*
 * Emulates a scanner toolkit's C interface in one process-wide object: entry points check their
 * detail pointer and arguments, change shared state under the mutex and record the call and its
 * result as a JSON entry. The order the code needs is initInstance (loads the scenario, resets the
 * feeder, remembers the thread), scanSelect with a listed name, entryEventFunc, then scanExec,
 * which reads the base INI, and for each page from the feeder picks a free file name, draws and
 * saves the image and passes it to the event function; exitInstance drops the selection and
 * callback. Failures return aplIFFailure with a detail code. scanExec releases the mutex and pumps
 * the caller's event loop while it scans, so cancels and the query calls can run between pages.
 */
#include "apltoolkit.h"

#include "pageimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRunnable>
#include <QTextCodec>
#include <QThread>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

namespace {

// Decoded with the platform's file name encoding, the inverse of the encodeName used for names
// handed back.
QString pathOf(const char *path)
{
    return QFile::decodeName(QByteArray(path));
}

// The color a page is scanned in, from the base file's "ImageType".
PageImage::Color colorOf(const QString &imageType, const QString &fallback)
{
    // Case-insensitive, first match wins: "Gray8" is Gray, "BlackWhite" is BlackWhite,
    // "24bitColor" is Color; an empty or unknown type uses the scenario's color name.
    const QString type = imageType.toLower();
    if (type.contains(QLatin1String("gray")) || type.contains(QLatin1String("grey"))) {
        return PageImage::Color::Gray;
    }
    if (type.contains(QLatin1String("black")) || type.contains(QLatin1String("binary"))) {
        return PageImage::Color::BlackWhite;
    }
    if (type.contains(QLatin1String("color")) || type.contains(QLatin1String("24bit"))) {
        return PageImage::Color::Color;
    }
    return PageImage::colorNamed(fallback);
}

}  // namespace

// Created on first use; its state spans every call in the process.
AplToolkit &AplToolkit::instance()
{
    static AplToolkit toolkit;
    return toolkit;
}

// One render thread that never expires, so page saves run one at a time and the thread is not
// restarted between pages.
AplToolkit::AplToolkit() : recorder(QStringLiteral("pacsaplif"))
{
    renderer.setMaxThreadCount(1);
    renderer.setExpiryTimeout(-1);
}

// Records the call with failure and its code; with a null detail pointer the code appears only in
// the record.
AplIFLong AplToolkit::fail(const char *call, AplIFLong code, AplIFLong *detail)
{
    if (detail) {
        *detail = code;
    }
    recorder.record({{"call", QString::fromLatin1(call)}, {"rc", aplIFFailure}, {"detail", code}});
    return aplIFFailure;
}

// Only the first call while uninitialized loads the scenario, points the recorder at its directory
// and resets the feeder; later calls just record. A scenario init detail fails before initialized
// is set, so the next call loads again. A null detail returns failure without a record.
AplIFLong AplToolkit::initInstance(const char *caption, void *parentWindow, AplIFLong messageMode,
                                   AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail) {
        return aplIFFailure;
    }
    *detail = APLIF_DETAIL_NONE;
    if (!initialized) {
        scenario = Scenario::load();
        recorder.setDirectory(scenario.recordDir);
        if (scenario.panasonicInitDetail != 0) {
            return fail("AplIFInitInstance", scenario.panasonicInitDetail, detail);
        }
        feeder.reset(scenario);
        initialized = true;
        initThread = QThread::currentThread();
    }
    recorder.record({{"call", "AplIFInitInstance"},
                     {"caption", caption ? QString::fromLocal8Bit(caption) : QString()},
                     {"parentWindow", parentWindow != nullptr},
                     {"messageMode", static_cast<int>(messageMode)},
                     {"rc", 0},
                     {"detail", 0}});
    return 0;
}

// Writes each name followed by a comma: names {"A","B"} give "A,B," and return 2. No names give 0
// with NO_SCANNER detail, not a failure rc. The whole aplIFScannerListSize bytes of the buffer are
// zeroed.
AplIFLong AplToolkit::getScannerList(char *buffer, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail || !buffer) {
        return fail("AplIFGetScannerList", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    if (!initialized) {
        return fail("AplIFGetScannerList", APLIF_DETAIL_INIT_FAILED, detail);
    }
    QByteArray list;
    AplIFLong count = 0;
    for (const QString &name : scenario.panasonicScanners) {
        const QByteArray entry = name.toLocal8Bit() + ',';
        // ">=" leaves at least one zero byte after the list; the first name that would not fit
        // ends it.
        if (list.size() + entry.size() >= aplIFScannerListSize) {
            break;
        }
        list += entry;
        ++count;
    }
    std::memset(buffer, 0, aplIFScannerListSize);
    std::memcpy(buffer, list.constData(), static_cast<size_t>(list.size()));
    *detail = count > 0 ? APLIF_DETAIL_NONE : APLIF_DETAIL_NO_SCANNER;
    recorder.record({{"call", "AplIFGetScannerList"},
                     {"list", QString::fromLocal8Bit(list)},
                     {"rc", static_cast<int>(count)},
                     {"detail", static_cast<int>(*detail)}});
    return count;
}

// The index is only checked for being non-negative; the name alone selects. An unknown name fails
// with NO_SCANNER but keeps any earlier selection.
AplIFLong AplToolkit::scanSelect(AplIFLong index, const char *name, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail || !name || index < 0) {
        return fail("AplIFScanSelect", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    if (!initialized) {
        return fail("AplIFScanSelect", APLIF_DETAIL_INIT_FAILED, detail);
    }
    if (scanning) {
        return fail("AplIFScanSelect", APLIF_DETAIL_BUSY, detail);
    }
    const QString scanner = QString::fromLocal8Bit(name);
    QJsonObject entry{
        {"call", "AplIFScanSelect"}, {"index", static_cast<int>(index)}, {"name", scanner}};
    if (!scenario.panasonicScanners.contains(scanner)) {
        *detail = APLIF_DETAIL_NO_SCANNER;
        entry.insert("rc", aplIFFailure);
    } else {
        *detail = APLIF_DETAIL_NONE;
        selectedScanner = scanner;
        entry.insert("rc", 0);
    }
    entry.insert("detail", static_cast<int>(*detail));
    recorder.record(entry);
    return *detail == APLIF_DETAIL_NONE ? 0 : aplIFFailure;
}

// userValue is only recorded; the event function is later called with the page info alone.
AplIFLong AplToolkit::entryEventFunc(AplIFEventFunc function, intptr_t userValue, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail || !function) {
        return fail("AplIFEntryEventFunc", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    if (!initialized) {
        return fail("AplIFEntryEventFunc", APLIF_DETAIL_INIT_FAILED, detail);
    }
    if (selectedScanner.isEmpty()) {
        return fail("AplIFEntryEventFunc", APLIF_DETAIL_NO_SCANNER, detail);
    }
    eventFunc = function;
    *detail = APLIF_DETAIL_NONE;
    recorder.record({{"call", "AplIFEntryEventFunc"},
                     {"userValue", static_cast<qint64>(userValue)},
                     {"rc", 0},
                     {"detail", 0}});
    return 0;
}

// Checks and settings run under the lock, and scanning is set before it is released, so concurrent
// scanSelect, scanExec and exitInstance get BUSY until the stack ends. A rejected INI is still
// recorded with whatever settings were read.
AplIFLong AplToolkit::scanExec(const char *baseIniPath, const char *customIniPath, AplIFLong mode,
                               AplIFLong *detail)
{
    Settings settings;
    QJsonObject entry{{"call", "AplIFScanExec"}};
    {
        QMutexLocker lock(&mutex);
        if (!detail || !baseIniPath || !customIniPath) {
            return fail("AplIFScanExec", APLIF_DETAIL_INVALID_ARGUMENT, detail);
        }
        if (!initialized) {
            return fail("AplIFScanExec", APLIF_DETAIL_INIT_FAILED, detail);
        }
        if (scanning) {
            return fail("AplIFScanExec", APLIF_DETAIL_BUSY, detail);
        }
        if (QThread::currentThread() != initThread) {
            // Pages are delivered on the initialising thread's message loop, which this is not.
            return fail("AplIFScanExec", APLIF_DETAIL_SYSTEM_ERROR, detail);
        }
        if (selectedScanner.isEmpty()) {
            return fail("AplIFScanExec", APLIF_DETAIL_NO_SCANNER, detail);
        }
        if (!eventFunc) {
            return fail("AplIFScanExec", APLIF_DETAIL_INVALID_ARGUMENT, detail);
        }
        const QString basePath = pathOf(baseIniPath);
        const QString customPath = pathOf(customIniPath);
        // The custom INI is only required to exist as a file; it is never read.
        AplIFLong code = readSettings(basePath, &settings);
        if (code == APLIF_DETAIL_NONE && !QFileInfo(customPath).isFile()) {
            code = APLIF_DETAIL_INI_NOT_FOUND;
        }
        entry.insert("baseIni", basePath);
        entry.insert("customIni", customPath);
        entry.insert("mode", static_cast<int>(mode));
        entry.insert("baseIniText", settings.text);
        entry.insert("dirBase", settings.dirBase);
        entry.insert("fileBase", settings.fileBase);
        entry.insert("fileInitCount", settings.fileInitCount);
        entry.insert("fileCountLen", settings.fileCountLen);
        entry.insert("extension", settings.extension);
        entry.insert("resolution", settings.resolution);
        entry.insert("paperSource", settings.paperSource);
        entry.insert("imageType", settings.imageType);
        if (code != APLIF_DETAIL_NONE) {
            *detail = code;
            entry.insert("pages", 0);
            entry.insert("rc", aplIFFailure);
            entry.insert("detail", static_cast<int>(code));
            recorder.record(entry);
            return aplIFFailure;
        }
        *detail = APLIF_DETAIL_NONE;
        scanning = true;
        cancelRequested = false;
    }

    // Runs without the lock; scanStack takes it for each feeder step and for lastFile.
    AplIFLong pages = 0;
    const AplIFLong code = scanStack(settings, &pages);
    scanning = false;
    *detail = code;
    const AplIFLong rc = code == APLIF_DETAIL_NONE ? 0 : aplIFFailure;
    entry.insert("pages", static_cast<int>(pages));
    entry.insert("rc", static_cast<int>(rc));
    entry.insert("detail", static_cast<int>(code));
    recorder.record(entry);
    return rc;
}

// Keeps the scenario, feeder and recorder directory; since initialized is cleared, the next
// initInstance reloads the scenario and resets the feeder.
AplIFLong AplToolkit::exitInstance(AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail) {
        return fail("AplIFExitInstance", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    if (!initialized) {
        return fail("AplIFExitInstance", APLIF_DETAIL_INIT_FAILED, detail);
    }
    if (scanning) {
        return fail("AplIFExitInstance", APLIF_DETAIL_BUSY, detail);
    }
    initialized = false;
    initThread = nullptr;
    selectedScanner.clear();
    eventFunc = nullptr;
    *detail = APLIF_DETAIL_NONE;
    recorder.record({{"call", "AplIFExitInstance"}, {"rc", 0}, {"detail", 0}});
    return 0;
}

// Takes no lock and succeeds even when no scan runs. scanExec clears the flag at its start, and
// scanStack checks it before each page after pumping events, so a cancel stops before the next
// page and the scan still reports success.
AplIFLong AplToolkit::setScanCancel(AplIFLong *detail)
{
    cancelRequested = true;
    if (detail) {
        *detail = APLIF_DETAIL_NONE;
    }
    recorder.record({{"call", "AplIFSetScanCancel"}, {"rc", 0}});
    return 0;
}

// Needs no initialization; it only asks the feeder whether paper is there.
AplIFLong AplToolkit::checkAdfPaper(AplIFLong *paperLoaded, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail || !paperLoaded) {
        return fail("AplIFCheckADFPaper", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    *paperLoaded = feeder.peekPaper() ? 1 : 0;
    *detail = APLIF_DETAIL_NONE;
    return 0;
}

AplIFLong AplToolkit::getCounterInfo(AplIFLong *counter, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    if (!detail || !counter) {
        return fail("AplIFGetCounterInfo", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    *counter = feeder.pagesFed();
    *detail = APLIF_DETAIL_NONE;
    return 0;
}

// size must exceed the name's length so the terminating zero fits; before any scan lastFile is
// empty and only that zero is copied.
AplIFLong AplToolkit::getFileName(char *buffer, AplIFLong size, AplIFLong *detail)
{
    QMutexLocker lock(&mutex);
    const QByteArray name = QFile::encodeName(lastFile);
    if (!detail || !buffer || size <= name.size()) {
        return fail("AplIFGetFileName", APLIF_DETAIL_INVALID_ARGUMENT, detail);
    }
    std::memcpy(buffer, name.constData(), static_cast<size_t>(name.size()) + 1);
    *detail = APLIF_DETAIL_NONE;
    return 0;
}

// Stands in for any other entry point: succeeds and records the given name.
AplIFLong AplToolkit::unused(const char *name, AplIFLong *detail)
{
    if (detail) {
        *detail = APLIF_DETAIL_NONE;
    }
    recorder.record({{"call", QString::fromLatin1(name)}, {"rc", 0}});
    return 0;
}

// Returns a detail code. The raw file is kept through the recorder, decoded as GBK when that codec
// exists and as Latin-1 otherwise.
AplIFLong AplToolkit::readSettings(const QString &path, Settings *settings)
{
    QFile file(path);
    if (!file.exists()) {
        return APLIF_DETAIL_INI_NOT_FOUND;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return APLIF_DETAIL_INI_UNREADABLE;
    }
    const QByteArray raw = file.readAll();
    recorder.keepFile(QStringLiteral("pacsaplif-Base.ini"), raw);
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    settings->text = gbk ? gbk->toUnicode(raw) : QString::fromLatin1(raw);

    // Keys are found in any section and without regard to case, as the platform's INI reader does.
    QHash<QString, QString> values;
    // Comment and section lines, and lines with no '=' or one at the start, are skipped; the first
    // occurrence of a key wins. "FileBase = scan" gives key "filebase", value "scan".
    for (const QString &line : settings->text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const int equals = trimmed.indexOf(QLatin1Char('='));
        if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('[')) ||
            equals <= 0) {
            continue;
        }
        const QString key = trimmed.left(equals).trimmed().toLower();
        if (!values.contains(key)) {
            values.insert(key, trimmed.mid(equals + 1).trimmed());
        }
    }
    if (!values.contains("dirbase") || !values.contains("filebase") ||
        !values.contains("fileextension")) {
        return APLIF_DETAIL_INI_INVALID_KEY;
    }
    QString dir = values.value("dirbase");
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Backslashes become slashes and a relative folder is resolved against the current directory.
    settings->dirBase = dir.isEmpty() ? QString() : QFileInfo(dir).absoluteFilePath();
    settings->fileBase = values.value("filebase");
    settings->extension = values.value("fileextension");
    settings->resolution = values.value("resolution").toInt();
    settings->paperSource = values.value("papersource");
    settings->imageType = values.value("imagetype");
    bool countOk = true;
    bool lengthOk = true;
    // Absent counts keep their defaults; present ones must parse as integers.
    if (values.contains("fileinitcount")) {
        settings->fileInitCount = values.value("fileinitcount").toInt(&countOk);
    }
    if (values.contains("filecountlen")) {
        settings->fileCountLen = values.value("filecountlen").toInt(&lengthOk);
    }
    // A counter length of 1 to 9 keeps 10 to the power of it well inside qint64 for the counter
    // limit.
    if (settings->dirBase.isEmpty() || !countOk || !lengthOk || settings->fileInitCount < 0 ||
        settings->fileCountLen < 1 || settings->fileCountLen > 9) {
        return APLIF_DETAIL_INI_INVALID_KEY;
    }
    // Only jpg or jpeg, in any case, with or without a leading dot: ".JPG" passes, "png" gives
    // INVALID_EXTENSION.
    QString extension = settings->extension.toLower();
    if (extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    if (extension != QLatin1String("jpg") && extension != QLatin1String("jpeg")) {
        return APLIF_DETAIL_INVALID_EXTENSION;
    }
    return APLIF_DETAIL_NONE;
}

AplIFLong AplToolkit::scanStack(const Settings &settings, AplIFLong *pages)
{
    // mkpath creates the whole chain and succeeds when the folder already exists.
    if (!QDir().mkpath(settings.dirBase)) {
        return APLIF_DETAIL_FOLDER_CREATE_FAILED;
    }
    int pagesInStack = 0;
    {
        QMutexLocker lock(&mutex);
        if (!feeder.hasPaper()) {
            return APLIF_DETAIL_SENSE_NO_PAPER;
        }
        // The stack's page count is taken once; the loop then asks the feeder page by page for
        // errors and running numbers.
        feeder.startStack();
        pagesInStack = feeder.pagesInStack();
    }
    QString extension = settings.extension;
    if (extension.startsWith(QLatin1Char('.'))) {
        extension.remove(0, 1);
    }
    const QDir dir(settings.dirBase);
    // The scenario's DPI wins, then the INI's Resolution, then 200.
    const int dpi =
        scenario.dpi > 0 ? scenario.dpi : (settings.resolution > 0 ? settings.resolution : 200);
    qint64 counter = settings.fileInitCount;
    // 10 to the power of the counter length: a length of 4 gives 10000, so counters 0 to 9999 fit.
    qint64 counterLimit = 1;
    for (int digit = 0; digit < settings.fileCountLen; ++digit) {
        counterLimit *= 10;
    }

    for (int page = 1; page <= pagesInStack; ++page) {
        pumpEvents(scenario.delayMs);
        if (cancelRequested) {
            break;
        }
        int running = 0;
        {
            QMutexLocker lock(&mutex);
            const int code = feeder.errorBeforePage(page);
            if (code != 0) {
                return code;
            }
            running = feeder.nextPage();
        }
        // The counter goes on past the names already in the folder.
        QString path;
        // Example: FileBase "img", length 4, start 1, extension "jpg" tries img0001.jpg, then
        // img0002.jpg if that exists. Reaching the limit returns COUNTER_OVERFLOW; pages already
        // saved stay on disk.
        for (;; ++counter) {
            if (counter >= counterLimit) {
                return APLIF_DETAIL_COUNTER_OVERFLOW;
            }
            path = dir.filePath(QStringLiteral("%1%2.%3")
                                    .arg(settings.fileBase)
                                    .arg(counter, settings.fileCountLen, 10, QLatin1Char('0'))
                                    .arg(extension));
            if (!QFileInfo::exists(path)) {
                break;
            }
        }
        const PageImage image(running, dpi, scenario.widthMm, scenario.heightMm,
                              colorOf(settings.imageType, scenario.color), scenario.quality);
        if (!saveWhilePumping(image, path)) {
            return APLIF_DETAIL_FILE_CREATE_FAILED;
        }
        {
            QMutexLocker lock(&mutex);
            lastFile = path;
        }
        AplIFImageInfo info{};
        info.size = sizeof(AplIFImageInfo);
        info.pageNumber = page;
        info.width = image.size().width();
        info.height = image.size().height();
        info.resolution = image.resolution();
        const QByteArray fileName = QFile::encodeName(path);
        // info was zero-filled and at most size - 1 bytes are copied, so the name stays
        // terminated; a longer path is cut short.
        std::strncpy(info.fileName, fileName.constData(), sizeof(info.fileName) - 1);

        // Called on this thread without the lock, so the callback may call back into the toolkit,
        // such as getFileName, without blocking on the mutex.
        const int answer = eventFunc(&info);
        ++*pages;
        recorder.record({{"call", "event"},
                         {"page", running},
                         {"file", path},
                         {"answer", answer},
                         {"onInitThread", QThread::currentThread() == initThread}});
        // A negative answer ends the stack with success; the counter is not advanced, but the file
        // now exists and the next name search skips it.
        if (answer < 0) {
            break;
        }
        ++counter;
    }
    return APLIF_DETAIL_NONE;
}

// Without an application object the image is saved directly. Otherwise the save runs on the render
// thread while events are processed every millisecond; capturing image and path by reference holds
// because this function waits for the result before returning.
bool AplToolkit::saveWhilePumping(const PageImage &image, const QString &path)
{
    if (!QCoreApplication::instance()) {
        return image.save(path);
    }
    // The device takes its time over a page, and the real toolkit pumps the caller's messages
    // while it waits: the page is drawn and written elsewhere meanwhile.
    auto done = std::make_shared<std::promise<bool>>();
    std::future<bool> saved = done->get_future();
    renderer.start(QRunnable::create([&image, &path, done] { done->set_value(image.save(path)); }));
    while (saved.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return saved.get();
}

// Without an application object it just sleeps. Otherwise it processes events at least once, even
// for zero milliseconds, sleeping at most 10 ms between passes until the time is up.
void AplToolkit::pumpEvents(int milliseconds)
{
    if (!QCoreApplication::instance()) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 left = milliseconds - timer.elapsed();
        if (left > 0) {
            QThread::msleep(static_cast<unsigned long>(qMin<qint64>(left, 10)));
        }
    } while (timer.elapsed() < milliseconds);
}
