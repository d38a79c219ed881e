#pragma once

#include "batchfolder.h"
#include "sessionrecord.h"
#include "uploadcontext.h"

#include <QDeadlineTimer>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QLockFile;

// The automatic upload's sessions that still have sheets to deliver: the one scanned now and
// those of earlier runs, each with its record.
//
// A client works on a session only while it holds the session's lock
// ("UPLOADRECORD/session.lock"), so that two clients on one application directory, or two
// uploaders in one process, never both take its sheets; the lock goes with the session. A lock
// of this computer whose process has ended is taken over at once. One left by another computer
// (a copied application folder, a shared one) or one that cannot be read (a power cut while it
// was written) is taken over once it is stale: its holder has not refreshed it for
// ServiceDurations::sessionLockStale. A holder refreshes its locks (their modification time) on
// the upload ticks, far more often, so a live one is never robbed; a lock of this computer is
// never taken from a live process, refreshed or not. A session skipped because it was locked is
// tried again on later ticks, so a lock freed meanwhile is not left until the next login.
//
// A record names the batch it was made for. Found in another folder, it is a copy's when the
// folder it was made for still holds a record of the same session (or another folder holds that
// session too): a copy is never resumed, as its sheets may be the original's, but it is told
// and left to the manual upload. Otherwise the batch folder was moved (or renamed), whatever
// took the old name since: the session is taken up where it lies now, and its record names
// that folder from then on.
//
class SessionRegistry
{
public:
    // A session on disk that this client works on: its record and its lock. What the upload
    // keeps of it while it runs is the uploader's.
    struct Session
    {
        Session(SessionRecord record, std::unique_ptr<QLockFile> lock);
        ~Session();

        SessionRecord record;
        bool open = false;  // the scan session under way: more sheets may come
        // Taken up from disk, not begun in this run: what its records say may predate a
        // delivery (a copy, a restored backup).
        bool resumed = false;
        std::unique_ptr<QLockFile> lock;
    };

    // A batch that is a copy of another, each as the user knows it ("物理/20261214/1").
    struct Copy
    {
        QString batch;
        QString original;
    };

    // What a look for earlier sessions found. Batches are named as the user knows them, each
    // once per run.
    struct Resumed
    {
        int sessions = 0;  // sessions taken up now
        int sheets = 0;    // what they still have to deliver
        // Sheets of sessions that wait for another account of this exam service.
        int othersSheets = 0;
        // Sheets of sessions scanned for another exam service.
        int otherServiceSheets = 0;
        // Batches whose record cannot be acted on (the reason goes to the log).
        QStringList unusable;
        // Copies of batches, not uploaded automatically.
        QList<Copy> copies;
    };

    SessionRegistry();
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry &) = delete;
    SessionRegistry &operator=(const SessionRegistry &) = delete;

    // Registers the session opening in `batch` as the open one, with a new record for `owner`.
    // A session registered for the same folder (which was removed, so that its name became
    // free again) is dropped first. Nothing, with `error`, when the record cannot be written
    // or the session cannot be locked.
    Session *begin(const BatchFolder &batch, const UploadContext &context,
                   const SessionRecord::Owner &owner, QString *error);
    // No further sheet will come for the session of `batchDir`.
    void end(const QString &batchDir);
    // Takes up the sessions below `scanRoot` that are not closed, not registered yet, made for
    // the folder they lie in or moved there, and meant for `owner` (or for nobody in
    // particular, as records of earlier versions are: those are made `owner`'s); and locked by
    // no other client. Those it finds locked are remembered for retryLocked.
    Resumed resume(const QString &scanRoot, const SessionRecord::Owner &owner);
    // Whether sessions for the last resume's owner wait for another client's lock.
    bool waitsForLocks() const { return !lockedOut.isEmpty(); }
    // Takes up those of them whose lock is free or stale now.
    Resumed retryLocked(const SessionRecord::Owner &owner);
    // Refreshes the locks held, so that no other computer takes them as stale; cheap when
    // called often.
    void keepLocks();

    Session *find(const QString &batchDir) const;
    // The registered sessions, the open one first, then in the order they were taken up.
    QList<Session *> inOrder() const;
    bool isEmpty() const { return sessions.empty(); }
    // Marks the session's record closed and lets it go; false, keeping it, when the record
    // cannot be written.
    bool close(Session *session, QString *error);
    // Lets the session go, its record untouched.
    void drop(Session *session);

    // The archives a session still has to deliver: those waiting or under way in its pack
    // folders, and one for each complete sheet of its batch that has no archive and has not
    // been reported (a sheet with a page that was not saved under its name is never packed).
    static QStringList undelivered(const SessionRecord &record);
    // Whether the automatic upload takes care of the archives of `batch`: it has a record that
    // can be acted on and is no copy's. The manual upload offers the others.
    static bool takesCareOf(const BatchFolder &batch);

private:
    // Locks and registers the session of `batch` for `owner`, counting it into `resumed`; one
    // that another client holds is remembered for retryLocked.
    void take(const BatchFolder &batch, const SessionRecord::Owner &owner, Resumed &resumed);
    // Logs why the record of `batch` is unusable and names the batch in `resumed`, once.
    void tellUnusable(const BatchFolder &batch, const QString &scanRoot, const QString &error,
                      Resumed &resumed);
    // Whether `batch` is to be named to the user now: once per run.
    bool firstTelling(const BatchFolder &batch);

    std::vector<std::unique_ptr<Session>> sessions;
    QSet<QString> told;
    QSet<QString> lockedOut;  // batch folders skipped because locked
    QDeadlineTimer locksRefreshAt{0};
};
