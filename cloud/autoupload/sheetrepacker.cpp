/*
 * Packs answer-sheet archives for upload sessions that lack them or whose archive was found
 * damaged, keeping one lazily created Session per batch folder. packMissing lists the pack folders
 * once and starts a packing job for each complete sheet with no archive, no unsaved page and no
 * report. packingFailed and damaged put names on packAgain, which packMarked drains once a name's
 * wait is over and no job for it runs. A failed job pauses its name in SheetRetries and pushes
 * lookAt to that pause's end; nextWaitEnd reports the earliest such time. delivered clears a
 * name's damage history.
 */
#include "sheetrepacker.h"

#include "batchfolder.h"
#include "fileutil.h"
#include "sessionrecord.h"
#include "unsavedpages.h"
#include "uploadnotices.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

SheetRepacker::SheetRepacker(SheetPacker &packer, UploadNotices &notices, QObject *parent)
    : QObject(parent), packer(packer), notices(notices)
{}

SheetRepacker::~SheetRepacker() = default;

// Creates the entry on first use, so every caller gets a Session; the const find below never adds
// one.
SheetRepacker::Session &SheetRepacker::session(const QString &batchDir)
{
    std::unique_ptr<Session> &found = sessions[batchDir];
    if (!found) {
        found = std::make_unique<Session>();
    }
    return *found;
}

const SheetRepacker::Session *SheetRepacker::find(const QString &batchDir) const
{
    const auto found = sessions.find(batchDir);
    return found == sessions.end() ? nullptr : found->second.get();
}

// Erasing the entry destroys its SheetPacker::Owner along with its waits, so a later call for this
// folder starts from an empty Session.
void SheetRepacker::forget(const QString &batchDir)
{
    sessions.erase(batchDir);
}

void SheetRepacker::sessionEnded(const QString &batchDir)
{
    Session &ended = session(batchDir);
    ended.packAgain.clear();
    // A zero deadline has already expired, so the next packMissing looks at the sheets at once
    // instead of waiting out a pause.
    ended.lookAt = QDeadlineTimer(0);
}

bool SheetRepacker::isPacking(const QString &batchDir) const
{
    const Session *found = find(batchDir);
    return found && packer.isPacking(found->jobs);
}

bool SheetRepacker::packMissing(const SessionRecord &record)
{
    Session &state = session(record.batchDir());
    // While a wait runs it reports false (something may be missing) without listing anything.
    if (!state.lookAt.hasExpired()) {
        return false;
    }
    const BatchFolder &batch = record.batch();
    // Listed once, not looked up for each of a batch's hundreds of sheets.
    QSet<QString> archives;
    for (const QString &folder : batch.packDirs()) {
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::NoSort);
        archives.unite(QSet<QString>(names.cbegin(), names.cend()));
    }
    bool missing = false;
    const QList<QStringList> sheets = batch.completeSheets(record.pagesPerSheet());
    for (const QStringList &pages : sheets) {
        const QString name = BatchFolder::sheetArchiveName(pages.last());
        // A sheet with a page that was not saved under its name would carry another page.
        const bool unsaved = std::any_of(pages.cbegin(), pages.cend(), UnsavedPages::contains);
        // A sheet is excused when an archive of its name lies in any pack folder, when a page was
        // not saved, or when its record says it was reported.
        if (archives.contains(name) || unsaved || record.sheet(name).reported) {
            continue;
        }
        // Set even when the sheet is not packed now because a job runs or its wait is on, so the
        // result stays false until the archive exists.
        missing = true;
        if (!packer.isPacking(batch.sheetArchivePath(pages.last())) &&
            !state.waits.isPaused(name)) {
            pack(record, pages);
        }
    }
    return !missing;
}

void SheetRepacker::packMarked(const SessionRecord &record)
{
    Session &state = session(record.batchDir());
    const BatchFolder &batch = record.batch();
    // A copy, as the loop removes names from packAgain while walking it.
    const QStringList marked = state.packAgain;
    for (const QString &name : marked) {
        if (state.waits.isPaused(name) ||
            packer.isPacking(batch.packPairDir() + QLatin1Char('/') + name)) {
            continue;
        }
        // Taken off before packing; a name whose pages can no longer be found is dropped without a
        // job.
        state.packAgain.removeAll(name);
        const QStringList pages = batch.sheetPages(name, record.pagesPerSheet());
        if (!pages.isEmpty()) {
            pack(record, pages);
        }
    }
}

void SheetRepacker::packingFailed(const QString &batchDir, const QString &archiveName)
{
    Session &state = session(batchDir);
    // Kept free of duplicates, so packMarked packs each name once per pass.
    if (!state.packAgain.contains(archiveName)) {
        state.packAgain << archiveName;
    }
    state.waits.pause(archiveName);
}

bool SheetRepacker::hasFailed(const QString &batchDir, const QString &archiveName) const
{
    const Session *found = find(batchDir);
    return found && found->waits.hasFailed(archiveName);
}

QDeadlineTimer SheetRepacker::nextWaitEnd() const
{
    // Starts at Forever so std::min yields the earliest end; an expired lookAt is skipped, as it
    // marks no future wait.
    QDeadlineTimer first(QDeadlineTimer::Forever);
    for (const auto &entry : sessions) {
        first = std::min(first, entry.second->waits.nextPauseEnd());
        if (!entry.second->lookAt.hasExpired()) {
            first = std::min(first, entry.second->lookAt);
        }
    }
    return first;
}

void SheetRepacker::pack(const SessionRecord &record, const QStringList &pages)
{
    const BatchFolder &batch = record.batch();
    const QString batchDir = batch.path();
    const QString name = BatchFolder::sheetArchiveName(pages.last());
    const QString target = batch.sheetArchivePath(pages.last());
    FileUtil::instance()->makePath(batch.packPairDir());
    // Told only while the job's owner is there, and with it the session's state.
    packer.pack(session(batchDir).jobs, target, pages, this,
                [this, batchDir, name, target](bool written) {
                    // Looked up again by folder rather than captured by reference, as the entry
                    // may have been erased and recreated meanwhile.
                    Session &state = session(batchDir);
                    if (written) {
                        state.waits.forget(name);
                        emit packed();
                        return;
                    }
                    state.waits.pause(name);
                    // Makes packMissing skip the whole batch until this sheet's pause ends.
                    state.lookAt = state.waits.pauseEnd(name);
                    notices.tellPackingFailed(target);
                });
}

SheetRepacker::Damage SheetRepacker::damaged(const SessionRecord &record,
                                             const QString &archiveName)
{
    const BatchFolder &batch = record.batch();
    const QStringList pages = batch.sheetPages(archiveName, record.pagesPerSheet());
    qWarning() << "Damaged answer-sheet archive, not transferred:"
               << batch.path() + QLatin1Char('/') + archiveName;
    // With no pages, or a page that was not saved, nothing can be rebuilt, so the damaged archive
    // is left in place.
    if (pages.isEmpty() || std::any_of(pages.cbegin(), pages.cend(), UnsavedPages::contains)) {
        notices.tellDamagedWithoutPages(record, archiveName);
        return Damage::PagesGone;
    }
    // The transfer folder is tried first; the first file that cannot be removed stops the loop,
    // possibly leaving the other copy.
    for (const QString &folder : {batch.transferPackPairDir(), batch.packPairDir()}) {
        const QString damaged = folder + QLatin1Char('/') + archiveName;
        if (QFileInfo::exists(damaged) && !QFile::remove(damaged)) {
            notices.tellDamagedNotRemoved(damaged);
            return Damage::NotRemoved;
        }
    }
    // Packed again at once, under the key its record keeps; damaged again, after a wait.
    Session &state = session(record.batchDir());
    // First damage: the name is not in the set, so it is only marked and packed at once; a second
    // damage before delivery finds it there and pauses first.
    if (state.packedAfterDamage.contains(archiveName)) {
        state.waits.pause(archiveName);
    }
    state.packedAfterDamage.insert(archiveName);
    if (!state.packAgain.contains(archiveName)) {
        state.packAgain << archiveName;
    }
    return Damage::PackedAgain;
}

void SheetRepacker::delivered(const QString &batchDir, const QString &archiveName)
{
    // Checked first so that a delivery for an unknown folder does not create a Session through
    // session().
    if (sessions.count(batchDir) > 0) {
        Session &state = session(batchDir);
        state.packedAfterDamage.remove(archiveName);
        state.waits.forget(archiveName);
    }
}
