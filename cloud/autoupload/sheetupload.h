#pragma once

#include "objectupload.h"
#include "sessionrecord.h"
#include "uploadreport.h"
#include "userlogin.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The road of one answer-sheet archive of an automatic session, from wherever its record says
// it stopped last time: its object key, fixed in the record before anything else; the move to
// "TRANSFERPACKPAIR"; the check that the archive is whole and holds the sheet's pages; the
// transfer into the object storage; the check that the object is there; the report to the exam
// service; and, once the service has accepted it, the move to "UPPACKPAIR". Each step's outcome
// is written to the record before the next one starts.
//
// A sheet whose report the service may know already is looked up in the service's list
// first: one whose report left without an answer, and every sheet of a session taken up from
// disk (a copy of the application folder or a restored backup may hold a sheet delivered
// since its records were written). Where the record names the sheet's remote name, that name
// is looked for; otherwise an upload of an archive of its name counts only once the storage
// confirms that the object holds this very archive's bytes. A report that left is not sent
// again before the service has had the late-report window (ServiceDurations) to record it.
//
// It owns its work: the transfer and the checks on Qt's global thread pool, their timers, its
// reply. When it is destroyed a transfer or check under way is cancelled, its reply is left to
// run out on its own, and none of their callbacks reaches it any more.
//
// Lives on the GUI thread. The record belongs to the session; it must outlive the upload.
class SheetUpload : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        enum class Kind {
            Delivered,  // stored and accepted
            Failed,     // a step failed; the sheet is to be taken again later
            // The exam service refused the report, saying why in `text`.
            Refused,
            // The storage refused the credentials: fresh ones may take the sheet through.
            CredentialsRejected,
            // Another login came while it was under way: its report waits for its own account.
            LoginChanged,
            // Its report left and may still be recorded late: it is looked up again later.
            Waiting,
            // The archive is damaged, or holds other than the sheet's pages: it was not sent.
            Damaged,
        };
        Kind kind = Kind::Failed;
        QString text;           // what went wrong, for the user
        bool accepted = false;  // the exam service accepted the report on this road
        bool moved = false;     // Delivered: the archive has reached "UPPACKPAIR"
    };

    // `resumed`: its session was taken up from disk, not begun in this run.
    SheetUpload(QNetworkAccessManager &network, SessionRecord &record, const QString &archiveName,
                const ObjectUpload::Credentials &credentials, bool resumed,
                QObject *parent = nullptr);
    ~SheetUpload() override;

    void start();

    const QString &archiveName() const { return name; }
    const QString &batchDir() const { return record.batchDir(); }

signals:
    // Once, at the end of the road, however it ends.
    void finished(const SheetUpload::Result &result);

private:
    QString transferPath() const;
    // Where its archive lies now: under way, or else waiting.
    QString archivePath() const;
    void goOn();
    bool moveToTransfer();
    void checkArchive();
    void transfer();
    void checkStored(int check);
    void report();
    void lookUp();
    void reportAnswered();
    void lookUpAnswered();
    void confirm(const QVector<UploadReport::Listed> &uploads);
    void notListed();
    void accepted();
    bool save(const QString &failureText);
    bool loginChanged();
    void finish(Result::Kind kind, const QString &text = QString());
    QNetworkReply *takeReply();

    QNetworkAccessManager &network;
    SessionRecord &record;
    const QString name;
    const ObjectUpload::Credentials credentials;
    const UserLogin login;  // the one it began under, which its requests are filed with
    const bool resumed;
    QDateTime lookedUpAt;  // when the last look-up left
    QJsonArray listed;     // the pages of the service's list read so far
    int listPage = 0;
    SessionRecord::Sheet sheet;
    std::shared_ptr<ObjectUpload::Cancellation> cancellation;
    QPointer<QNetworkReply> reply;
    bool acceptedNow = false;
    bool done = false;
};
