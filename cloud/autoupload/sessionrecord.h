#pragma once

#include "batchfolder.h"
#include "uploadcontext.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What the automatic upload keeps on disk about one scan session, so that every sheet reaches
// the cloud exactly once and under its own session's ids, across failures and restarts.
//
// It lives in the batch folder's "UPLOADRECORD", beside (never inside) the pack folders: the
// session's context, the batch it was made for and whom it is uploaded for in "session.json",
// and one "<archive name>.json" per sheet. Each file is indented JSON that a person can read,
// replaced atomically on every change, so that a crash leaves either the old or the new state
// of a file and never half of one.
class SessionRecord
{
public:
    // One answer-sheet archive on its way to the cloud.
    struct Sheet
    {
        QString archiveName;
        QString remoteName;       // fixed with the object key, before the first transfer
        QString objectKey;        // the one key of this archive, for its whole life
        bool stored = false;      // the storage answered that the object is there
        bool reportSent = false;  // a report has left; it may have arrived even if no answer did
        // The last report was answered, though not with the service's acceptance (an HTTP error,
        // an answer that does not say): the service is done with it, so it cannot be recorded
        // late, and a look-up decides at once whether it goes again.
        bool reportAnswered = false;
        // When the last report left; records of earlier versions name no time, and the time
        // their sheet's file was last written stands in.
        QDateTime reportSentAt;
        bool reported = false;  // the exam service accepted the report
    };

    // Whom a session's sheets are uploaded for: the logged-in user and the exam service
    // ("KTR_API_HOST") when it opened. Records of earlier versions name neither.
    struct Owner
    {
        QString user;
        QString host;

        bool isKnown() const { return !user.isEmpty() || !host.isEmpty(); }
        // Whether both name one exam service. Its address may be spelt another way and still
        // name it: another scheme (a service moved to HTTPS), letter case, a trailing "/", the
        // scheme's default port written out.
        bool sameService(const Owner &other) const;
        bool operator==(const Owner &other) const
        {
            return user == other.user && sameService(other);
        }
        bool operator!=(const Owner &other) const { return !(*this == other); }
    };

    // The record of a new session, written at once. Nothing when it cannot be written, or when
    // the context lacks the exam, course or school.
    static std::optional<SessionRecord> create(const BatchFolder &batch,
                                               const UploadContext &context, const Owner &owner,
                                               QString *error);
    // The record of a batch, with every sheet written so far. Nothing when the batch has none,
    // when any of its files cannot be read, or when it names the object key of a sheet still to
    // deliver outside the session's exam, course and school: such a record is not to be acted
    // on. A delivered sheet's names are history (the manual upload may have filed it for
    // another school). A closed record is history: only its session file is read, and it has
    // no sheets.
    static std::optional<SessionRecord> open(const BatchFolder &batch, QString *error);
    // The record's session file alone, without its sheets: enough to tell whether it is closed,
    // where it was made and whom for; never to act on. Nothing when that file is unusable.
    static std::optional<SessionRecord> peek(const BatchFolder &batch, QString *error);
    static bool exists(const BatchFolder &batch);

    const BatchFolder &batch() const { return batch_; }
    const QString &batchDir() const { return batch_.path(); }
    const UploadContext &context() const { return context_; }
    int pagesPerSheet() const { return context_.pageNumber.toInt(); }
    const Owner &owner() const { return owner_; }
    // The batch the record was written for, below the scan root; empty in records of earlier
    // versions. A record in another folder is a copy's, or its batch folder was moved.
    const QString &madeFor() const { return madeFor_; }
    // What tells the record's session from every other, also once its batch is moved: the
    // same in a copy of the record; empty in records of earlier versions.
    const QString &sessionId() const { return sessionId_; }
    // Names the batch it lies in now and `owner`: for a record of an earlier version, which
    // names neither, or one whose batch folder was moved.
    bool adopt(const Owner &owner, QString *error);

    // The user ended the session ("结束扫描"), and was told there what of it goes nowhere. A
    // session the client went down in has not ended; records of earlier versions say nothing.
    bool hasEnded() const { return ended_; }
    bool end(QString *error);
    // A session is closed once it has ended and its last sheet has been delivered; a closed
    // record is history, no longer looked at after a restart.
    bool isClosed() const { return closed_; }
    bool close(QString *error);

    // The sheet as last written; without an object key when nothing is written yet.
    Sheet sheet(const QString &archiveName) const;
    bool save(const Sheet &sheet, QString *error);
    // Writes the record of one sheet of `batch`, whether or not its session's record can be
    // read: for an archive that another road (the manual upload) delivered.
    static bool saveSheet(const BatchFolder &batch, const Sheet &sheet, QString *error);
    bool hasSheet(const QString &archiveName) const;
    // The archive of the sheet stored as `objectKey`; empty when no stored sheet has that key.
    QString archiveStoredAs(const QString &objectKey) const;

private:
    SessionRecord(const BatchFolder &batch, const UploadContext &context);
    QString sessionFile() const;
    bool writeSession(QString *error) const;
    // Sets `flag`, one of the session's, and writes it; unset again when that fails.
    bool raise(bool &flag, QString *error);

    BatchFolder batch_;
    UploadContext context_;
    Owner owner_;
    QString madeFor_;
    QString sessionId_;
    bool closed_ = false;
    bool ended_ = false;
    QHash<QString, Sheet> sheets_;
};
