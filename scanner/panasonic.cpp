#include "panasonic.h"

#include "addscanrecordevent.h"
#include "appconstants.h"
#include "basesettings.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "config.h"
#include "errhelper.h"
#include "fileutil.h"
#include "globals.h"
#include "nativelibrary.h"
#include "packingevent.h"
#include "pacsaplif.h"
#include "savefileevent.h"
#include "showimageevent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <memory>

namespace {

// One toolkit per process, shared by every Panasonic object.
struct Toolkit
{
    std::unique_ptr<NativeLibrary> library;
    AplIFInitInstanceProc initInstance = nullptr;
    AplIFExitInstanceProc exitInstance = nullptr;
    AplIFScanExecProc scanExec = nullptr;
    AplIFScanSelectProc scanSelect = nullptr;
    AplIFGetScannerListProc getScannerList = nullptr;
    AplIFEntryEventFuncProc entryEventFunc = nullptr;
};

Toolkit toolkit;

template <typename Entry>
Entry entryPoint(const char *name)
{
    return reinterpret_cast<Entry>(toolkit.library->resolve(name));
}

void post(QEvent *event)
{
    QCoreApplication::postEvent(eventReceiver, event, Qt::NormalEventPriority);
}

QString settingDir()
{
    return QStringLiteral("%1/%2").arg(FileUtil::instance()->appPath(), QStringLiteral("Setting"));
}

// The name the toolkit gives the file after `name`: its counter, the digits that end the name
// before its extension, one up in the same width. Empty when the name ends in no counter.
QString nextPageName(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int end = dot < 0 ? name.size() : dot;
    int start = end;
    while (start > 0 && name.at(start - 1) >= QLatin1Char('0') &&
           name.at(start - 1) <= QLatin1Char('9')) {
        --start;
    }
    const int width = end - start;
    if (width == 0 || width > 18) {
        return QString();
    }
    const qint64 counter = name.midRef(start, width).toLongLong();
    return name.left(start) + QStringLiteral("%1").arg(counter + 1, width, 10, QLatin1Char('0')) +
           name.mid(end);
}

// The newest page of the temp folder found so far in the running stack.
struct PageTrail
{
    QString folder;
    QString newest;
};

PageTrail trail;

// The last name of the temp folder in numeric order. The toolkit writes one file per page,
// counting up, into a folder emptied for every stack, so the successor of the page found last
// is that name whenever it exists and nothing numbered after it does; only otherwise is the
// folder listed, which in a stack of thousands of pages would cost more than the page itself.
QString newestPage(const QString &folder)
{
    if (trail.folder == folder && !trail.newest.isEmpty()) {
        const QDir dir(folder);
        const QString next = nextPageName(trail.newest);
        if (!next.isEmpty() && QFileInfo(dir.filePath(next)).isFile() &&
            !QFileInfo::exists(dir.filePath(nextPageName(next)))) {
            trail.newest = next;
            return next;
        }
    }
    const QStringList pages = FileUtil::instance()->fileNames(folder);
    trail = {folder, pages.isEmpty() ? QString() : pages.last()};
    return trail.newest;
}

}  // namespace

QString Panasonic::tempDirPath()
{
    return QStringLiteral("%1/%2").arg(FileUtil::instance()->appPath(), AppConstants::tempDir);
}

int Panasonic::init()
{
    auto library = std::make_unique<NativeLibrary>(AppConstants::panasonicLibrary);
    if (!library->load()) {
        ErrHelper::instance()->showError(10010);
        return -1;
    }
    toolkit.library = std::move(library);
    toolkit.initInstance = entryPoint<AplIFInitInstanceProc>("AplIFInitInstance");
    toolkit.exitInstance = entryPoint<AplIFExitInstanceProc>("AplIFExitInstance");
    toolkit.scanExec = entryPoint<AplIFScanExecProc>("AplIFScanExec");
    toolkit.scanSelect = entryPoint<AplIFScanSelectProc>("AplIFScanSelect");
    toolkit.getScannerList = entryPoint<AplIFGetScannerListProc>("AplIFGetScannerList");
    toolkit.entryEventFunc = entryPoint<AplIFEntryEventFuncProc>("AplIFEntryEventFunc");
    if (!toolkit.initInstance) {
        return -1;
    }
    AplIFLong detail = 0;
    // Message mode 0: the toolkit shows no boxes of its own; its detail codes come to us.
    const AplIFLong status = toolkit.initInstance("", nullptr, 0, &detail);
    ErrHelper::instance()->showError(int(detail));
    return int(status);
}

int Panasonic::open()
{
    if (!toolkit.getScannerList) {
        return 1;
    }
    char buffer[aplIFScannerListSize] = {};
    AplIFLong detail = 0;
    if (toolkit.getScannerList(buffer, &detail) < 1) {
        return 1;
    }
    buffer[aplIFScannerListSize - 1] = '\0';
    const QList<QByteArray> names = QByteArray(buffer).split(',');
    QByteArray first;
    for (const QByteArray &name : names) {
        if (!name.isEmpty()) {
            first = name;
            break;
        }
    }
    int result = 0;
    if (!first.isEmpty()) {
        result = toolkit.scanSelect ? int(toolkit.scanSelect(0, first.constData(), &detail)) : 1;
    }
    ErrHelper::instance()->showError(int(detail));
    return result;
}

void Panasonic::setParams()
{
    const QString group = QStringLiteral("CONFIG");
    imageTypeName = readConfig(group, QStringLiteral("IMAGETYPENAME"));
    compressRatio = readConfig(group, QStringLiteral("COMPRESSRATIO"));
    imageTypeIndex = readConfig(group, QStringLiteral("IMAGETYPEINDEX")).toInt();
    brightness = readConfig(group, QStringLiteral("IMAGEBRIGHT"));
    contrast = readConfig(group, QStringLiteral("IMAGECONTRAST"));
    const int imposedDpi = readConfig(group, QStringLiteral("GDPI")).toInt();
    resolution =
        imposedDpi >= 1 ? QString::number(imposedDpi) : readConfig(group, QStringLiteral("DPI"));

    param.baseIniPath = QStringLiteral("%1/%2").arg(settingDir(), QStringLiteral("Base.ini"));
    param.cstmIniPath = QStringLiteral("%1/%2").arg(settingDir(), QStringLiteral("Cstm.ini"));

    BaseSettings settings;
    settings.outputDir = tempDirPath();
    settings.compressRatio = compressRatio;
    settings.imageTypeIndex = imageTypeIndex;
    settings.brightness = brightness;
    settings.contrast = contrast;
    settings.resolution = resolution;
    settings.sideMode = param.sideMode;
    settings.rewriteFile(param.baseIniPath);
}

int Panasonic::scan()
{
    // The toolkit counts its files afresh for every stack; the batch count goes on.
    tempSweeper.empty(tempDirPath());
    trail = PageTrail();
    scanExec();
    return 1;
}

int Panasonic::scanExec()
{
    if (!toolkit.entryEventFunc || !toolkit.scanExec) {
        return -1;
    }
    AplIFLong detail = 0;
    if (toolkit.entryEventFunc(&Panasonic::aplEventCallback, 0, &detail) < 0) {
        return -1;
    }
    const QByteArray baseIni = param.baseIniPath.toLatin1();
    const QByteArray customIni = param.cstmIniPath.toLatin1();
    const AplIFLong status =
        toolkit.scanExec(baseIni.constData(), customIni.constData(), 0, &detail);
    ErrHelper::instance()->showError(int(detail));
    return int(status);
}

void Panasonic::stop() {}

int Panasonic::close()
{
    if (!toolkit.exitInstance) {
        return -1;
    }
    AplIFLong detail = 0;
    const AplIFLong status = toolkit.exitInstance(&detail);
    if (toolkit.library) {
        toolkit.library->unload();
    }
    // The entry points went with the library; only a new init binds them again.
    toolkit = Toolkit();
    return int(status);
}

int Panasonic::aplEventCallback(void *info)
{
    Q_UNUSED(info)
    const QString page = newestPage(tempDirPath());
    if (page.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, AppConstants::invalidImageMessage);
        return 1;
    }
    Scan &scanner = *currentScanner;
    const int count = scanner.param.pageCount.fetchAndAddOrdered(1) + 1;
    const QString source = QStringLiteral("%1/%2").arg(tempDirPath(), page);
    const QString target =
        BatchFolder(scanner.param.batchDir).pagePath(count, scanner.imageTypeName);
    post(new ChangeNumberEvent(count));
    post(new AddScanRecordEvent(ScanRecord(QString(), target, target)));
    post(new SaveFileEvent(source, target));
    post(new ShowImageEvent(source));
    post(new PackingEvent(count));
    return 1;
}
