/*
 * Drives a scanner through the CP3API.DLL library, bound at run time. The calls go in order.
 * init() loads the library, checks its entry points and initialises it. open() collects device
 * names through deviceListCallback and selects one. setParams() and scan() pass settings read from
 * the CONFIG section. During scanBatch the library calls cpapiEventCallback for each saved page,
 * question and cancel poll. State is shared at file scope: the bound functions, the parameter
 * block, the device names and the atomic cancel flag that stop() sets. Page results reach the GUI
 * as events posted to eventReceiver.
 */
#include "canon.h"

#include "addscanrecordevent.h"
#include "appconstants.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "config.h"
#include "cpapi.h"
#include "ctwain.h"
#include "errhelper.h"
#include "globals.h"
#include "guithread.h"
#include "nativelibrary.h"
#include "nativemessagebox.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int maxDeviceNames = 32;
constexpr int maxTextLength = 259;

// One library per process, as the vendor's module is.
struct CpApi
{
    std::unique_ptr<NativeLibrary> library;
    CPAPIInitializeProc initialize = nullptr;
    CPAPISetScannerWProc setScanner = nullptr;
    CPAPISetScanParamWProc setScanParam = nullptr;
    CPAPIScanBatchProc scanBatch = nullptr;
    CPAPISetParamLongProc setParamLong = nullptr;
    CPAPISetParamRationalProc setParamRational = nullptr;
    CPAPIListProbedDeviceWProc listProbedDevices = nullptr;
    CPAPIUnloadScannerDriverProc unloadScannerDriver = nullptr;
    bool complete = false;  // every entry point of the library resolved
};

CpApi cpApi;
CpApiScanParam scanParamBlock{};
std::array<std::optional<std::wstring>, maxDeviceNames> deviceNames;
std::atomic<bool> cancelRequested{false};

int configNumber(const char *key)
{
    // A value that is not a number reads as 0, which the callers treat as not set.
    return readConfig(QStringLiteral("CONFIG"), QString::fromLatin1(key)).toInt();
}

QString wideText(const wchar_t *text, int maxLength = -1)
{
    if (!text) {
        return QString();
    }
    std::wstring value(text);
    // Only the wide characters beyond maxLength are cut, so with maxTextLength a 300-character
    // barcode keeps its first 259.
    if (maxLength >= 0 && int(value.size()) > maxLength) {
        value.resize(size_t(maxLength));
    }
    return QString::fromStdWString(value);
}

void post(QEvent *event)
{
    QCoreApplication::postEvent(eventReceiver, event, Qt::NormalEventPriority);
}

void resetScanParamBlock()
{
    // Every field is zeroed before the fixed header values are set, so nothing from an earlier
    // block remains. The event callback is registered here.
    scanParamBlock = CpApiScanParam{};
    scanParamBlock.size = 48;
    scanParamBlock.word1 = 1;
    scanParamBlock.word2 = 1;
    scanParamBlock.eventCallback = &Canon::cpapiEventCallback;
}

int savePage(const CpApiPageInfo *page)
{
    if (!page) {
        // A null page only polls: nothing is counted or posted. The answer is still -1 once stop()
        // has been called and 1 otherwise.
        return cancelRequested ? -1 : 1;
    }
    const QString barcode = wideText(page->barcode, maxTextLength);
    Scan &scanner = *currentScanner;
    // fetchAndAddOrdered returns the value from before the increment. With 4 pages counted, this
    // page gets number 5, which names its file in the batch folder.
    const int count = scanner.param.pageCount.fetchAndAddOrdered(1) + 1;
    const QString source = wideText(page->imagePath);
    const QString target =
        BatchFolder(scanner.param.batchDir).pagePath(count, scanner.imageTypeName);
    // postEvent queues these five events in this order for eventReceiver, so the callback returns
    // without waiting for them to be handled.
    post(new ChangeNumberEvent(count));
    post(new AddScanRecordEvent(ScanRecord(barcode, target, target)));
    post(new SaveFileEvent(source, target));
    post(new ShowImageEvent(target));
    post(new PackingEvent(count));
    return cancelRequested ? -1 : 1;
}

int askYesNo(const QString &text, bool withCancel)
{
    const NativeMessageBox::Answer answer = GuiThread::ask([&] {
        return NativeMessageBox::ask(
            mainWindowHandle, text, QString(),
            withCancel ? NativeMessageBox::YesNoCancel : NativeMessageBox::YesNo);
    });
    // Yes maps to 1. No gives 2 when three buttons are shown and -1 when two are. Cancel or any
    // other result gives -1.
    switch (answer) {
        case NativeMessageBox::Yes:
            return 1;
        case NativeMessageBox::No:
            return withCancel ? 2 : -1;
        default:
            return -1;
    }
}

int answerQuestion(intptr_t kind, int number)
{
    // The no-paper question defaults to No, and only Yes returns 1. A notification returns -1, and
    // an unknown kind returns 0 without asking.
    switch (kind) {
        case CPAPI_ASK_NO_PAPER:
            return GuiThread::ask([] {
                       return QMessageBox::question(
                           nullptr, AppConstants::titleTip, AppConstants::noPaperMessage,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
                   }) == QMessageBox::Yes
                       ? 1
                       : -1;
        case CPAPI_ASK_YES_NO:
            return askYesNo(QStringLiteral("扫描仪请求确认，是否继续扫描？"), false);
        case CPAPI_ASK_YES_NO_CANCEL:
            return askYesNo(QStringLiteral("扫描仪提示（代码 %1），是否继续扫描？\n"
                                           "是：继续  否：跳过  取消：停止扫描")
                                .arg(number),
                            true);
        case CPAPI_ASK_NOTIFY:
            return -1;
        default:
            return 0;
    }
}

}  // namespace

int Canon::loadCpApi()
{
    resetScanParamBlock();
    auto library = std::make_unique<NativeLibrary>(QStringLiteral("CP3API.DLL"));
    if (!library->load()) {
        return -1;
    }
    // The library is kept even when an entry point is missing, but complete stays false, so
    // isBound() refuses every later call. -1 means the library could not be loaded; -2 means a
    // name in cpApiEntryPoints did not resolve.
    cpApi.library = std::move(library);
    cpApi.complete = false;
    for (const char *name : cpApiEntryPoints) {
        if (!cpApi.library->resolve(name)) {
            return -2;
        }
    }
    auto entry = [](const char *name) { return cpApi.library->resolve(name); };
    cpApi.initialize = reinterpret_cast<CPAPIInitializeProc>(entry("CPAPIInitialize"));
    cpApi.setScanner = reinterpret_cast<CPAPISetScannerWProc>(entry("CPAPISetScannerW"));
    cpApi.setScanParam = reinterpret_cast<CPAPISetScanParamWProc>(entry("CPAPISetScanParamW"));
    cpApi.scanBatch = reinterpret_cast<CPAPIScanBatchProc>(entry("CPAPIScanBatch"));
    cpApi.setParamLong = reinterpret_cast<CPAPISetParamLongProc>(entry("CPAPISetParamLong"));
    cpApi.setParamRational =
        reinterpret_cast<CPAPISetParamRationalProc>(entry("CPAPISetParamRational"));
    cpApi.listProbedDevices =
        reinterpret_cast<CPAPIListProbedDeviceWProc>(entry("CPAPIListProbedDeviceW"));
    cpApi.unloadScannerDriver =
        reinterpret_cast<CPAPIUnloadScannerDriverProc>(entry("CPAPIUnloadScannerDriver"));
    cpApi.complete = true;
    // The library's own initialise result becomes init()'s return value.
    return cpApi.initialize(0);
}

bool Canon::isBound()
{
    return cpApi.library && cpApi.complete;
}

void Canon::reportNotConnected() const
{
    post(new TipEvent(AppConstants::deviceNotConnectedMessage.at(0),
                      AppConstants::deviceNotConnectedMessage.at(1)));
}

int Canon::init()
{
    return loadCpApi();
}

int Canon::open()
{
    // Without the library there is no device to list; the scan reports that.
    if (!isBound()) {
        return -1;
    }
    // deviceListCallback stores each probed name. A count of zero reports the missing device and
    // returns. A negative count is reported too, but the search below still runs.
    const int listed = cpApi.listProbedDevices(&Canon::deviceListCallback);
    if (listed <= 0) {
        reportNotConnected();
        if (listed == 0) {
            return -1;
        }
    }
    // The first of slots 0 to 7 whose name contains "CANON" (case-sensitive) is chosen, otherwise
    // slot 7. An empty or unset chosen slot returns -1 with no scanner selected.
    int chosen = 7;
    for (int slot = 0; slot < 8; ++slot) {
        const std::wstring name = deviceNames[size_t(slot)].value_or(std::wstring());
        if (QString::fromStdWString(name).contains(QLatin1String("CANON"))) {
            chosen = slot;
            break;
        }
    }
    const std::optional<std::wstring> &name = deviceNames[size_t(chosen)];
    if (!name || name->empty()) {
        return -1;  // no device to select
    }
    post(new ShowDeviceEvent(QString::fromStdWString(*name)));
    return cpApi.setScanner(name->c_str());
}

void Canon::setParams()
{
    if (!isBound()) {
        return;
    }
    imageTypeName = readConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGETYPENAME"));
    resetScanParamBlock();
    // A failed setScanParam is shown in a message box, but the parameters below are still sent.
    if (cpApi.setScanParam(&scanParamBlock) < 0) {
        QMessageBox::about(nullptr, QStringLiteral("消息"), QStringLiteral("初始化参数发生错误"));
    }
    const int imposedDpi = configNumber("GDPI");
    const int pageSize = configNumber("PAGESIZE");
    const int compressRatio = configNumber("COMPRESSRATIO");
    const int imageType = configNumber("IMAGETYPEINDEX");
    // An imposed GDPI above 0 wins over DPI. PAGESIZE 0 sends one setting; any other value sends
    // another setting plus the size itself as a rational.
    cpApi.setParamRational(282, imposedDpi > 0 ? imposedDpi : configNumber("DPI"), 0, 0);
    cpApi.setParamLong(277, 2, 0);
    cpApi.setParamLong(258, configNumber("BITDEPTH"), 0);
    cpApi.setParamLong(4176, 1, 0);
    cpApi.setParamLong(1110, 1, 0);
    cpApi.setParamLong(1844, configNumber("FEEDDOUBLE"), 0);
    if (pageSize == 0) {
        cpApi.setParamLong(1403, 1, 0);
    } else {
        cpApi.setParamLong(1403, 0, 0);
        cpApi.setParamRational(1294, pageSize, 0, 0);
    }
    cpApi.setParamLong(104, 0, 0);
    cpApi.setParamLong(1821, 2, 0);
    cpApi.setParamLong(4194, 0, 0);
    cpApi.setParamLong(147, 5, 0);
    cpApi.setParamLong(148, 5, 0);
    cpApi.setParamLong(1793, 0, 0);
    // The compression ratio is sent only when it is above 0.
    if (compressRatio > 0) {
        cpApi.setParamLong(62, compressRatio, 0);
    }
    cpApi.setParamLong(2, imageType, 0);
    cpApi.setParamLong(3, imageType, 0);
    cpApi.setParamLong(1691, 1, 0);
    cpApi.setParamLong(1692, 15, 0);
    cpApi.setParamLong(9, 1, 0);
    cpApi.setParamLong(10, 0, 0);
}

void Canon::setImageParams()
{
    // The side mode is always sent; brightness and contrast are sent only when above 0. scan()
    // calls this after checking isBound().
    cpApi.setParamLong(1300, param.sideMode, 0);
    const int brightness = configNumber("IMAGEBRIGHT");
    if (brightness > 0) {
        cpApi.setParamLong(1282, brightness, 0);
    }
    const int contrast = configNumber("IMAGECONTRAST");
    if (contrast > 0) {
        cpApi.setParamLong(1281, contrast, 0);
    }
}

int Canon::scan()
{
    if (!isBound()) {
        reportNotConnected();
        return -1;
    }
    setImageParams();
    // The flag is cleared before each batch, so a stop() from the previous batch does not end this
    // one.
    cancelRequested = false;
    const int result = cpApi.scanBatch();
    if (result < 0) {
        // A negative result is shown through ErrHelper and still returned.
        ErrHelper::instance()->showError(result);
    }
    return result;
}

void Canon::stop()
{
    cancelRequested = true;
}

int Canon::close()
{
    return isBound() ? cpApi.unloadScannerDriver() : -1;
}

int Canon::deviceListCallback(const wchar_t *name)
{
    for (std::optional<std::wstring> &slot : deviceNames) {
        if (!slot) {
            // Each name fills the first unset slot, capped at 259 wide characters. A null name is
            // stored as empty, and names beyond the 32 slots are dropped.
            slot = std::wstring(name ? name : L"").substr(0, maxTextLength);
            break;
        }
    }
    return 0;
}

int Canon::cpapiEventCallback(unsigned int message, intptr_t argument, int number,
                              intptr_t reserved)
{
    Q_UNUSED(reserved)
    switch (message) {
        case CPAPI_MSG_PAGE_SAVED:
            return savePage(reinterpret_cast<const CpApiPageInfo *>(argument));
        case CPAPI_MSG_PAGE_START:
            return 1;
        case CPAPI_MSG_QUESTION:
            return answerQuestion(argument, number);
        case CPAPI_MSG_CANCEL_POLL:
            return cancelRequested ? 1 : 0;
        case CPAPI_MSG_CONFIRM:
            return argument == 1 ? askYesNo(QStringLiteral("扫描仪请求确认，是否继续扫描？"), false)
                                 : 0;
        default:
            return 0;
    }
}
