#include "sessionregistry.h"

#include "filetouch.h"
#include "servicedurations.h"
#include "unsavedpages.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>
#include <limits>

namespace {

const QString lockFileName = QStringLiteral("session.lock");

// The session locks this process holds: a lock file names only the process, and two uploaders
// of one process must keep each other out as well.
QMutex heldMutex;
QSet<QString> held;

QString lockPath(const BatchFolder &batch)
{
    return batch.uploadRecordDir() + QLatin1Char('/') + lockFileName;
}

std::unique_ptr<QLockFile> takeLock(const BatchFolder &batch)
{
    const QString path = lockPath(batch);
    QMutexLocker heldLock(&heldMutex);
    if (held.contains(path)) {
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // A session lasts for hours: of this computer's locks, only one whose holder has ended is
    // left to others.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            return nullptr;
        }
        qint64 pid = 0;
        QString hostName;
        QString appName;
        const bool named = lock->getLockInfo(&pid, &hostName, &appName);
        if (named && hostName == QSysInfo::machineHostName()) {
            // A lock left by an earlier process that had this one's id looks held by a live
            // client; one that a live client holds cannot be removed.
            if (pid != QCoreApplication::applicationPid() || !lock->removeStaleLockFile() ||
                !lock->tryLock(0)) {
                return nullptr;
            }
        } else {
            // Whether its holder lives cannot be asked: a live one refreshes it.
            lock->setStaleLockTime(int(std::min<qint64>(
                ServiceDurations::sessionLockStale().count(), std::numeric_limits<int>::max())));
            if (!lock->tryLock(0)) {
                return nullptr;
            }
            qWarning() << "Upload session lock" << path << "of"
                       << (named ? hostName : QStringLiteral("nobody")) << "was stale: taken over";
        }
    }
    held.insert(path);
    return lock;
}

void releaseLock(std::unique_ptr<QLockFile> &lock, const BatchFolder &batch)
{
    if (!lock) {
        return;
    }
    lock->unlock();
    lock.reset();
    QMutexLocker heldLock(&heldMutex);
    held.remove(lockPath(batch));
}

// The batch as the user knows it: course, day and batch.
QString nameOf(const BatchFolder &batch, const QString &scanRoot)
{
    const QString relative = batch.relativePath(scanRoot);
    return relative.isEmpty() ? QDir::toNativeSeparators(batch.path()) : relative;
}

// What every record of one session has in common, also in a copy or a moved folder; empty for
// records of earlier versions, which name no batch.
QString sessionKey(const SessionRecord &record)
{
    if (!record.sessionId().isEmpty()) {
        return QStringLiteral("session:") + record.sessionId();
    }
    return record.madeFor().isEmpty() ? QString() : QStringLiteral("batch:") + record.madeFor();
}

enum class Place {
    Own,    // made for the folder it lies in
    Moved,  // its batch folder was moved here
    Copy,   // a copy of a batch that is still there, or one of several of a batch
};

// Where `record`, found in `batch`, stands; `records` is how many batch folders below
// `scanRoot` hold a record of its session, itself included.
Place placeOf(const BatchFolder &batch, const SessionRecord &record, const QString &scanRoot,
              int records)
{
    if (record.madeFor().isEmpty() || record.madeFor() == batch.relativePath(scanRoot)) {
        return Place::Own;
    }
    if (records > 1) {
        return Place::Copy;  // which of them is the original cannot be told
    }
    const BatchFolder origin(scanRoot + QLatin1Char('/') + record.madeFor());
    if (!QFileInfo::exists(origin.path())) {
        return Place::Moved;
    }
    // The folder it was made for is there: the original only while it holds a record of this
    // very session. A later scan may have taken the name (one without automatic upload writes
    // no record); only sessions with ids can be told apart, so records of earlier versions that
    // name the same batch stay on the safe side.
    QString error;
    const std::optional<SessionRecord> there =
        SessionRecord::exists(origin) ? SessionRecord::peek(origin, &error) : std::nullopt;
    if (SessionRecord::exists(origin) && !there) {
        return Place::Copy;  // what it holds cannot be read: it may be the original
    }
    return there && sessionKey(*there) == sessionKey(record) ? Place::Copy : Place::Moved;
}

}  // namespace

SessionRegistry::Session::Session(SessionRecord record, std::unique_ptr<QLockFile> lock)
    : record(std::move(record)), lock(std::move(lock))
{}

SessionRegistry::Session::~Session()
{
    releaseLock(lock, record.batch());
}

SessionRegistry::SessionRegistry() = default;
SessionRegistry::~SessionRegistry() = default;

SessionRegistry::Session *SessionRegistry::begin(const BatchFolder &batch,
                                                 const UploadContext &context,
                                                 const SessionRecord::Owner &owner, QString *error)
{
    if (Session *earlier = find(batch.path())) {
        drop(earlier);
    }
    // The record's folder must be there for its lock.
    if (!QDir().mkpath(batch.uploadRecordDir())) {
        *error = QStringLiteral("%1: cannot create the folder")
                     .arg(QDir::toNativeSeparators(batch.uploadRecordDir()));
        return nullptr;
    }
    std::unique_ptr<QLockFile> lock = takeLock(batch);
    if (!lock) {
        *error = QStringLiteral("%1: in use by another client")
                     .arg(QDir::toNativeSeparators(batch.path()));
        return nullptr;
    }
    std::optional<SessionRecord> record = SessionRecord::create(batch, context, owner, error);
    if (!record) {
        releaseLock(lock, batch);
        return nullptr;
    }
    sessions.push_back(std::make_unique<Session>(std::move(*record), std::move(lock)));
    sessions.back()->open = true;
    return sessions.back().get();
}

void SessionRegistry::end(const QString &batchDir)
{
    if (Session *session = find(batchDir)) {
        session->open = false;
    }
}

SessionRegistry::Resumed SessionRegistry::resume(const QString &scanRoot,
                                                 const SessionRecord::Owner &owner)
{
    Resumed resumed;
    lockedOut.clear();
    QHash<QString, int> records;  // by session key
    for (const auto &session : sessions) {
        records[sessionKey(session->record)] += 1;
    }
    std::vector<SessionRecord> unclosed;
    const QList<BatchFolder> batches = BatchFolder::all(scanRoot);
    for (const BatchFolder &batch : batches) {
        if (find(batch.path()) || !SessionRecord::exists(batch)) {
            continue;
        }
        // Sheets are read only for the sessions that may be acted on, under their lock.
        QString error;
        std::optional<SessionRecord> record = SessionRecord::peek(batch, &error);
        if (!record) {
            tellUnusable(batch, scanRoot, error, resumed);
            continue;
        }
        records[sessionKey(*record)] += 1;
        if (!record->isClosed()) {
            unclosed.push_back(std::move(*record));
        }
    }

    for (const SessionRecord &record : unclosed) {
        const BatchFolder &batch = record.batch();
        const Place place = placeOf(batch, record, scanRoot, records.value(sessionKey(record)));
        if (place == Place::Copy) {
            qWarning() << "Upload record of" << record.madeFor() << "found in" << batch.path()
                       << "(a copy): left to the manual upload";
            if (firstTelling(batch)) {
                resumed.copies << Copy{nameOf(batch, scanRoot), record.madeFor()};
            }
            continue;
        }
        if (record.owner().isKnown() && record.owner() != owner) {
            QString error;
            const std::optional<SessionRecord> whole = SessionRecord::open(batch, &error);
            if (!whole) {
                tellUnusable(batch, scanRoot, error, resumed);
            } else if (!record.owner().sameService(owner)) {
                resumed.otherServiceSheets += undelivered(*whole).size();
            } else {
                resumed.othersSheets += undelivered(*whole).size();
            }
            continue;
        }
        if (place == Place::Moved) {
            qWarning() << "Upload session of" << record.madeFor() << "moved to" << batch.path();
        }
        take(batch, owner, resumed);
    }
    return resumed;
}

SessionRegistry::Resumed SessionRegistry::retryLocked(const SessionRecord::Owner &owner)
{
    Resumed resumed;
    const QSet<QString> waiting = lockedOut;
    for (const QString &batchDir : waiting) {
        if (find(batchDir)) {
            lockedOut.remove(batchDir);
        } else {
            take(BatchFolder(batchDir), owner, resumed);
        }
    }
    return resumed;
}

void SessionRegistry::take(const BatchFolder &batch, const SessionRecord::Owner &owner,
                           Resumed &resumed)
{
    std::unique_ptr<QLockFile> lock = takeLock(batch);
    if (!lock) {
        if (!lockedOut.contains(batch.path())) {
            qWarning() << "Upload session" << batch.path() << "is in use by another client";
        }
        lockedOut.insert(batch.path());
        return;
    }
    lockedOut.remove(batch.path());
    // Read under the lock: the client that held it may have gone on meanwhile.
    QString error;
    std::optional<SessionRecord> record = SessionRecord::open(batch, &error);
    if (!record) {
        tellUnusable(batch, BatchFolder::scanRoot(), error, resumed);
    }
    if (!record || record->isClosed() || (record->owner().isKnown() && record->owner() != owner)) {
        releaseLock(lock, batch);
        return;
    }
    const bool moved = !record->madeFor().isEmpty() && record->madeFor() != batch.relativePath();
    if ((!record->owner().isKnown() || moved) &&
        !record->adopt(record->owner().isKnown() ? record->owner() : owner, &error)) {
        qWarning() << "Upload record not written:" << error;
    }
    resumed.sessions += 1;
    resumed.sheets += undelivered(*record).size();
    sessions.push_back(std::make_unique<Session>(std::move(*record), std::move(lock)));
    sessions.back()->resumed = true;
}

void SessionRegistry::keepLocks()
{
    if (!locksRefreshAt.hasExpired()) {
        return;
    }
    locksRefreshAt = QDeadlineTimer(ServiceDurations::sessionLockStale().count() / 4);
    for (const auto &session : sessions) {
        if (session->lock && !FileTouch::touch(lockPath(session->record.batch()))) {
            qWarning() << "Upload session lock of" << session->record.batchDir() << "not refreshed";
        }
    }
}

void SessionRegistry::tellUnusable(const BatchFolder &batch, const QString &scanRoot,
                                   const QString &error, Resumed &resumed)
{
    qWarning() << "Upload record not usable:" << error;
    if (firstTelling(batch)) {
        resumed.unusable << nameOf(batch, scanRoot);
    }
}

bool SessionRegistry::firstTelling(const BatchFolder &batch)
{
    if (told.contains(batch.path())) {
        return false;
    }
    told.insert(batch.path());
    return true;
}

SessionRegistry::Session *SessionRegistry::find(const QString &batchDir) const
{
    for (const auto &session : sessions) {
        if (session->record.batchDir() == batchDir) {
            return session.get();
        }
    }
    return nullptr;
}

QList<SessionRegistry::Session *> SessionRegistry::inOrder() const
{
    QList<Session *> ordered;
    for (const auto &session : sessions) {
        if (session->open) {
            ordered.prepend(session.get());
        } else {
            ordered.append(session.get());
        }
    }
    return ordered;
}

bool SessionRegistry::close(Session *session, QString *error)
{
    if (!session->record.close(error)) {
        return false;
    }
    drop(session);
    return true;
}

void SessionRegistry::drop(Session *session)
{
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [session](const std::unique_ptr<Session> &registered) {
                                      return registered.get() == session;
                                  }),
                   sessions.end());
}

QStringList SessionRegistry::undelivered(const SessionRecord &record)
{
    const BatchFolder &batch = record.batch();
    QStringList archives = batch.sheetArchives(record.pagesPerSheet());
    // Read once: a batch holds hundreds of sheets.
    QSet<QString> known(archives.cbegin(), archives.cend());
    const QStringList delivered = QDir(batch.upPackPairDir()).entryList(QDir::Files, QDir::NoSort);
    known.unite(QSet<QString>(delivered.cbegin(), delivered.cend()));
    const QList<QStringList> sheets = batch.completeSheets(record.pagesPerSheet());
    for (const QStringList &sheet : sheets) {
        const QString archive = BatchFolder::sheetArchiveName(sheet.last());
        if (!known.contains(archive) && !record.sheet(archive).reported &&
            std::none_of(sheet.cbegin(), sheet.cend(), UnsavedPages::contains)) {
            archives << archive;
        }
    }
    return archives;
}

bool SessionRegistry::takesCareOf(const BatchFolder &batch)
{
    QString error;
    if (!SessionRecord::exists(batch)) {
        return false;
    }
    const std::optional<SessionRecord> record = SessionRecord::open(batch, &error);
    if (!record) {
        return false;
    }
    if (record->isClosed() || record->madeFor().isEmpty() ||
        record->madeFor() == batch.relativePath()) {
        return true;
    }
    // Moved or copied, which the other records of its session tell.
    const QString key = sessionKey(*record);
    int records = 0;
    const QList<BatchFolder> batches = BatchFolder::all();
    for (const BatchFolder &other : batches) {
        const std::optional<SessionRecord> found =
            SessionRecord::exists(other) ? SessionRecord::open(other, &error) : std::nullopt;
        if (found && sessionKey(*found) == key) {
            records += 1;
        }
    }
    return placeOf(batch, *record, BatchFolder::scanRoot(), records) != Place::Copy;
}
