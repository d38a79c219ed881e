#include "scansession.h"

#include "appconstants.h"
#include "archivepacker.h"
#include "batchfolder.h"
#include "fileutil.h"
#include "globals.h"
#include "scan.h"
#include "tipevent.h"
#include "unsavedpages.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <utility>

namespace {

const QString sheetsUnderWayText = QStringLiteral("正在上传扫描的答题卡，请稍后...");
// The questions of an end while sheets that failed wait for their next try; %1 is how many wait.
const QString endWithFailedSheetsText = QStringLiteral(
    "本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
    "是否现在结束扫描？结束后这些答题卡会在稍后继续自动上传。");
const QString closeWithFailedSheetsText = QStringLiteral(
    "本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
    "是否现在结束扫描并退出？这些答题卡会在下次登录后继续自动上传。");

}  // namespace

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
    this->automatic = automatic && pagesPerSheet > 0;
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

void ScanSession::setUploadBacklog(std::function<UploadBacklog(const QString &batchDir)> backlog)
{
    uploadBacklog = std::move(backlog);
}

ScanSession::EndAnswer ScanSession::answerEnd(EndBy by, bool agreed, bool uploadTicked) const
{
    using Step = EndAnswer::Step;
    const bool closing = by == EndBy::CloseButton;
    const bool uploads = closing ? automatic : endsAutomatic(uploadTicked);
    // Ending the process now would leave an archive half-written.
    if (isPacking() && (closing || !uploads)) {
        return {Step::Ignore, {}, {}};
    }
    if (closing && !isOpen()) {
        return {Step::Go, {}, {}};
    }
    const EndAnswer refusal =
        closing ? EndAnswer{Step::Refuse, AppConstants::titleError,
                            AppConstants::exitWhileScanningMessage}
                : EndAnswer{Step::Refuse, AppConstants::titleTip, sheetsUnderWayText};
    // The close button ends no open session but one whose sheets cannot go now.
    const EndAnswer unheld = closing ? refusal : EndAnswer{Step::Go, {}, {}};
    if (!uploads) {
        return unheld;
    }
    const QString batch = batchDir();
    const UploadBacklog backlog =
        uploadBacklog && !batch.isEmpty() ? uploadBacklog(batch) : UploadBacklog();
    // Sheets that cannot go now do not keep the user in, waiting for a service that may not
    // come back today: they go on later, in this run or after the next login. Nor do they end
    // unnoticed, wherever they failed: the question counts every sheet not delivered yet.
    if (backlog.failed > 0) {
        if (agreed) {
            return {Step::Go, {}, {}};
        }
        const QString &question = closing ? closeWithFailedSheetsText : endWithFailedSheetsText;
        return {Step::Ask, AppConstants::titleTip, question.arg(backlog.waiting)};
    }
    // Otherwise only sheets the upload has yet to take hold the end, while it counts them: those
    // on their way go on after it, and a session left for another account's login holds nothing.
    if (isPacking() || (backlog.waiting > 0 && sheetsInPackFolder())) {
        return refusal;
    }
    return unheld;
}

bool ScanSession::sheetsInPackFolder() const
{
    return !BatchFolder(batchDir()).waitingSheetArchives(pagesPerSheetOpened).isEmpty();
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

std::optional<PagesWithoutSheet> ScanSession::pagesWithoutSheet() const
{
    if (!underWay || !automatic || pagesPerSheetOpened < 1) {
        return std::nullopt;
    }
    const int count = backend->param.pageCount.loadAcquire();
    const int left = count % pagesPerSheetOpened;
    if (left == 0) {
        return std::nullopt;
    }
    return PagesWithoutSheet(count - left + 1, count, pagesPerSheetOpened);
}

ScanSession::Ended ScanSession::end(bool uploadTicked)
{
    Ended ended;
    ended.batchDir = backend->param.batchDir;
    if (const std::optional<PagesWithoutSheet> leftOver = pagesWithoutSheet()) {
        ended.notice = leftOver->notice();
    }
    // Before any session there is no batch folder to pack.
    if (!endsAutomatic(uploadTicked) && !ended.batchDir.isEmpty()) {
        ended.batchArchive = batchArchivePath(backend->param);
    }
    backend->param.pageCount.storeRelease(0);
    backend->setNeedInit();
    underWay = false;
    return ended;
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
            failed(archivePath);
        }
    });
}

void ScanSession::failed(const QString &archivePath)
{
    // Through the window's tips, as the scanner's own troubles are told.
    if (eventReceiver) {
        QCoreApplication::postEvent(
            eventReceiver,
            new TipEvent(QStringLiteral("压缩包生成失败"),
                         QStringLiteral("未能生成压缩包：\n%1\n扫描的图像仍保留在批次文件夹中。")
                             .arg(archivePath)),
            Qt::NormalEventPriority);
    }
    emit archiveFailed(archivePath);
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
            failed(archivePath);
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
