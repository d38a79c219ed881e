#pragma once

#include "sessionrecord.h"
#include "sessionregistry.h"
#include "sheetpacker.h"
#include "sheetupload.h"
#include "storagecredentials.h"
#include "uploadbacklog.h"
#include "uploadcontext.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The automatic upload of answer-sheet archives, the window's one entry point to it: the
// ticks, the storage credentials, which sheet goes next, and what the user is told. It takes
// one sheet at a time from the sessions of the registry (SessionRegistry) and sends it on its
// road (SheetUpload), each under the ids its own session was opened with.
//
// A sheet counts as uploaded (sheetUploaded) once its object is stored and the exam service has
// accepted its report, and only once. No sheet holds back another: a sheet whose road fails
// waits before its next attempt, longer after every failure up to a limit
// (ServiceDurations::sheetRetryWait, sheetRetryWaitLimit), and the other sheets go meanwhile.
// The sheets go by when they are due (SheetRetries), those of the open session first: a sheet
// not tried yet since it was first seen, a failed one once its wait is over; so a sheet tried
// again never starves the untried ones. A session's record is closed once it has ended and every
// complete sheet of its batch is delivered; a sheet whose packing failed, whose archive has
// gone while its pages are there, or whose archive is found damaged before its transfer, is
// packed again and keeps its object key. Only the archives of a session's sheets are taken from
// its pack folders; anything else there is left alone. Sheets are packed by the window's
// SheetPacker, each session's jobs its own: they are dropped with the session, and none of them
// writes into, or fails on, another session that has taken the batch folder's name since.
//
// Lives on the GUI thread. Transfers, checks and packing run on Qt's global thread pool;
// requests go out on the window's network access manager, whose replies the window hands
// through takeReply. Whom the sheets are uploaded for is the user the current login has named
// (UserLogin) and the configured exam service: a session of another is left for them, and no
// sheet goes out while the current login has not named its user.
class AutoUploader : public QObject
{
    Q_OBJECT

public:
    // `packer` packs the sheets; it must outlive the uploader.
    AutoUploader(QNetworkAccessManager &network, SheetPacker &packer, QObject *parent = nullptr);
    ~AutoUploader() override;

    // An automatic session opens in `batchDir`; its ids are fixed from now on and written beside
    // the batch, for the user the current login has named. False with `error` when the record
    // cannot be written, or no login has named its user: the session's sheets are then not
    // uploaded.
    bool beginSession(const QString &batchDir, const UploadContext &context, QString *error);
    // No further sheet will come for `batchDir`.
    void endSession(const QString &batchDir);

    // What a look for earlier sessions found (see SessionRegistry::Resumed).
    using Resumed = SessionRegistry::Resumed;
    using Copy = SessionRegistry::Copy;
    // Takes up the earlier sessions below `scanRoot` whose records are not closed and that are
    // the logged-in user's; none until the current login has named its user. Those another
    // client holds are taken on a later tick once it lets them go.
    Resumed resumeEarlierSessions(const QString &scanRoot);
    // Whether sessions wait for their sheets' upload, or for another client's lock on them.
    bool hasPendingSessions() const;
    // Whether the session of `batchDir` is pending but another account's: its sheets wait for
    // that account's login.
    bool waitsForAnotherAccount(const QString &batchDir) const;
    // The answer sheet `archivePath` of the open session could not be packed: it is packed again
    // later.
    void packingFailed(const QString &archivePath);

    // One tick of the upload timers: the session locks kept fresh and the sessions another
    // client held tried again, fresh credentials first when `renewCredentials`, nothing while
    // a sheet is under way, credentials when none are held, else the next sheet.
    void tick(bool renewCredentials);
    void requestCredentials();
    void uploadNext();
    // Sends the sheet `archivePath` of a pending session on its road now, ahead of its turn,
    // with `given` credentials, or those held when none are given; false while another sheet
    // is under way, without credentials, or when no pending session of the logged-in user has
    // that sheet waiting.
    bool uploadSheet(const QString &archivePath, const ObjectUpload::Credentials &given = {});
    // Sends the sheet of a pending session that is stored as `objectKey` on to its report now,
    // which needs no storage credentials; false while another sheet is under way, or when no
    // pending session of the logged-in user has such a sheet waiting.
    bool reportSheet(const QString &objectKey);

    // Ends the sheet under way at once, its transfer or check cancelled: for a client about to
    // end, which must not wait for them. The sheet goes on from its record next time.
    void halt();

    // Releases a reply to one of this uploader's requests (their owners have read it); false,
    // untouched, for any other reply.
    bool takeReply(QNetworkReply *reply);

    // The sheets of the session of `batchDir` that wait in its pack folders, and how many of
    // them failed and wait for their next try: all of them while the credentials they need
    // cannot be had. The sheet under way is waiting, not failed.
    using Backlog = UploadBacklog;
    Backlog backlog(const QString &batchDir) const;

    bool isBusy() const { return current != nullptr; }
    bool hasCredentials() const { return credentials.isHeld(); }

signals:
    void sheetUploaded(const QString &batchDir, const QString &archiveName,
                       const UploadContext &context);
    // A failure worth telling the user. The same failure again, or another one before a sheet
    // has gone through, is only logged; a refusal of the exam service is told once a session.
    void failed(const QString &title, const QString &text);

private:
    static SessionRecord::Owner loggedIn();
    // Readies the sessions the registry took up since the last call.
    void prepareTakenUp();
    bool isLoggedInOwner(const SessionRegistry::Session &session) const;
    // The archives of a session waiting in its pack folders, in numeric order.
    QStringList waitingArchives(const SessionRegistry::Session &session) const;
    // Whether the sheet `archivePath` (its batch folder and archive name) waits for its pause
    // to end; pause() begins one, after a failure (SheetRetries).
    bool paused(const QString &archivePath) const;
    void pause(const QString &archivePath);
    // Wakes the upload when the first wait that is not over ends.
    void awaitPauseEnd();
    // The sheet goes with `given` credentials, or with those held when none are given.
    void start(SessionRegistry::Session &session, const QString &archiveName,
               const ObjectUpload::Credentials &given = {});
    bool startWaiting(const QString &archivePath, const ObjectUpload::Credentials &given);
    void finished(SheetUpload *upload, const SheetUpload::Result &result);
    void credentialsAnswered(QNetworkReply *reply);

    // Packs the session's complete sheets that have no archive; true when it has none left
    // to deliver that lack one.
    bool packMissing(SessionRegistry::Session &session);
    void pack(SessionRegistry::Session &session, const QStringList &pages);
    // The archive of a sheet was found damaged before its transfer: it is packed again from its
    // pages, or, with its pages gone, the user is told.
    void packDamaged(SessionRegistry::Session &session, const QString &archiveName);
    void closeDrainedSessions();
    void forget(SessionRegistry::Session *session);

    void notify(const QString &title, const QString &text);
    void tellRefusal(SessionRegistry::Session &session, const QString &message);

    QNetworkAccessManager &network;
    SheetPacker &packer;
    SessionRegistry registry;
    QTimer *pauseEnd = nullptr;  // the next sheet's wait is over
    StorageCredentials credentials;
    // The last credentials request failed and none are held: no sheet can go.
    bool credentialsFailing = false;
    SheetUpload *current = nullptr;
    // The sheet that waits for fresh credentials after the storage refused the last ones.
    QString retryWithFreshCredentials;

    // Files in pack folders that are no sheet archive of their session, logged once each.
    mutable QSet<QString> strays;

    // What the user was last told, and whether a sheet has gone through since.
    QString lastNotice;
    bool succeededSinceNotice = false;
};
