#include "autouploader.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "fileutil.h"
#include "servicedurations.h"
#include "serviceendpoints.h"
#include "unsavedpages.h"
#include "uploadreport.h"
#include "userlogin.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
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

QString pathOf(const QString &batchDir, const QString &archiveName)
{
    return batchDir + QLatin1Char('/') + archiveName;
}

// The batch as the user knows it: course, day and batch number.
QString batchAsKnown(const SessionRecord &record)
{
    const QStringList parts = record.batch().relativePath().split(QLatin1Char('/'));
    if (parts.size() != 3) {
        return QDir::toNativeSeparators(record.batchDir());
    }
    return QStringLiteral("%1/%2/%3").arg(record.context().courseName, parts.at(1), parts.at(2));
}

}  // namespace

AutoUploader::AutoUploader(QNetworkAccessManager &network, SheetPacker &packer, QObject *parent)
    : QObject(parent), network(network), packer(packer), pauseEnd(new QTimer(this))
{
    pauseEnd->setSingleShot(true);
    connect(pauseEnd, &QTimer::timeout, this, &AutoUploader::uploadNext);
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

// ---------------------------------------------------------------------------------------------
// Sessions

bool AutoUploader::beginSession(const QString &batchDir, const UploadContext &context,
                                QString *error)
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
    if (!UserLogin::current().hasNamedUser()) {
        *error = QStringLiteral("the login has not named its user");
        return false;
    }
    SessionRegistry::Session *session =
        registry.begin(BatchFolder(batchDir), context, loggedIn(), error);
    if (!session) {
        return false;
    }
    session->readied = true;  // nothing of it is packed yet
    return true;
}

void AutoUploader::endSession(const QString &batchDir)
{
    registry.end(batchDir);
    if (SessionRegistry::Session *session = registry.find(batchDir)) {
        session->packAgain.clear();  // the check of the ended session finds them all
        session->packCheckAt = QDeadlineTimer(0);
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
    return resumed;
}

void AutoUploader::prepareTakenUp()
{
    for (SessionRegistry::Session *session : registry.inOrder()) {
        if (!std::exchange(session->readied, true)) {
            packMissing(*session);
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
    SessionRegistry::Session *session = registry.find(batchDir);
    if (!session || !session->open) {
        return;
    }
    const QString name = QFileInfo(archivePath).fileName();
    if (!session->packAgain.contains(name)) {
        session->packAgain << name;
    }
    pause(pathOf(batchDir, name));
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
    QNetworkReply *reply = StorageCredentials::request(network);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { credentialsAnswered(reply); });
}

void AutoUploader::credentialsAnswered(QNetworkReply *reply)
{
    const QString body = CloudReply::body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        credentialsFailing = !credentials.isHeld();
        if (body.contains(QLatin1String("token"))) {
            notify(AppConstants::titleTip, QStringLiteral(" 当前未登录用户，请先登录。"));
        } else {
            notify(AppConstants::titleError, CloudReply::networkErrorText(reply, body));
        }
        return;
    }
    const std::optional<QJsonObject> answer = CloudReply::object(body);
    if (!answer || !answer->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = answer->value(QLatin1String("data"));
    if (!credentials.read(data)) {
        credentialsFailing = !credentials.isHeld();
        notify(AppConstants::titleError, CloudReply::parseErrorText(CloudReply::path(reply), data));
        return;
    }
    if (!credentials.isHeld()) {
        return;
    }
    credentialsFailing = false;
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
    // Read by the credentials' handler or the sheet's road, which are connected to the reply.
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
        // Sheets whose packing failed, or whose archive was damaged, are packed again after
        // their wait.
        const BatchFolder &batch = session->record.batch();
        const QStringList packAgain = session->packAgain;
        for (const QString &name : packAgain) {
            const QString path = pathOf(batch.path(), name);
            if (paused(path) || packer.isPacking(pathOf(batch.packPairDir(), name))) {
                continue;
            }
            session->packAgain.removeAll(name);
            const QStringList pages = batch.sheetPages(name, session->record.pagesPerSheet());
            if (!pages.isEmpty()) {
                pack(*session, pages);
            }
        }
        // Equally due sheets go in the order of the sessions, and of their names.
        const QStringList waiting = waitingArchives(*session);
        for (const QString &name : waiting) {
            if (session->retries.isPaused(name)) {
                continue;
            }
            const qint64 due = session->retries.dueAt(name, now);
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
            return startWaiting(pathOf(session->record.batch().transferPackPairDir(), name), {});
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
    const BatchFolder &batch = session.record.batch();
    const int pagesPerSheet = session.record.pagesPerSheet();
    FileUtil *files = FileUtil::instance();
    QStringList archives;
    bool underWay = false;  // some lie in "TRANSFERPACKPAIR": the two folders' names interleave
    for (const QString &folder : {batch.transferPackPairDir(), batch.packPairDir()}) {
        for (const QString &name : files->fileNames(folder)) {
            // Whatever else lies there is not the session's to send, nor to wait for.
            if (!BatchFolder::isSheetArchiveName(name, pagesPerSheet)) {
                const QString stray = pathOf(folder, name);
                if (!strays.contains(stray)) {
                    strays.insert(stray);
                    qWarning() << "Not an answer-sheet archive of its session, left alone:"
                               << stray;
                }
                continue;
            }
            if (!archives.contains(name)) {
                underWay = underWay || folder == batch.transferPackPairDir();
                archives << name;
            }
        }
    }
    return underWay ? files->sortedNumerically(archives) : archives;
}

AutoUploader::Backlog AutoUploader::backlog(const QString &batchDir) const
{
    Backlog backlog;
    const SessionRegistry::Session *session = registry.find(batchDir);
    if (!session) {
        return backlog;
    }
    const QStringList waiting = waitingArchives(*session);
    for (const QString &name : waiting) {
        backlog.waiting += 1;
        const bool underWay =
            current && current->batchDir() == batchDir && current->archiveName() == name;
        if (!underWay && (credentialsFailing || session->retries.hasFailed(name))) {
            backlog.failed += 1;
        }
    }
    return backlog;
}

bool AutoUploader::paused(const QString &archivePath) const
{
    const QFileInfo sheet(archivePath);
    const SessionRegistry::Session *session = registry.find(sheet.path());
    return session && session->retries.isPaused(sheet.fileName());
}

void AutoUploader::pause(const QString &archivePath)
{
    const QFileInfo sheet(archivePath);
    if (SessionRegistry::Session *session = registry.find(sheet.path())) {
        session->retries.pause(sheet.fileName());
    }
}

void AutoUploader::awaitPauseEnd()
{
    QDeadlineTimer first(QDeadlineTimer::Forever);
    for (const SessionRegistry::Session *session : registry.inOrder()) {
        first = std::min(first, session->retries.nextPauseEnd());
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
    const QString path = pathOf(batchDir, name);
    SessionRegistry::Session *session = registry.find(batchDir);
    if (!session) {
        return;
    }

    if (result.accepted) {
        succeededSinceNotice = true;
        emit sheetUploaded(batchDir, name, session->record.context());
    }
    switch (result.kind) {
        case SheetUpload::Result::Kind::Delivered:
            session->credentialsRenewedFor.remove(name);
            session->packedAfterDamage.remove(name);
            if (result.moved) {
                session->retries.forget(name);
            } else {
                pause(path);  // its move is tried again later, without a second report
            }
            break;
        case SheetUpload::Result::Kind::CredentialsRejected:
            // Credentials that ran out are renewed at once, and the sheet goes again with the
            // new ones; a second refusal is a failure like any other.
            if (!session->credentialsRenewedFor.contains(name)) {
                session->credentialsRenewedFor.insert(name);
                credentials.drop();
                retryWithFreshCredentials =
                    pathOf(session->record.batch().transferPackPairDir(), name);
                requestCredentials();
                return;
            }
            pause(path);
            notify(AppConstants::titleError,
                   QStringLiteral("答题卡压缩包 %1 上传失败，稍后将自动重试。\n%2")
                       .arg(name, result.text));
            break;
        case SheetUpload::Result::Kind::LoginChanged:
            break;  // taken again once its own account is logged in, and only then
        case SheetUpload::Result::Kind::Waiting:
            pause(path);  // nothing failed: nothing to tell
            break;
        case SheetUpload::Result::Kind::Refused:
            pause(path);
            tellRefusal(*session, result.text);
            break;
        case SheetUpload::Result::Kind::Failed:
            pause(path);
            notify(AppConstants::titleError, result.text);
            break;
        case SheetUpload::Result::Kind::Damaged:
            packDamaged(*session, name);
            break;
    }
    // The next sheet need not wait for a tick, nor the others for this one.
    QTimer::singleShot(0, this, &AutoUploader::uploadNext);
}

// ---------------------------------------------------------------------------------------------
// Packing and closing

bool AutoUploader::packMissing(SessionRegistry::Session &session)
{
    if (!session.packCheckAt.hasExpired()) {
        return false;
    }
    const BatchFolder &batch = session.record.batch();
    // Listed once, not looked up for each of a batch's hundreds of sheets.
    QSet<QString> archives;
    for (const QString &folder : batch.packDirs()) {
        const QStringList names = QDir(folder).entryList(QDir::Files, QDir::NoSort);
        archives.unite(QSet<QString>(names.cbegin(), names.cend()));
    }
    bool missing = false;
    const QList<QStringList> sheets = batch.completeSheets(session.record.pagesPerSheet());
    for (const QStringList &pages : sheets) {
        const QString name = BatchFolder::sheetArchiveName(pages.last());
        const bool archived = archives.contains(name);
        // A sheet with a page that was not saved under its name would carry another page.
        const bool unsaved = std::any_of(pages.cbegin(), pages.cend(), UnsavedPages::contains);
        if (archived || unsaved || session.record.sheet(name).reported) {
            continue;
        }
        missing = true;
        if (!packer.isPacking(batch.sheetArchivePath(pages.last())) &&
            !paused(pathOf(batch.path(), name))) {
            pack(session, pages);
        }
    }
    return !missing;
}

void AutoUploader::pack(SessionRegistry::Session &session, const QStringList &pages)
{
    const BatchFolder &batch = session.record.batch();
    const QString batchDir = batch.path();
    const QString name = BatchFolder::sheetArchiveName(pages.last());
    const QString target = batch.sheetArchivePath(pages.last());
    FileUtil::instance()->makePath(batch.packPairDir());
    // Told only while the job's owner is there, and with it the session's state.
    packer.pack(session.sheets, target, pages, this, [this, batchDir, name, target](bool written) {
        if (written) {
            QTimer::singleShot(0, this, &AutoUploader::uploadNext);
            return;
        }
        SessionRegistry::Session *session = registry.find(batchDir);
        if (!session) {
            return;
        }
        session->retries.pause(name);
        session->packCheckAt = session->retries.pauseEnd(name);
        notify(AppConstants::titleError,
               QStringLiteral("未能生成压缩包：\n%1\n扫描的图像仍保留在批次文件夹中。")
                   .arg(QDir::toNativeSeparators(target)));
    });
}

void AutoUploader::packDamaged(SessionRegistry::Session &session, const QString &archiveName)
{
    const BatchFolder &batch = session.record.batch();
    const QString path = pathOf(batch.path(), archiveName);
    const QStringList pages = batch.sheetPages(archiveName, session.record.pagesPerSheet());
    qWarning() << "Damaged answer-sheet archive, not transferred:" << path;
    if (pages.isEmpty() || std::any_of(pages.cbegin(), pages.cend(), UnsavedPages::contains)) {
        // Left where it is, to be looked at again after a wait: nothing is reported of it.
        pause(path);
        if (!session.toldDamaged.contains(archiveName)) {
            session.toldDamaged.insert(archiveName);
            emit failed(AppConstants::titleError,
                        QStringLiteral("批次 %1 中从第 %2 页起的答题卡压缩包已损坏，"
                                       "其扫描图像也已不在批次文件夹中，无法重新压缩，"
                                       "这份答题卡不会上传。")
                            .arg(batchAsKnown(session.record))
                            .arg(BatchFolder::pageNumber(BatchFolder::firstPageOf(archiveName))));
        }
        return;
    }
    for (const QString &folder : {batch.transferPackPairDir(), batch.packPairDir()}) {
        const QString damaged = pathOf(folder, archiveName);
        if (QFileInfo::exists(damaged) && !QFile::remove(damaged)) {
            pause(path);
            notify(AppConstants::titleError,
                   QStringLiteral("答题卡压缩包 %1 已损坏，且无法删除以重新压缩，稍后将自动重试。")
                       .arg(QDir::toNativeSeparators(damaged)));
            return;
        }
    }
    // Packed again at once, under the key its record keeps; damaged again, after a wait.
    if (session.packedAfterDamage.contains(archiveName)) {
        pause(path);
    }
    session.packedAfterDamage.insert(archiveName);
    if (!session.packAgain.contains(archiveName)) {
        session.packAgain << archiveName;
    }
}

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
        if (session->open || !isLoggedInOwner(*session) || packer.isPacking(session->sheets) ||
            !waitingArchives(*session).isEmpty() || !packMissing(*session)) {
            continue;
        }
        QString error;
        if (!session->record.close(&error)) {
            qWarning() << "Upload record not closed:" << error;
            continue;
        }
        forget(session);
    }
}

// ---------------------------------------------------------------------------------------------
// Telling the user

void AutoUploader::notify(const QString &title, const QString &text)
{
    qWarning() << "Automatic upload:" << text;
    const bool first = lastNotice.isNull();
    if (first || (succeededSinceNotice && text != lastNotice)) {
        lastNotice = text;
        succeededSinceNotice = false;
        emit failed(title, text);
    }
}

void AutoUploader::tellRefusal(SessionRegistry::Session &session, const QString &message)
{
    const UploadContext &context = session.record.context();
    const QString text =
        QStringLiteral(
            "考试服务未接收考试%1-%2-%3的答题卡：\n%4\n这些答题卡保留在批次文件夹中，"
            "稍后将自动重试。")
            .arg(context.examName, context.courseName, context.schoolName, message);
    qWarning() << "Automatic upload:" << text;
    if (!session.refusalTold) {
        session.refusalTold = true;
        emit failed(AppConstants::titleError, text);
    }
}
