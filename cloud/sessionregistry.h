#pragma once

#include "batchfolder.h"
#include "sessionrecord.h"
#include "sheetpacker.h"
#include "sheetretries.h"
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
// those of earlier runs, each with its record. A client works on a session only while it holds
// the session's lock ("UPLOADRECORD/session.lock"), so that two clients on one application
// directory, or two uploaders in one process, never both take its sheets; the lock goes with
// the session, and a lock whose holder has ended is taken over.
//
// Lives on the GUI thread; it only reads and writes records and locks.
class SessionRegistry
{
public:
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

        // What the upload keeps of the session while it runs, besides its record.
        SheetRetries retries;  // when each sheet is due for its next try
        // Its packing jobs, dropped with it.
        SheetPacker::Owner sheets;
        // Archives to pack again: their packing failed, or they were found damaged.
        QStringList packAgain;
        bool refusalTold = false;  // the exam service's refusal was told for this session
        // Sheets sent again with fresh credentials after the storage refused the last ones.
        QSet<QString> credentialsRenewedFor;
        QDeadlineTimer packCheckAt{0};  // when its complete sheets are next checked for archives
    };

    // What a look for earlier sessions found.
    struct Resumed
    {
        int sessions = 0;  // sessions taken up now
        int sheets = 0;    // what they still have to deliver
        // Sheets of sessions that wait for another account or another exam service.
        int othersSheets = 0;
        // Batch folders whose record cannot be acted on, each with the reason; a batch is named
        // once per run.
        QStringList unusable;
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
    // the folder they lie in, and meant for `owner` (or for nobody in particular, as records of
    // earlier versions are: those are made `owner`'s); and locked by no other client.
    Resumed resume(const QString &scanRoot, const SessionRecord::Owner &owner);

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
    // been reported.
    static QStringList undelivered(const SessionRecord &record);
    // Whether the automatic upload takes care of the archives of `batch`: it has a record that
    // can be acted on. The manual upload offers the others.
    static bool takesCareOf(const BatchFolder &batch);

private:
    std::vector<std::unique_ptr<Session>> sessions;
    QSet<QString> toldUnusable;
};
