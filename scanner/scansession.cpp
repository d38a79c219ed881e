#include "scansession.h"

#include "appconstants.h"
#include "archivepacker.h"
#include "batchfolder.h"
#include "fileutil.h"
#include "scan.h"
#include "unsavedpages.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

ScanSession::ScanSession(std::unique_ptr<Scan> &backend, SheetPacker &packer, QObject *parent)
    : QObject(parent), backend(backend), packer(packer)
{}

ScanSession::~ScanSession()
{
    *gone = true;
}

void ScanSession::chooseMode(const QString &modeText)
{
    backend->param.scanModeText = modeText;
    backend->param.sideMode = modeText == AppConstants::textSingleSided ? 3 : 4;
    backend->init();
}

void ScanSession::open(const QString &course, bool automatic, int pagesPerSheet)
{
    FileUtil *files = FileUtil::instance();
    ScanParam &param = backend->param;
    param.courseDir = BatchFolder::courseDayFolder(course);
    files->makePath(param.courseDir);
    param.courseName = course;

    const BatchFolder batch = BatchFolder::next(param.courseDir);
    param.batchNumber = batch.number();
    param.batchDir = batch.path();
    files->makePath(param.batchDir);

    param.packPairDir = batch.packPairDir();
    files->makePath(param.packPairDir);
    param.transferPackPairDir = batch.transferPackPairDir();
    files->makePath(param.transferPackPairDir);
    param.upPackPairDir = batch.upPackPairDir();
    files->makePath(param.upPackPairDir);

    // What is still packed for the session before goes with it: its folder may be this one.
    sheets = std::make_unique<SheetPacker::Owner>();
    underWay = true;
    this->automatic = automatic;
    pagesPerSheetOpened = pagesPerSheet;
}

bool ScanSession::scanStack()
{
    stoppedDuringScan = false;
    backend->run();
    return std::exchange(endAfterScan, false);
}

bool ScanSession::isOpen() const
{
    return backend && !backend->needInit();
}

bool ScanSession::isScanning() const
{
    return backend && backend->scanRunning();
}

QString ScanSession::batchDir() const
{
    return backend ? backend->param.batchDir : QString();
}

bool ScanSession::isPacking() const
{
    return archivesBeingWritten > 0 || (sheets && packer.isPacking(*sheets));
}

bool ScanSession::sheetsWaitForUpload() const
{
    if (isPacking()) {
        return true;
    }
    const QStringList waiting = FileUtil::instance()->fileNames(backend->param.packPairDir);
    return std::any_of(waiting.cbegin(), waiting.cend(), [this](const QString &name) {
        return BatchFolder::isSheetArchiveName(name, pagesPerSheetOpened);
    });
}

bool ScanSession::stopForEnd()
{
    if (!std::exchange(stoppedDuringScan, false)) {
        backend->stop();
        if (backend->stopRefused()) {
            return false;
        }
    }
    if (backend->scanRunning()) {
        // The scan call waiting below the caller still delivers pages into the batch.
        stoppedDuringScan = true;
        endAfterScan = true;
        return false;
    }
    return true;
}

std::optional<ScanSession::PagesWithoutSheet> ScanSession::pagesWithoutSheet() const
{
    if (!underWay || !automatic || pagesPerSheetOpened < 1) {
        return std::nullopt;
    }
    const int count = backend->param.pageCount.loadAcquire();
    const int left = count % pagesPerSheetOpened;
    if (left == 0) {
        return std::nullopt;
    }
    return PagesWithoutSheet{count - left + 1, count, pagesPerSheetOpened};
}

QString ScanSession::end(bool automatic)
{
    backend->param.pageCount.storeRelease(0);
    backend->setNeedInit();
    underWay = false;
    // Before any session there is no batch folder to pack.
    if (automatic || backend->param.batchDir.isEmpty()) {
        return {};
    }
    return batchArchivePath(backend->param);
}

std::optional<ScanSession::Sheet> ScanSession::sheetClosedBy(
    int count, const std::function<QString(int row)> &pageInRow) const
{
    // A course whose pages per sheet are unset or not a number closes no sheet.
    if (!underWay || !automatic || pagesPerSheetOpened < 1 || count % pagesPerSheetOpened != 0) {
        return std::nullopt;
    }
    Sheet sheet;
    for (int row = count - 1; row >= count - pagesPerSheetOpened; --row) {
        const QString path = pageInRow(row);
        if (path.isEmpty()) {
            continue;
        }
        // A sheet with a page that was not saved would carry another page, or none.
        if (UnsavedPages::contains(path)) {
            return std::nullopt;
        }
        sheet.pages << path;
    }
    if (sheet.pages.isEmpty()) {
        return std::nullopt;
    }
    sheet.archivePath = BatchFolder(backend->param.batchDir).sheetArchivePath(sheet.pages.last());
    return sheet;
}

void ScanSession::packSheet(const QString &archivePath, const QStringList &pages)
{
    if (!sheets) {
        return;
    }
    packer.pack(*sheets, archivePath, pages, this, [this, archivePath](bool written) {
        if (written) {
            emit archiveWritten(archivePath);
        } else {
            emit archiveFailed(archivePath);
        }
    });
}

void ScanSession::packBatch(const QString &batchDir, const QString &archivePath)
{
    writeArchive(
        archivePath,
        [batchDir, archivePath] {
            return ArchivePacker::pack(archivePath, ArchivePacker::batchImages(batchDir), batchDir);
        },
        [this, batchDir] { emit batchPacked(batchDir); });
}

void ScanSession::writeArchive(const QString &archivePath, const std::function<bool()> &write,
                               const std::function<void()> &done)
{
    ++archivesBeingWritten;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [=] {
        --archivesBeingWritten;
        if (watcher->result()) {
            emit archiveWritten(archivePath);
        } else {
            emit archiveFailed(archivePath);
        }
        if (done) {
            done();
        }
        watcher->deleteLater();
    });
    // The pool may hold the job back behind others; a session gone by then wants nothing more.
    watcher->setFuture(QtConcurrent::run([write, gone = gone] { return !*gone && write(); }));
}

QString ScanSession::batchArchivePath(const ScanParam &param)
{
    return BatchFolder(param.batchDir)
        .batchArchivePath(param.courseName, param.batchNumber, param.scanModeText);
}
