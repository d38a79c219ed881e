#include "autouploader.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "config.h"
#include "pageswithoutsheet.h"
#include "serviceendpoints.h"
#include "userlogin.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Credentials handed to a sheet by name; none given means those held.
bool isGiven(const ObjectUpload::Credentials &credentials)
{
    return !credentials.accessKeyId.isEmpty() || !credentials.accessKeySecret.isEmpty() ||
           !credentials.securityToken.isEmpty();
}

}  // namespace

AutoUploader::AutoUploader(QNetworkAccessManager &network, SheetPacker &packer, QObject *parent)
    : QObject(parent),
      network(network),
      credentials(network, notices_),
      repacker(packer, notices_),
      pauseEnd(new QTimer(this))
{
    pauseEnd->setSingleShot(true);
    connect(pauseEnd, &QTimer::timeout, this, &AutoUploader::uploadNext);
    connect(&credentials, &CredentialsKeeper::arrived, this, &AutoUploader::credentialsArrived);
    // The next sheet need not wait for a tick.
    connect(&repacker, &SheetRepacker::packed, this, &AutoUploader::uploadNext,
            Qt::QueuedConnection);
}

AutoUploader::~AutoUploader()
{
    // Before the sessions whose records it writes.
    delete current;
}

SessionRecord::Owner AutoUploader::loggedIn()
{
    return {UserLogin::current().user(),
            readConfig(QStringLiteral("CONFIG"), ServiceEndpoints::examHostKey)};
}

bool AutoUploader::isLoggedInOwner(const SessionRegistry::Session &session) const
{
    return UserLogin::current().hasNamedUser() && session.record.owner() == loggedIn();
}

AutoUploader::SessionState &AutoUploader::state(const SessionRegistry::Session &session)
{
    return states[session.record.batchDir()];
}

// ---------------------------------------------------------------------------------------------
// Sessions

bool AutoUploader::beginSession(const QString &batchDir, const UploadContext &context)
{
    // A batch folder is opened again only once the earlier one of that name has gone: what was
    // under way for it goes too.
    if (current && current->batchDir() == batchDir) {
        delete current;
        current = nullptr;
    }
    if (SessionRegistry::Session *earlier = registry.find(batchDir)) {
        forget(earlier);
    }
    // Its sheets would be filed for whoever the login before was.
    QString error = QStringLiteral("the login has not named its user");
    SessionRegistry::Session *session =
        UserLogin::current().hasNamedUser()
            ? registry.begin(BatchFolder(batchDir), context, loggedIn(), &error)
            : nullptr;
    if (!session) {
        notices_.tellNotRecorded(error);
        return false;
    }
    state(*session);  // nothing of it is packed yet
    return true;
}

void AutoUploader::endSession(const QString &batchDir)
{
    registry.end(batchDir);
    if (SessionRegistry::Session *session = registry.find(batchDir)) {
        QString error;
        // The user was told at the end what of it makes no sheet: not again after a restart.
        if (!session->record.end(&error)) {
            qWarning() << "Upload record not written:" << error;
        }
        repacker.sessionEnded(batchDir);
    }
}

AutoUploader::Resumed AutoUploader::resumeEarlierSessions(const QString &scanRoot)
{
    // A record of an earlier version is adopted by the user who takes it up.
    if (!UserLogin::current().hasNamedUser()) {
        return {};
    }
    const SessionRecord::Owner owner = loggedIn();
    // Sessions of another account or service taken up earlier in this run wait as well.
    int othersRegistered = 0;
    int otherServiceRegistered = 0;
    for (SessionRegistry::Session *session : registry.inOrder()) {
        if (!session->record.owner().sameService(owner)) {
            otherServiceRegistered += SessionRegistry::undelivered(session->record).size();
        } else if (session->record.owner() != owner) {
            othersRegistered += SessionRegistry::undelivered(session->record).size();
        }
    }
    Resumed resumed = registry.resume(scanRoot, owner);
    resumed.othersSheets += othersRegistered;
    resumed.otherServiceSheets += otherServiceRegistered;
    prepareTakenUp();
    notices_.tellResumed(resumed);
    return resumed;
}

void AutoUploader::prepareTakenUp()
{
    for (SessionRegistry::Session *session : registry.inOrder()) {
        if (!states.contains(session->record.batchDir())) {
            state(*session);
            repacker.packMissing(session->record);
        }
    }
}

bool AutoUploader::hasPendingSessions() const
{
    return !registry.isEmpty() || registry.waitsForLocks();
}

bool AutoUploader::waitsForAnotherAccount(const QString &batchDir) const
{
    const SessionRegistry::Session *session = registry.find(batchDir);
    return session && !isLoggedInOwner(*session);
}

void AutoUploader::packingFailed(const QString &archivePath)
{
    const QString batchDir = BatchFolder::ofPackedArchive(archivePath).path();
    const SessionRegistry::Session *session = registry.find(batchDir);
    if (session && session->open) {
        repacker.packingFailed(batchDir, QFileInfo(archivePath).fileName());
    }
}

void AutoUploader::forget(SessionRegistry::Session *session)
{
    const QString batchDir = session->record.batchDir();
    if (current && current->batchDir() == batchDir) {
        delete current;
        current = nullptr;
    }
    // Its packing jobs go with it: none of them lands in a session that takes the folder's
    // name later.
    repacker.forget(batchDir);
    states.remove(batchDir);
    registry.drop(session);
}

// ---------------------------------------------------------------------------------------------
// Ticks and credentials

void AutoUploader::tick(bool renewCredentials)
{
    registry.keepLocks();
    // A session another client held is taken once it lets it go, not at the next login; only
    // for the login that named its user.
    if (registry.waitsForLocks() && UserLogin::current().hasNamedUser()) {
        registry.retryLocked(loggedIn());
        prepareTakenUp();
    }
    if (renewCredentials) {
        requestCredentials();
    }
    if (current) {
        return;
    }
    if (!credentials.isHeld()) {
        requestCredentials();
        return;
    }
    uploadNext();
}

void AutoUploader::requestCredentials()
{
    credentials.request();
}

void AutoUploader::credentialsArrived()
{
    // What waited for them goes at once, the sheet the last ones failed first.
    const QString sheet = std::exchange(retryWithFreshCredentials, QString());
    if (sheet.isEmpty() || !uploadSheet(sheet)) {
        uploadNext();
    }
}

void AutoUploader::halt()
{
    delete current;
    current = nullptr;
}

bool AutoUploader::takeReply(QNetworkReply *reply)
{
    const QString path = CloudReply::path(reply);
    if (!ServiceEndpoints::storageCredentials.answers(path) &&
        !ServiceEndpoints::uploadReport.answers(path) &&
        !ServiceEndpoints::uploadList.answers(path)) {
        return false;
    }
    // Read by the credentials' keeper or the sheet's road, which are connected to the reply.
    reply->deleteLater();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Which sheet goes next

void AutoUploader::uploadNext()
{
    if (current || !credentials.isHeld()) {
        return;
    }
    const qint64 now = QDeadlineTimer::current().deadline();
    SessionRegistry::Session *nextSession = nullptr;
    QString nextSheet;
    qint64 nextDue = 0;
    for (SessionRegistry::Session *session : registry.inOrder()) {
        if (nextSession && nextSession->open) {
            break;  // the open session's sheets go before those of earlier sessions
        }
        if (!isLoggedInOwner(*session)) {
            continue;
        }
        repacker.packMarked(session->record);
        // Equally due sheets go in the order of the sessions, and of their names.
        SheetRetries &retries = state(*session).retries;
        const QStringList waiting = waitingArchives(*session);
        for (const QString &name : waiting) {
            if (retries.isPaused(name)) {
                continue;
            }
            const qint64 due = retries.dueAt(name, now);
            if (!nextSession || due < nextDue) {
                nextSession = session;
                nextSheet = name;
                nextDue = due;
            }
        }
    }
    if (nextSession) {
        start(*nextSession, nextSheet);
        return;
    }
    closeDrainedSessions();
    awaitPauseEnd();
}

bool AutoUploader::uploadSheet(const QString &archivePath, const ObjectUpload::Credentials &given)
{
    if (!isGiven(given) && !credentials.isHeld()) {
        return false;
    }
    return startWaiting(archivePath, given);
}

bool AutoUploader::reportSheet(const QString &objectKey)
{
    for (SessionRegistry::Session *session : registry.inOrder()) {
        const QString name = session->record.archiveStoredAs(objectKey);
        if (!name.isEmpty()) {
            // Stored already: its road goes on to the report, without the storage.
            return startWaiting(
                session->record.batch().transferPackPairDir() + QLatin1Char('/') + name, {});
        }
    }
    return false;
}

bool AutoUploader::startWaiting(const QString &archivePath, const ObjectUpload::Credentials &given)
{
    const QString batchDir = BatchFolder::ofPackedArchive(archivePath).path();
    const QString name = QFileInfo(archivePath).fileName();
    SessionRegistry::Session *session = registry.find(batchDir);
    if (current || !session || !isLoggedInOwner(*session) ||
        !waitingArchives(*session).contains(name)) {
        return false;
    }
    start(*session, name, given);
    return true;
}

QStringList AutoUploader::waitingArchives(const SessionRegistry::Session &session) const
{
    QStringList others;
    const QStringList archives =
        session.record.batch().sheetArchives(session.record.pagesPerSheet(), &others);
    // Whatever else lies there is not the session's to send, nor to wait for.
    for (const QString &stray : qAsConst(others)) {
        if (!strays.contains(stray)) {
            strays.insert(stray);
            qWarning() << "Not an answer-sheet archive of its session, left alone:" << stray;
        }
    }
    return archives;
}

AutoUploader::Backlog AutoUploader::backlog(const QString &batchDir) const
{
    Backlog backlog;
    const SessionRegistry::Session *session = registry.find(batchDir);
    if (!session || !isLoggedInOwner(*session)) {
        return backlog;
    }
    const SessionState found = states.value(batchDir);
    const QStringList undelivered = SessionRegistry::undelivered(session->record);
    for (const QString &name : undelivered) {
        backlog.waiting += 1;
        const bool underWay =
            current && current->batchDir() == batchDir && current->archiveName() == name;
        if (!underWay && (credentials.isFailing() || found.retries.hasFailed(name) ||
                          repacker.hasFailed(batchDir, name))) {
            backlog.failed += 1;
        }
    }
    return backlog;
}

void AutoUploader::pause(const QString &batchDir, const QString &archiveName)
{
    if (SessionRegistry::Session *session = registry.find(batchDir)) {
        state(*session).retries.pause(archiveName);
    }
}

void AutoUploader::awaitPauseEnd()
{
    QDeadlineTimer first = repacker.nextWaitEnd();
    for (const SessionState &session : qAsConst(states)) {
        first = std::min(first, session.retries.nextPauseEnd());
    }
    if (!first.isForever()) {
        pauseEnd->start(int(std::min<qint64>(std::max<qint64>(first.remainingTime(), 0),
                                             std::numeric_limits<int>::max())));
    }
}

void AutoUploader::start(SessionRegistry::Session &session, const QString &archiveName,
                         const ObjectUpload::Credentials &given)
{
    current = new SheetUpload(network, session.record, archiveName,
                              isGiven(given) ? given : credentials.texts(), session.resumed, this);
    SheetUpload *upload = current;
    connect(upload, &SheetUpload::finished, this,
            [this, upload](const SheetUpload::Result &result) { finished(upload, result); });
    upload->start();
}

void AutoUploader::finished(SheetUpload *upload, const SheetUpload::Result &result)
{
    if (upload != current) {
        return;
    }
    current = nullptr;
    upload->deleteLater();
    const QString batchDir = upload->batchDir();
    const QString name = upload->archiveName();
    SessionRegistry::Session *session = registry.find(batchDir);
    if (!session) {
        return;
    }

    if (result.accepted) {
        notices_.tellSucceeded();
        emit sheetUploaded(batchDir, name, session->record.context());
    }
    SessionState &sessionState = state(*session);
    switch (result.kind) {
        case SheetUpload::Result::Kind::Delivered:
            sessionState.credentialsRenewedFor.remove(name);
            repacker.delivered(batchDir, name);
            if (result.moved) {
                sessionState.retries.forget(name);
            } else {
                pause(batchDir, name);  // its move is tried again later, without a second report
            }
            break;
        case SheetUpload::Result::Kind::CredentialsRejected:
            // Credentials that ran out are renewed at once, and the sheet goes again with the
            // new ones; a second refusal is a failure like any other.
            if (!sessionState.credentialsRenewedFor.contains(name)) {
                sessionState.credentialsRenewedFor.insert(name);
                retryWithFreshCredentials =
                    session->record.batch().transferPackPairDir() + QLatin1Char('/') + name;
                credentials.renew();
                return;
            }
            pause(batchDir, name);
            notices_.tellFailure(QStringLiteral("答题卡压缩包 %1 上传失败，稍后将自动重试。\n%2")
                                     .arg(name, result.text));
            break;
        case SheetUpload::Result::Kind::LoginChanged:
            break;  // taken again once its own account is logged in, and only then
        case SheetUpload::Result::Kind::Waiting:
            pause(batchDir, name);  // nothing failed: nothing to tell
            break;
        case SheetUpload::Result::Kind::Refused:
            pause(batchDir, name);
            notices_.tellRefusal(session->record, result.text);
            break;
        case SheetUpload::Result::Kind::Failed:
            pause(batchDir, name);
            notices_.tellFailure(result.text);
            break;
        case SheetUpload::Result::Kind::Damaged:
            // Left where it is, or not removable: looked at again after a wait.
            if (repacker.damaged(session->record, name) != SheetRepacker::Damage::PackedAgain) {
                pause(batchDir, name);
            }
            break;
    }
    // The next sheet need not wait for a tick, nor the others for this one.
    QTimer::singleShot(0, this, &AutoUploader::uploadNext);
}

// ---------------------------------------------------------------------------------------------
// Closing

void AutoUploader::closeDrainedSessions()
{
    const QList<SessionRegistry::Session *> sessions = registry.inOrder();
    for (SessionRegistry::Session *session : sessions) {
        const QString batchDir = session->record.batchDir();
        if (current && current->batchDir() == batchDir) {
            continue;
        }
        if (!QFileInfo::exists(batchDir)) {
            forget(session);  // the user removed the batch folder
            continue;
        }
        if (session->open || !isLoggedInOwner(*session) || repacker.isPacking(batchDir) ||
            !waitingArchives(*session).isEmpty() || !repacker.packMissing(session->record)) {
            continue;
        }
        // A session the client went down in was never ended: nobody was told of its pages
        // after the last whole sheet. It closes once the user has seen that notice.
        if (!session->record.hasEnded()) {
            using Telling = UploadNotices::Telling;
            const Telling telling = notices_.pagesWithoutSheet(session->record);
            if (telling == Telling::Waiting) {
                continue;
            }
            if (telling == Telling::Untold) {
                if (const std::optional<PagesWithoutSheet> pages = PagesWithoutSheet::inBatch(
                        session->record.batch(), session->record.pagesPerSheet())) {
                    notices_.tellPagesWithoutSheet(session->record, *pages);
                    continue;
                }
            }
        }
        QString error;
        if (!session->record.close(&error)) {
            qWarning() << "Upload record not written:" << error;
            continue;
        }
        forget(session);
    }
}
