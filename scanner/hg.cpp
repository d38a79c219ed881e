#include "hg.h"

#include "addscanrecordevent.h"
#include "appconstants.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "config.h"
#include "globals.h"
#include "guithread.h"
#include "hgscannersdk.h"
#include "packingevent.h"
#include "showimageevent.h"
#include "unsavedpages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QMessageBox>

namespace {

HG_DEVICE hgDevice = nullptr;
HG_SCANNER hgScanner = nullptr;

void showError(const QString &text)
{
    QMessageBox::about(nullptr, AppConstants::titleError, text);
}

int configNumber(const char *key)
{
    return readConfig(QStringLiteral("CONFIG"), QString::fromLatin1(key)).toInt();
}

void post(QEvent *event)
{
    QCoreApplication::postEvent(eventReceiver, event, Qt::NormalEventPriority);
}

// Writes a new file only: a page never replaces a file already under its name. A page that
// cannot be written whole leaves nothing behind.
bool writePage(const QString &path, const HGImageRecord &record)
{
    const qint64 size = qint64(record.byteCount);
    if (!record.data || size == 0) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    if (file.write(reinterpret_cast<const char *>(record.data), size) != size || !file.flush()) {
        file.remove();
        return false;
    }
    return true;
}

}  // namespace

int Hg::init()
{
    HG_Init();
    return 0;
}

int Hg::open()
{
    HG_Init();
    unsigned char deviceCount = 0;
    hgDevice = HG_GetDevices(&deviceCount);
    if (!hgDevice) {
        showError(QStringLiteral("HG_GetDevices failed"));
        return -1;
    }
    hgScanner = HG_OpenScanner(hgDevice);
    return 1;
}

void Hg::setParams()
{
    if (!hgScanner) {
        showError(QStringLiteral("scanHead NULL"));
        return;
    }
    HGScanParams block{};
    if (HG_Get_Scan_Params(hgScanner, &block, int(sizeof(block))) != 0) {
        qDebug() << "Get Scan Params Fial";
        return;
    }
    imageTypeName = readConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGETYPENAME"));
    const int imposedDpi = configNumber("GDPI");
    const int brightness = configNumber("IMAGEBRIGHT");
    const int contrast = configNumber("IMAGECONTRAST");
    block.words[HG_PARAM_COLOR_MODE] = configNumber("IMAGETYPEINDEX") == 4 ? 0 : 1;
    block.words[HG_PARAM_RESOLUTION] = imposedDpi > 0 ? imposedDpi : configNumber("DPI");
    block.words[HG_PARAM_DUPLEX] = currentScanner->param.sideMode == 3 ? 0 : 1;
    if (brightness > 0) {
        block.words[HG_PARAM_BRIGHTNESS] = brightness;
    }
    if (contrast > 0) {
        block.words[HG_PARAM_CONTRAST] = contrast;
    }
    block.words[HG_PARAM_AUTO_CROP] = 1;
    block.words[HG_PARAM_AUTO_DESKEW] = 1;
    if (HG_Set_Scan_Params(hgScanner, block) != 0) {
        qDebug() << "Set Scan Params Fial";
    }
}

int Hg::scan()
{
    // Without a device the user has just been told so by open; the next scan looks for one
    // again, and nothing is running that the end of the session would have to wait for.
    if (!hgScanner) {
        setNeedInit();
        return -1;
    }
    if (HG_Is_FeederLoaded(hgScanner) != 1) {
        showError(AppConstants::noPaperMessage);
        return 0;
    }
    // Registered before the start, so that no page of the batch can arrive unheard.
    HG_Set_AquireImg_callback(&Hg::acquireImageCallback, nullptr);
    const int result = HG_StartScan(hgScanner, -1);
    if (result != 0) {
        showError(QString::number(result));
    } else {
        batchStarted = true;
    }
    return result;
}

void Hg::stop()
{
    const int result = HG_StopScan(hgScanner);
    // Only a device with a batch under way can still deliver pages after a refused stop;
    // otherwise the refusal is shown and the scan ends all the same.
    setStopRefused(result != 0 && hgScanner && batchStarted);
    if (result == 0) {
        batchStarted = false;
    } else {
        showError(QString::number(result));
    }
}

int Hg::close()
{
    HG_StopScan(hgScanner);
    return 0;
}

void Hg::acquireImageCallback(HGImageRecord *record, void *userData)
{
    Q_UNUSED(userData)
    if (!record) {
        return;
    }
    // The library's no-paper signal carries no page: nothing is counted, written or listed.
    if (record->width == 0 || record->height == 0 || record->bitsPerPixel == 0) {
        GuiThread::tell([] { showError(AppConstants::noPaperMessage); });
        return;
    }
    Scan &scanner = *currentScanner;
    const int count = scanner.param.pageCount.fetchAndAddOrdered(1) + 1;
    const QString path = BatchFolder(scanner.param.batchDir).pagePath(count, scanner.imageTypeName);
    const bool existed = QFile::exists(path);
    const bool saved = writePage(path, *record);
    post(new ChangeNumberEvent(count));
    post(new AddScanRecordEvent(ScanRecord(QString(), path, path)));
    if (!saved) {
        UnsavedPages::report(
            path, existed ? UnsavedPages::Reason::TargetExists : UnsavedPages::Reason::WriteFailed);
    }
    post(new ShowImageEvent(path));
    post(new PackingEvent(count));
}
