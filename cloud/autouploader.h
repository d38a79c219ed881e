#pragma once

#include "objectupload.h"
#include "sessionrecord.h"
#include "storagecredentials.h"
#include "uploadcontext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// The automatic upload of answer-sheet archives: one sheet at a time from the pack folders of
// every automatic session that still has work, into the object storage and then reported to
// the exam service, each under the ids its session was opened with.
//
// A sheet counts as uploaded — moved to "UPPACKPAIR", announced by sheetUploaded — only once its
// object is stored and the exam service has accepted its report. Until then it waits in
// "TRANSFERPACKPAIR" and is taken again on a later tick: the transfer if the object is not
// stored yet, else only the report. Its object key is fixed in the session's record before the
// first transfer, so no retry, however it ends, makes a second object; a report whose answer
// was lost is looked up in the exam service's upload list before it is sent again.
//
// Lives on the GUI thread. Transfers and existence checks run on Qt's global thread pool;
// requests go out on the window's network access manager, whose replies the window hands back
// through takeReply.
class AutoUploader : public QObject
{
    Q_OBJECT

public:
    explicit AutoUploader(QNetworkAccessManager &network, QObject *parent = nullptr);
    ~AutoUploader() override;

    // An automatic session opens in `batchDir`; its ids are fixed from now on and written beside
    // the batch. False with `error` when the record cannot be written; the session is still
    // uploaded while the client runs.
    bool beginSession(const QString &batchDir, const UploadContext &context, QString *error);
    // No further sheet will come for `batchDir`.
    void endSession(const QString &batchDir);
    // Takes up the earlier sessions below `scanRoot` (course / day / batch folders) whose
    // records are not closed: packs their complete sheets that have no archive yet and queues
    // them for upload. Returns how many sheets they still have to deliver.
    int resumeEarlierSessions(const QString &scanRoot);
    bool hasPendingSessions() const;

    // One tick of the upload timers: fresh credentials first when `renewCredentials`, nothing
    // while a sheet is under way, credentials when none are held, else the next sheet.
    void tick(bool renewCredentials);
    void requestCredentials();
    void uploadNext();

    // Handles a reply to one of this uploader's requests and releases it; false (and untouched)
    // for any other reply.
    bool takeReply(QNetworkReply *reply);

    bool isBusy() const { return uploadBusy; }
    bool hasCredentials() const { return credentials.isHeld(); }

signals:
    void sheetUploaded(const QString &batchDir, const QString &archiveName,
                       const UploadContext &context);
    // A failure worth telling the user. The same failure again, or another one before a sheet
    // has gone through, is only logged.
    void failed(const QString &title, const QString &text);

private:
    struct Session;
    struct Attempt;

    Session *sessionFor(const QString &batchDir) const;
    void packSheets(Session *session, const QList<QStringList> &sheets);
    void closeDrainedSessions();

    bool takeNextSheet();
    // The road of the sheet under way, from wherever it stopped last time: object key, transfer,
    // existence check, report; each step records its outcome before the next one starts.
    void pushPackPairToOss();
    bool moveToTransfer();
    void pushToOss();
    void transferFinished(const ObjectUpload::Outcome &outcome);
    void checkStored(int check);
    void saveUpload();
    void lookUpReport();
    void credentialsAnswered(QNetworkReply *reply);
    void reportAnswered(QNetworkReply *reply);
    void lookUpAnswered(QNetworkReply *reply);
    void accepted();
    bool saveSheet();

    void notify(const QString &title, const QString &text);
    void fail(const QString &title, const QString &text);
    void release();

    QNetworkAccessManager &network;
    std::vector<std::unique_ptr<Session>> sessions;
    std::unique_ptr<Attempt> attempt;
    QPointer<QNetworkReply> pendingReply;
    bool retryWithFreshCredentials = false;
    bool credentialsRenewedForSheet = false;

    // What the user was last told, and whether a sheet has gone through since.
    QString lastNotice;
    bool succeededSinceNotice = false;

    bool uploadBusy = false;
    StorageCredentials credentials;
};
