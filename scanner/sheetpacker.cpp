/*
 * Writes answer-sheet archives on Qt's global pool and checks finished ones. Each job writes a
 * numbered working file, then moves it into place under its owner's mutex unless the Owner has
 * been destroyed; destroying it sets dropped under that same mutex. The finish handler, on the
 * packer's thread, removes the job from the list and reports only while the owner and the receiver
 * remain. holdsSheet checks an archive's name and entries against the batch's pages.
 */
#include "sheetpacker.h"

#include "archivepacker.h"
#include "batchfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <optional>

struct SheetPacker::Owner::Guard
{
    QMutex mutex;
    bool dropped = false;
};

SheetPacker::Owner::Owner() : guard(std::make_shared<Guard>()) {}

SheetPacker::Owner::~Owner()
{
    // Waits, at most, for a move into place that has begun.
    QMutexLocker lock(&guard->mutex);
    guard->dropped = true;
}

SheetPacker::SheetPacker(QObject *parent) : SheetPacker(ArchivePacker::build, parent) {}

SheetPacker::SheetPacker(Writer writer, QObject *parent)
    : QObject(parent), writer(std::move(writer))
{}

SheetPacker::~SheetPacker() = default;

bool SheetPacker::pack(const Owner &owner, const QString &archivePath, const QStringList &pages,
                       QObject *receiver, std::function<void(bool written)> done)
{
    // Only one live job per archive: jobs of a dropped owner don't count, so a new session may
    // pack the same name while the old job winds down.
    if (isPacking(archivePath)) {
        return false;
    }
    // Each job its own working file: a dropped job still writing must not share one with the
    // job of the session that took its batch folder's name.
    static std::atomic<quint64> jobNumber{0};
    const BatchFolder batch = BatchFolder::ofPackedArchive(archivePath);
    const QString workDir = batch.isNull() ? QFileInfo(archivePath).path() : batch.path();
    // With archive name a.zip and job 7 this gives workDir/a.zip.7.part; the counter is shared by
    // every packer in the process.
    const QString working = QStringLiteral("%1/%2.%3.part")
                                .arg(workDir, QFileInfo(archivePath).fileName())
                                .arg(++jobNumber);

    // Working files of the archive that no job writes any more were left by a client that
    // ended while packing.
    QStringList busy;
    // The working files of listed jobs for this archive, dropped ones too, are spared by the sweep
    // below.
    for (const Job &job : qAsConst(jobs)) {
        if (job.archivePath == archivePath) {
            busy << QFileInfo(job.working).fileName();
        }
    }
    const QString leftOver = QFileInfo(archivePath).fileName() + QStringLiteral(".*.part");

    const std::shared_ptr<Owner::Guard> guard = owner.guard;
    jobs.append({guard, archivePath, working});
    auto *watcher = new QFutureWatcher<bool>(this);
    const QPointer<QObject> told(receiver);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [=] {
        watcher->deleteLater();
        // Guard and path together find this job: a dropped job and its successor for the same
        // archive differ in guard.
        const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job &job) {
            return job.guard == guard && job.archivePath == archivePath;
        });
        if (job != jobs.end()) {
            jobs.erase(job);
        }
        // There is no report for a dropped owner or a destroyed receiver.
        if (!guard->dropped && told && done) {
            done(watcher->result());
        }
    });
    watcher->setFuture(QtConcurrent::run(
        [writer = writer, guard, working, archivePath, pages, workDir, busy, leftOver] {
            {
                // Under the lock: while the owner is there, no other job of the archive begins.
                QMutexLocker lock(&guard->mutex);
                if (guard->dropped) {
                    return false;
                }
                const QDir folder(workDir);
                for (const QString &name : folder.entryList({leftOver}, QDir::Files)) {
                    if (!busy.contains(name)) {
                        QFile::remove(folder.filePath(name));
                    }
                }
            }
            // The write runs outside the lock, so an Owner's destructor waits only for a move; a
            // failed write removes its partial file.
            if (!writer(working, pages)) {
                QFile::remove(working);
                return false;
            }
            QMutexLocker lock(&guard->mutex);
            // The owner may have gone during the write, and then the archive is not placed.
            if (guard->dropped) {
                QFile::remove(working);
                return false;
            }
            return ArchivePacker::place(working, archivePath);
        }));
    return true;
}

bool SheetPacker::isPacking(const Owner &owner) const
{
    return std::any_of(jobs.cbegin(), jobs.cend(),
                       [&](const Job &job) { return job.guard == owner.guard; });
}

bool SheetPacker::isPacking(const QString &archivePath) const
{
    return std::any_of(jobs.cbegin(), jobs.cend(), [&](const Job &job) {
        return job.archivePath == archivePath && !job.guard->dropped;
    });
}

bool SheetPacker::holdsSheet(const QString &archivePath, const BatchFolder &batch,
                             int pagesPerSheet)
{
    const QString name = QFileInfo(archivePath).fileName();
    // An unreadable archive, or one with other than pagesPerSheet entries, fails.
    if (!BatchFolder::isSheetArchiveName(name, pagesPerSheet)) {
        return false;
    }
    const std::optional<QStringList> entries = ArchivePacker::readEntries(archivePath);
    if (!entries || entries->size() != pagesPerSheet) {
        return false;
    }
    const QString firstPage = BatchFolder::firstPageOf(name);
    const int first = BatchFolder::pageNumber(firstPage);
    const QMap<int, QString> pages = batch.pages();
    // As many entries as the sheet has pages, each a page of it, none twice: every page once.
    QSet<int> seen;
    for (const QString &entry : *entries) {
        const int number = BatchFolder::pageNumber(entry);
        // Example: with first 5 and pagesPerSheet 2, entries 5 and 6 pass, while 7 or a repeated 5
        // fails; qint64 keeps the subtraction from overflowing int.
        if (number < first || qint64(number) - first >= pagesPerSheet || seen.contains(number)) {
            return false;
        }
        seen.insert(number);
        // The first page's name comes from the archive name and the others from the batch; a page
        // absent from the batch is not compared by name.
        const QString page = number == first ? firstPage : pages.value(number);
        if (!page.isEmpty() && entry != page) {
            return false;
        }
    }
    return true;
}
