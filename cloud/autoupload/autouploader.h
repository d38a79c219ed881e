#pragma once

#include "credentialskeeper.h"
#include "sessionrecord.h"
#include "sessionregistry.h"
#include "sheetpacker.h"
#include "sheetrepacker.h"
#include "sheetretries.h"
#include "sheetupload.h"
#include "uploadbacklog.h"
#include "uploadcontext.h"
#include "uploadnotices.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The front of the automatic upload of answer-sheet archives, the window's one entry point to
// it: it takes the ticks and decides which sheet goes next, one at a time, from the sessions of
// the registry (SessionRegistry, the sessions on disk and their locks), and sends it on its road
// (SheetUpload) under the ids its own session was opened with. Beside it work the storage
// credentials (CredentialsKeeper), the packing of sheets that lack a sound archive
// (SheetRepacker) and what the user is told (UploadNotices, which the window shows).
//
// A sheet counts as uploaded (sheetUploaded) once its object is stored and the exam service has
// accepted its report, and only once. No sheet holds back another: a sheet whose road fails
// waits before its next attempt, longer after every failure up to a limit
// (ServiceDurations::sheetRetryWait, sheetRetryWaitLimit), and the other sheets go meanwhile.
// The sheets go by when they are due (SheetRetries), those of the open session first: a sheet
// not tried yet since it was first seen, a failed one once its wait is over; so a sheet tried
// again never starves the untried ones. A session's record is closed once it has ended and every
// complete sheet of its batch is delivered, and what of a session that was never ended makes no
// sheet has been told. Only the archives of a session's sheets are taken from its pack folders;
// anything else there is left alone.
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

    // What the user is to be told; the window shows it.
    UploadNotices &notices() { return notices_; }

    // An automatic session opens in `batchDir`; its ids are fixed from now on and written beside
    // the batch, for the user the current login has named. False, told, when the record cannot
    // be written, or no login has named its user: the session's sheets are then not uploaded.
    bool beginSession(const QString &batchDir, const UploadContext &context);
    // The user ended the session of `batchDir` and has been told what of it makes no sheet: no
    // further sheet will come.
    void endSession(const QString &batchDir);

    // What a look for earlier sessions found (see SessionRegistry::Resumed).
    using Resumed = SessionRegistry::Resumed;
    using Copy = SessionRegistry::Copy;
    // Takes up the earlier sessions below `scanRoot` whose records are not closed and that are
    // the logged-in user's, and tells the user what it found; none until the current login has
    // named its user. Those another client holds are taken on a later tick once it lets them go.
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

    // The sheets of the session of `batchDir` not delivered yet, wherever they lie (waiting,
    // under way, or still to be packed), and how many of them failed and wait for their next
    // try: all of them while the credentials they need cannot be had. The sheet under way is
    // waiting, not failed. Nothing for a session of another account, which waits for its login.
    using Backlog = UploadBacklog;
    Backlog backlog(const QString &batchDir) const;

    bool isBusy() const { return current != nullptr; }
    bool hasCredentials() const { return credentials.isHeld(); }

signals:
    void sheetUploaded(const QString &batchDir, const QString &archiveName,
                       const UploadContext &context);

private:
    // What the upload keeps of a session while it runs, besides its record.
    struct SessionState
    {
        SheetRetries retries;  // when each sheet is due for its next try
        // Sheets sent again with fresh credentials after the storage refused the last ones.
        QSet<QString> credentialsRenewedFor;
    };

    static SessionRecord::Owner loggedIn();
    // Readies the sessions the registry took up since the last call.
    void prepareTakenUp();
    bool isLoggedInOwner(const SessionRegistry::Session &session) const;
    // The archives of a session waiting in its pack folders, in numeric order.
    QStringList waitingArchives(const SessionRegistry::Session &session) const;
    SessionState &state(const SessionRegistry::Session &session);
    // The sheet `archiveName` of the session of `batchDir` waits for its pause to end after a
    // failure.
    void pause(const QString &batchDir, const QString &archiveName);
    // Wakes the upload when the first wait that is not over ends.
    void awaitPauseEnd();
    // The sheet goes with `given` credentials, or with those held when none are given.
    void start(SessionRegistry::Session &session, const QString &archiveName,
               const ObjectUpload::Credentials &given = {});
    bool startWaiting(const QString &archivePath, const ObjectUpload::Credentials &given);
    void finished(SheetUpload *upload, const SheetUpload::Result &result);
    void credentialsArrived();

    // Closes the sessions that have ended and delivered every sheet, once what makes no sheet
    // of a session that was never ended has been told.
    void closeDrainedSessions();
    void forget(SessionRegistry::Session *session);

    QNetworkAccessManager &network;
    UploadNotices notices_;
    SessionRegistry registry;
    CredentialsKeeper credentials;
    SheetRepacker repacker;
    QHash<QString, SessionState> states;  // by batch folder
    QTimer *pauseEnd = nullptr;           // the next sheet's wait is over
    SheetUpload *current = nullptr;
    // The sheet that waits for fresh credentials after the storage refused the last ones.
    QString retryWithFreshCredentials;
    // Files in pack folders that are no sheet archive of their session, logged once each.
    mutable QSet<QString> strays;
};
