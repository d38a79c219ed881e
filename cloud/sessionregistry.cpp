/*
 * Keeps the upload sessions this process works on, each owning a lock file in its batch's
 * upload-record folder, with a process-wide set of the lock paths held. begin registers a new scan
 * session after dropping any earlier entry for the folder; resume walks the batch folders for open
 * records meant for this owner and locks them; close and drop erase sessions. The lock is given up
 * in the Session destructor, so erasing a session from the vector frees its lock. undelivered
 * gathers archives from the pack folders and from complete sheets that have none yet.
 */
#include "sessionregistry.h"

#include "fileutil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSysInfo>

#include <algorithm>

namespace {

const QString lockFileName = QStringLiteral("session.lock");

// The session locks this process holds: a lock file names only the process, and two uploaders
// of one process must keep each other out as well.
QMutex heldMutex;
// Lock paths of this process, guarded by heldMutex; a path is added only after its file lock
// succeeds and removed in releaseLock.
QSet<QString> held;

QString lockPath(const BatchFolder &batch)
{
    return batch.uploadRecordDir() + QLatin1Char('/') + lockFileName;
}

// The set is checked first because a lock file held by another uploader of this process carries
// this process's own pid and host, and the check below would then take it for a leftover and
// remove it.
std::unique_ptr<QLockFile> takeLock(const BatchFolder &batch)
{
    const QString path = lockPath(batch);
    QMutexLocker heldLock(&heldMutex);
    if (held.contains(path)) {
        return nullptr;
    }
    auto lock = std::make_unique<QLockFile>(path);
    // A session lasts for hours: only a holder that has ended leaves its lock to others.
    lock->setStaleLockTime(0);
    // A timeout of 0 tries once and returns at once instead of waiting for the holder.
    if (!lock->tryLock(0)) {
        // A lock left by an earlier process that had this one's id looks held by a live client.
        qint64 pid = 0;
        QString hostName;
        QString appName;
        // The set has already ruled out this process's own sessions, so a matching pid and host
        // means the file was left by an ended process; it is removed and taken again. Any other
        // failure (a live holder, an I/O error) gives nothing.
        const bool leftByNamesake = lock->error() == QLockFile::LockFailedError &&
                                    lock->getLockInfo(&pid, &hostName, &appName) &&
                                    pid == QCoreApplication::applicationPid() &&
                                    hostName == QSysInfo::machineHostName();
        if (!leftByNamesake || !lock->removeStaleLockFile() || !lock->tryLock(0)) {
            return nullptr;
        }
    }
    held.insert(path);
    return lock;
}

// The pointer is reset, so a second call with it returns at once; the path stays in `held` until
// the file is unlocked, so no uploader of this process can take it in between.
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

}  // namespace

SessionRegistry::Session::Session(SessionRecord record, std::unique_ptr<QLockFile> lock)
    : record(std::move(record)), lock(std::move(lock))
{}

// Because the lock goes here, drop and close free a session's lock just by erasing it.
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
    // An earlier registration for this folder still holds its lock path in `held`; dropping it
    // first lets takeLock below succeed.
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
        // Without this the path would stay in `held` and the folder could not be locked again in
        // this run.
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
    const QList<BatchFolder> batches = BatchFolder::all(scanRoot);
    for (const BatchFolder &batch : batches) {
        // The record is read here without the lock to decide whether to bother, and read again
        // below once locked.
        if (find(batch.path()) || !SessionRecord::exists(batch)) {
            continue;
        }
        QString error;
        std::optional<SessionRecord> record = SessionRecord::open(batch, &error);
        if (!record) {
            qWarning() << "Upload record not usable:" << error;
            // The warning is logged on every look, but the user is told of each batch once per
            // registry.
            if (!toldUnusable.contains(batch.path())) {
                toldUnusable.insert(batch.path());
                resumed.unusable << QStringLiteral("%1\n%2").arg(
                    QDir::toNativeSeparators(batch.path()), error);
            }
            continue;
        }
        if (record->isClosed()) {
            continue;
        }
        // Records with no folder name recorded (empty) are taken wherever they lie.
        if (!record->madeFor().isEmpty() && record->madeFor() != batch.relativePath()) {
            qWarning() << "Upload record of" << record->madeFor() << "found in" << batch.path()
                       << "(a copy): left alone";
            continue;
        }
        // Another owner's sheets are counted but not locked, so that owner's client can still take
        // them.
        if (record->owner().isKnown() && record->owner() != owner) {
            resumed.othersSheets += undelivered(*record).size();
            continue;
        }
        std::unique_ptr<QLockFile> lock = takeLock(batch);
        if (!lock) {
            qWarning() << "Upload session" << batch.path() << "is in use by another client";
            continue;
        }
        // Read again under the lock: the client that held it may have gone on meanwhile.
        record = SessionRecord::open(batch, &error);
        if (!record || record->isClosed()) {
            releaseLock(lock, batch);
            continue;
        }
        // A record that cannot be adopted is still taken up; only the failure to write is logged.
        if (!record->owner().isKnown() && !record->adopt(owner, &error)) {
            qWarning() << "Upload record not written:" << error;
        }
        resumed.sessions += 1;
        resumed.sheets += undelivered(*record).size();
        sessions.push_back(std::make_unique<Session>(std::move(*record), std::move(lock)));
        sessions.back()->resumed = true;
    }
    return resumed;
}

// Compares folder strings exactly, so two spellings of one folder are not the same session.
SessionRegistry::Session *SessionRegistry::find(const QString &batchDir) const
{
    for (const auto &session : sessions) {
        if (session->record.batchDir() == batchDir) {
            return session.get();
        }
    }
    return nullptr;
}

// Open sessions are put in front, the rest keep registration order. Example: A (not open), B
// (open), C (not open) gives B, A, C.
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

// The record is written first; when that fails the session stays registered and keeps its lock.
bool SessionRegistry::close(Session *session, QString *error)
{
    if (!session->record.close(error)) {
        return false;
    }
    drop(session);
    return true;
}

// Destroys the Session, which unlocks it; `session` must not be used afterwards.
void SessionRegistry::drop(Session *session)
{
    sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                  [session](const std::unique_ptr<Session> &registered) {
                                      return registered.get() == session;
                                  }),
                   sessions.end());
}

// Example: the transfer pack folder holds x.zip and the pack folder x.zip and y.zip, giving x and
// y once each; a complete sheet whose archive z is in neither, not reported and not in the up-pack
// folder adds z.
QStringList SessionRegistry::undelivered(const SessionRecord &record)
{
    const BatchFolder &batch = record.batch();
    FileUtil *files = FileUtil::instance();
    QStringList archives;
    for (const QString &folder : {batch.transferPackPairDir(), batch.packPairDir()}) {
        for (const QString &name : files->fileNames(folder)) {
            // Anything else in a pack folder is not the session's to deliver.
            if (BatchFolder::isSheetArchiveName(name, record.pagesPerSheet()) &&
                !archives.contains(name)) {
                archives << name;
            }
        }
    }
    const QList<QStringList> sheets = batch.completeSheets(record.pagesPerSheet());
    for (const QStringList &sheet : sheets) {
        const QString archive = BatchFolder::sheetArchiveName(sheet.last());
        if (archives.contains(archive) || record.sheet(archive).reported) {
            continue;
        }
        if (!QFileInfo::exists(batch.upPackPairDir() + QLatin1Char('/') + archive)) {
            archives << archive;
        }
    }
    return archives;
}

// True only when a record exists and can be opened; whether it is closed or whose it is does not
// matter here.
bool SessionRegistry::takesCareOf(const BatchFolder &batch)
{
    QString error;
    return SessionRecord::exists(batch) && SessionRecord::open(batch, &error).has_value();
}
