#include "scansession.h"

#include "appconstants.h"
#include "archivepacker.h"
#include "fileutil.h"
#include "scan.h"
#include "unsavedpages.h"

#include <QDate>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <algorithm>
#include <utility>

ScanSession::ScanSession(std::unique_ptr<Scan> &backend, QObject *parent)
    : QObject(parent), backend(backend)
{}

void ScanSession::chooseMode(const QString &modeText)
{
    backend->param.scanModeText = modeText;
    backend->param.sideMode = modeText == AppConstants::textSingleSided ? 3 : 4;
    backend->init();
}

void ScanSession::open(const QString &course)
{
    FileUtil *files = FileUtil::instance();
    ScanParam &param = backend->param;
    param.courseDir =
        QStringLiteral("%1/%2/%3/%4")
            .arg(files->appPath(), AppConstants::scanFileDir, files->pathComponent(course),
                 QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    files->makePath(param.courseDir);
    param.courseName = course;

    param.batchNumber = nextBatchNumber(param.courseDir);
    param.batchDir = QStringLiteral("%1/%2").arg(param.courseDir).arg(param.batchNumber);
    files->makePath(param.batchDir);

    param.packPairDir = QStringLiteral("%1/%2").arg(param.batchDir, AppConstants::packPairName);
    files->makePath(param.packPairDir);
    param.transferPackPairDir =
        QStringLiteral("%1/%2").arg(param.batchDir, AppConstants::transferPackPairName);
    files->makePath(param.transferPackPairDir);
    param.upPackPairDir = QStringLiteral("%1/%2").arg(param.batchDir, AppConstants::upPackPairName);
    files->makePath(param.upPackPairDir);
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

bool ScanSession::sheetsWaitForUpload() const
{
    return archivesBeingWritten > 0 ||
           !FileUtil::instance()->fileNames(backend->param.packPairDir).isEmpty();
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

QString ScanSession::end(bool automatic)
{
    backend->param.pageCount.storeRelease(0);
    backend->setNeedInit();
    // Before any session there is no batch folder to pack.
    if (automatic || backend->param.batchDir.isEmpty()) {
        return {};
    }
    return batchArchivePath(backend->param);
}

QStringList ScanSession::sheetClosedBy(int count, int pagesPerSheet,
                                       const std::function<QString(int row)> &pageInRow)
{
    // A course whose pages per sheet are unset or not a number closes no sheet.
    if (pagesPerSheet < 1 || count % pagesPerSheet != 0) {
        return {};
    }
    QStringList sheet;
    for (int row = count - 1; row >= count - pagesPerSheet; --row) {
        const QString path = pageInRow(row);
        if (path.isEmpty()) {
            continue;
        }
        // A sheet with a page that was not saved would carry another page, or none.
        if (UnsavedPages::contains(path)) {
            return {};
        }
        sheet << path;
    }
    return sheet;
}

QString ScanSession::sheetArchivePath(const QStringList &sheet) const
{
    return QStringLiteral("%1/%2%3").arg(backend->param.packPairDir,
                                         FileUtil::instance()->fileName(sheet.last()),
                                         AppConstants::zipSuffix);
}

void ScanSession::packSheet(const QString &archivePath, const QStringList &pages)
{
    // The archive appears in its pack folder, where the upload looks, only once it is complete.
    const QString workDir = backend->param.batchDir;
    writeArchive(
        archivePath,
        [archivePath, pages, workDir] { return ArchivePacker::pack(archivePath, pages, workDir); },
        {});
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
        if (!watcher->result()) {
            emit archiveFailed(archivePath);
        }
        if (done) {
            done();
        }
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(write));
}

int ScanSession::nextBatchNumber(const QString &courseDir)
{
    // Only names made of digits are batches: a folder of any other name must not lead a new
    // session into an earlier batch's folder.
    int highest = 0;
    const QStringList names = FileUtil::instance()->dirNames(courseDir);
    for (const QString &name : names) {
        const bool digitsOnly = std::all_of(name.cbegin(), name.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        });
        bool fits = false;
        const int number = name.toInt(&fits);
        if (digitsOnly && fits) {
            highest = qMax(highest, number);
        }
    }
    int next = highest + 1;
    while (QFileInfo::exists(QStringLiteral("%1/%2").arg(courseDir).arg(next))) {
        ++next;  // a file of that name, say
    }
    return next;
}

QString ScanSession::batchArchivePath(const ScanParam &param)
{
    return QStringLiteral("%1/A%2_%3_%4%5")
        .arg(param.batchDir, FileUtil::instance()->pathComponent(param.courseName),
             QStringLiteral("批次%1").arg(param.batchNumber), param.scanModeText.left(2),
             AppConstants::zipSuffix);
}
