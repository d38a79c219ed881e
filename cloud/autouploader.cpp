/*
 * Uploads archived answer sheets one at a time, each through a fixed sequence: move its archive
 * from the pack folder to the transfer folder, put it in object storage with temporary
 * credentials, check that the object exists, report it to the exam service, then move it to the
 * uploaded folder. Sessions, one per batch folder, hold each sheet's saved progress and a queue of
 * archive names. The single Attempt names the sheet under way, and uploadBusy keeps a second one
 * from starting. Progress flags are saved to the record before each step, so after a restart
 * pushPackPairToOss picks the sheet up at the step it reached. Transfers, checks and packing run
 * on Qt's thread pool and report back through QFutureWatcher signals, while network replies arrive
 * through takeReply, which matches them against pendingReply.
 */
#include "autouploader.h"

#include "appconstants.h"
#include "archivepacker.h"
#include "batchsheets.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "fileutil.h"
#include "objectupload.h"
#include "uploadnames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent>

namespace {

// Host key and paths of the exam service, passed to serviceUrl; takeReply also routes replies by
// comparing their path with these paths after the API prefix.
const QString examHostKey = QStringLiteral("KTR_API_HOST");
const QString stsTokenPath = QStringLiteral("/oss/getOssStsToken");
const QString uploadReceivePath = QStringLiteral("/acUpload/receive");
const QString uploadListPath = QStringLiteral("/acUpload/getUploadList");

// How often a transferred object is looked for before the sheet waits for a later tick, and
// how long apart.
constexpr int existenceChecks = 5;
constexpr int existenceCheckIntervalMs = 200;

// Names of the direct subfolders, sorted by name; a missing or unreadable folder gives an empty
// list, so the scan passes over it.
QStringList subfolders(const QString &path)
{
    return QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

// One batch folder's upload state. The record keeps each sheet's progress on disk. ended means no
// further sheet will be added; together with an empty queue and no packing, it lets
// closeDrainedSessions close the record.
struct AutoUploader::Session
{
    explicit Session(SessionRecord record) : record(std::move(record)) {}

    SessionRecord record;
    bool ended = false;
    QStringList queue;  // archives to take, in order; the first is the one under way
    int packing = 0;    // sheets of an earlier run being packed for it now
};

// The sheet under way. sheet is a copy of the record's entry: it is updated here and written back
// with saveSheet. The raw session pointer stays valid because closeDrainedSessions keeps any
// session whose sheet is under way.
struct AutoUploader::Attempt
{
    Session *session;
    SessionRecord::Sheet sheet;

    QString transferPath() const
    {
        return session->record.transferPackPairDir() + QLatin1Char('/') + sheet.archiveName;
    }
};

AutoUploader::AutoUploader(QNetworkAccessManager &network, QObject *parent)
    : QObject(parent), network(network)
{}

AutoUploader::~AutoUploader() = default;

// ---------------------------------------------------------------------------------------------
// Sessions

bool AutoUploader::beginSession(const QString &batchDir, const UploadContext &context,
                                QString *error)
{
    // The record is created before an existing session is touched, so a failure leaves the earlier
    // session as it was.
    std::optional<SessionRecord> record = SessionRecord::create(batchDir, context, error);
    if (!record) {
        return false;
    }
    // A batch folder is only opened again once the earlier one of that name is gone.
    if (Session *earlier = sessionFor(batchDir)) {
        // A sheet of the earlier session still under way is dropped first, because its record is
        // about to be replaced; any reply it awaits is then ignored, since pendingReply is
        // cleared.
        if (attempt && attempt->session == earlier) {
            release();
        }
        earlier->record = std::move(*record);
        earlier->ended = false;
        // The queue is rebuilt from the pack folders on the next takeNextSheet. packing is kept,
        // because jobs still running decrement it when they finish.
        earlier->queue.clear();
        return true;
    }
    sessions.push_back(std::make_unique<Session>(std::move(*record)));
    return true;
}

// Only marks the session as ended; closeDrainedSessions closes it later. An unknown folder is
// ignored.
void AutoUploader::endSession(const QString &batchDir)
{
    if (Session *session = sessionFor(batchDir)) {
        session->ended = true;
    }
}

// Walks scanRoot three folder levels deep (course, day, batch) and takes up each batch that has an
// open record and no session yet. Returns how many sheets those sessions have left: complete
// sheets still to pack, plus the files in the transfer and pack folders. For example, 2 unpacked
// sheets, 1 archive in transfer and 3 in the pack folder give 6.
int AutoUploader::resumeEarlierSessions(const QString &scanRoot)
{
    int sheets = 0;
    for (const QString &course : subfolders(scanRoot)) {
        const QString courseDir = scanRoot + QLatin1Char('/') + course;
        for (const QString &day : subfolders(courseDir)) {
            const QString dayDir = courseDir + QLatin1Char('/') + day;
            for (const QString &batch : subfolders(dayDir)) {
                const QString batchDir = dayDir + QLatin1Char('/') + batch;
                if (!SessionRecord::exists(batchDir) || sessionFor(batchDir)) {
                    continue;
                }
                QString error;
                std::optional<SessionRecord> record = SessionRecord::open(batchDir, &error);
                if (!record) {
                    qWarning() << "Upload record not usable:" << error;
                    continue;
                }
                if (record->isClosed()) {
                    continue;
                }
                auto session = std::make_unique<Session>(std::move(*record));
                session->ended = true;  // an earlier run's session gets no further page

                QList<QStringList> unpacked;
                // Sheets whose pages are complete but whose archive is in none of the pack
                // folders; those the record already has an entry for are left out and are not
                // packed again.
                const QList<QStringList> complete =
                    BatchSheets::unpacked(batchDir, session->record.context().pageNumber.toInt());
                for (const QStringList &sheet : complete) {
                    if (!session->record.hasSheet(BatchSheets::archiveName(sheet.last()))) {
                        unpacked << sheet;
                    }
                }
                FileUtil *files = FileUtil::instance();
                sheets += unpacked.size() +
                          files->fileNames(session->record.transferPackPairDir()).size() +
                          files->fileNames(session->record.packPairDir()).size();
                // The finished handlers run from the event loop after this scan returns, so the
                // session is already in the list when any job reports back.
                packSheets(session.get(), unpacked);
                sessions.push_back(std::move(session));
            }
        }
    }
    return sheets;
}

bool AutoUploader::hasPendingSessions() const
{
    // True while any session is kept, including ended ones that still wait for packing or for
    // their queue to drain.
    return !sessions.empty();
}

// Compares the exact path strings, so paths that differ only in separators do not match.
AutoUploader::Session *AutoUploader::sessionFor(const QString &batchDir) const
{
    for (const auto &session : sessions) {
        if (session->record.batchDir() == batchDir) {
            return session.get();
        }
    }
    return nullptr;
}

void AutoUploader::packSheets(Session *session, const QList<QStringList> &sheets)
{
    const QString packPairDir = session->record.packPairDir();
    const QString workDir = session->record.batchDir();
    FileUtil::instance()->makePath(packPairDir);
    for (const QStringList &pages : sheets) {
        // The archive takes the name of the sheet's last entry, which BatchSheets::unpacked lists
        // as the sheet's first page.
        const QString target =
            packPairDir + QLatin1Char('/') + BatchSheets::archiveName(pages.last());
        // Counted before the job starts, so closeDrainedSessions keeps the session, and with it
        // the session pointer captured below, until the finished handler has run.
        ++session->packing;
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, session, target] {
            --session->packing;
            if (!watcher->result()) {
                notify(AppConstants::titleError,
                       QStringLiteral("未能生成压缩包：\n%1\n扫描的图像仍保留在批次文件夹中。")
                           .arg(QDir::toNativeSeparators(target)));
            }
            watcher->deleteLater();
        });
        watcher->setFuture(QtConcurrent::run(
            [target, pages, workDir] { return ArchivePacker::pack(target, pages, workDir); }));
    }
}

void AutoUploader::closeDrainedSessions()
{
    // The checks run in order. A session under way or packing is always kept. One whose batch
    // folder is gone is dropped without closing its record. One not ended, or with names still
    // queued, is kept. Every other session has its record closed and is dropped, even when closing
    // fails, which is only logged.
    for (auto it = sessions.begin(); it != sessions.end();) {
        Session &session = **it;
        const bool underWay = attempt && attempt->session == &session;
        if (underWay || session.packing > 0) {
            ++it;
        } else if (!QFileInfo::exists(session.record.batchDir())) {
            it = sessions.erase(it);  // the user removed the batch folder
        } else if (!session.ended || !session.queue.isEmpty()) {
            ++it;
        } else {
            QString error;
            if (!session.record.close(&error)) {
                qWarning() << "Upload record not closed:" << error;
            }
            it = sessions.erase(it);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Ticks and credentials

void AutoUploader::tick(bool renewCredentials)
{
    // A renewal request goes out even while a sheet is under way; the new credentials are stored
    // when the reply arrives and are used by the next transfer.
    if (renewCredentials) {
        requestCredentials();
    }
    if (uploadBusy) {
        return;
    }
    // Without a token nothing starts; the upload waits for a later tick, once credentials are
    // held.
    if (securityToken.isNull()) {
        requestCredentials();
        return;
    }
    uploadNext();
}

void AutoUploader::requestCredentials()
{
    // The reply is not awaited here; the window hands it to takeReply, which routes it to
    // credentialsAnswered by its path.
    network.get(getCommonRequestHeader(serviceUrl(
        examHostKey, stsTokenPath, {{QStringLiteral("applicationId"), QStringLiteral("ktr")}})));
}

void AutoUploader::credentialsAnswered(QNetworkReply *reply)
{
    const QString body = CloudReply::body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        if (body.contains(QLatin1String("token"))) {
            notify(AppConstants::titleTip, QStringLiteral(" 当前未登录用户，请先登录。"));
        } else {
            notify(AppConstants::titleError, CloudReply::networkErrorText(reply, body));
        }
        return;
    }
    const std::optional<QJsonObject> answer = CloudReply::object(body);
    // A reply without data is dropped silently, and the credentials already held are kept.
    if (!answer || !answer->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = answer->value(QLatin1String("data"));
    const QJsonObject credentials = data.toObject();
    if (credentials.isEmpty()) {
        notify(AppConstants::titleError, CloudReply::parseErrorText(CloudReply::path(reply), data));
        return;
    }
    accessKeyId = credentials.value(QLatin1String("accessKeyId"));
    accessKeySecret = credentials.value(QLatin1String("accessKeySecret"));
    securityToken = credentials.value(QLatin1String("securityToken"));
    // Only a transfer that stopped for want of credentials sets the flag, so an ordinary renewal
    // on a tick starts nothing. The flag stays set while the token is still missing or a sheet is
    // under way.
    if (retryWithFreshCredentials && !uploadBusy && !securityToken.isNull()) {
        retryWithFreshCredentials = false;
        uploadNext();
    }
}

// ---------------------------------------------------------------------------------------------
// One sheet

void AutoUploader::uploadNext()
{
    // When nothing can start, drained sessions are closed; this is the point where ended sessions
    // leave the list.
    if (uploadBusy || !takeNextSheet()) {
        closeDrainedSessions();
        return;
    }
    uploadBusy = true;
    pushPackPairToOss();
}

// Takes the first queued name, across sessions in list order, whose archive is still in the
// transfer or pack folder. Names whose file is gone are dropped, and an empty queue is refilled
// first, so a false return leaves every queue empty.
bool AutoUploader::takeNextSheet()
{
    FileUtil *files = FileUtil::instance();
    for (const auto &owned : sessions) {
        Session &session = *owned;
        if (session.queue.isEmpty()) {
            // Sheets an earlier attempt left under way come before those still waiting.
            session.queue = files->fileNames(session.record.transferPackPairDir()) +
                            files->fileNames(session.record.packPairDir());
        }
        while (!session.queue.isEmpty()) {
            const QString name = session.queue.first();
            if (QFileInfo::exists(session.record.transferPackPairDir() + QLatin1Char('/') + name) ||
                QFileInfo::exists(session.record.packPairDir() + QLatin1Char('/') + name)) {
                // The head of the queue stays until accepted removes it, so a sheet that failed is
                // the first one taken again for its session.
                attempt.reset(new Attempt{&session, session.record.sheet(name)});
                return true;
            }
            session.queue.removeFirst();
        }
    }
    return false;
}

void AutoUploader::pushPackPairToOss()
{
    // The flags saved in the record show how far the sheet got, and each branch below resumes it
    // from there.
    SessionRecord::Sheet &sheet = attempt->sheet;
    if (sheet.reported) {
        accepted();  // the answer came before a crash, the move to "UPPACKPAIR" did not
        return;
    }
    // The object key is fixed once and saved before the transfer, so every retry and restart puts
    // the same object and reports the same key.
    if (sheet.objectKey.isEmpty()) {
        const UploadContext &context = attempt->session->record.context();
        const UploadNames names(sheet.archiveName, context.examId, context.courseId,
                                context.schoolId);
        sheet.remoteName = names.remoteName;
        sheet.objectKey = names.objectKey;
        if (!saveSheet()) {
            return;
        }
    }
    if (!moveToTransfer()) {
        return;
    }
    // Stored with a report already sent: the service is asked whether it has the report before it
    // is sent again, so a report sent just before a stop is not posted twice.
    if (!sheet.stored) {
        pushToOss();
    } else if (sheet.reportSent) {
        lookUpReport();
    } else {
        saveUpload();
    }
}

bool AutoUploader::moveToTransfer()
{
    const SessionRecord &record = attempt->session->record;
    const QString waiting = record.packPairDir() + QLatin1Char('/') + attempt->sheet.archiveName;
    const QString transfer = attempt->transferPath();
    // A sheet that reached the transfer folder in an earlier attempt stays there, and the pack
    // folder is not read.
    if (QFileInfo::exists(transfer)) {
        return true;
    }
    FileUtil::instance()->makePath(record.transferPackPairDir());
    if (!QFile::rename(waiting, transfer)) {
        fail(AppConstants::titleError,
             QStringLiteral("无法移动答题卡压缩包 %1 以上传，稍后将自动重试。")
                 .arg(QDir::toNativeSeparators(waiting)));
        return false;
    }
    return true;
}

void AutoUploader::pushToOss()
{
    // Releasing the sheet lets credentialsAnswered start the upload again, through
    // retryWithFreshCredentials, as soon as a token arrives.
    if (securityToken.isNull()) {
        retryWithFreshCredentials = true;
        requestCredentials();
        release();
        return;
    }
    // Converted to strings here on the GUI thread, so the worker receives plain copies.
    const ObjectUpload::Credentials credentials{accessKeyId.toString(), accessKeySecret.toString(),
                                                securityToken.toString()};
    const QString path = attempt->transferPath();
    const QString key = attempt->sheet.objectKey;
    auto *watcher = new QFutureWatcher<ObjectUpload::Outcome>(this);
    connect(watcher, &QFutureWatcher<ObjectUpload::Outcome>::finished, this, [this, watcher] {
        const ObjectUpload::Outcome outcome = watcher->result();
        watcher->deleteLater();
        transferFinished(outcome);
    });
    watcher->setFuture(QtConcurrent::run(
        [credentials, path, key] { return ObjectUpload::put(credentials, path, key); }));
}

void AutoUploader::transferFinished(const ObjectUpload::Outcome &outcome)
{
    // A stored outcome is confirmed by asking for the object, starting with check 1.
    if (outcome.stored()) {
        checkStored(1);
        return;
    }
    const QString name = attempt->sheet.archiveName;
    qWarning() << "Upload of" << name << "failed:" << outcome.error;
    // Credentials that ran out are renewed at once, and the sheet goes again with the new ones.
    if (outcome.credentialsRejected && !credentialsRenewedForSheet) {
        // Only accepted clears this flag, so after one renewal any further refusal goes to fail
        // until a sheet goes through.
        credentialsRenewedForSheet = true;
        // With the held values cleared, tick asks for credentials instead of uploading until the
        // answer arrives.
        accessKeyId = accessKeySecret = securityToken = QJsonValue(QJsonValue::Null);
        retryWithFreshCredentials = true;
        requestCredentials();
        release();
        return;
    }
    fail(AppConstants::titleError,
         QStringLiteral("答题卡压缩包 %1 上传失败，稍后将自动重试。\n%2").arg(name, outcome.error));
}

// Asks storage on a worker thread whether the object exists. Check 1 runs at once and each miss
// schedules the next 200 ms later, so the fifth and last check comes about 800 ms after the first,
// plus the time the checks take. A miss on the fifth fails the sheet; stored stays false, so the
// sheet is transferred again.
void AutoUploader::checkStored(int check)
{
    const ObjectUpload::Credentials credentials{accessKeyId.toString(), accessKeySecret.toString(),
                                                securityToken.toString()};
    const QString key = attempt->sheet.objectKey;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, check] {
        const bool found = watcher->result();
        watcher->deleteLater();
        if (found) {
            attempt->sheet.stored = true;
            // stored is saved before the report is sent, so after a stop from here on the transfer
            // is skipped.
            if (saveSheet()) {
                saveUpload();
            }
            return;
        }
        qDebug() << "The Object does not exist!";
        if (check < existenceChecks) {
            QTimer::singleShot(existenceCheckIntervalMs, this,
                               [this, check] { checkStored(check + 1); });
            return;
        }
        fail(AppConstants::titleError,
             QStringLiteral("答题卡压缩包 %1 上传后未能在云端确认，稍后将自动重试。")
                 .arg(attempt->sheet.archiveName));
    });
    watcher->setFuture(
        QtConcurrent::run([credentials, key] { return ObjectUpload::exists(credentials, key); }));
}

void AutoUploader::saveUpload()
{
    // reportSent is saved before the request goes out; if the answer is lost, the next attempt
    // looks the report up instead of posting it again blindly.
    attempt->sheet.reportSent = true;
    if (!saveSheet()) {
        return;
    }
    const UploadContext &context = attempt->session->record.context();
    const QJsonObject report{{QStringLiteral("examId"), context.examId},
                             {QStringLiteral("courseId"), context.courseId},
                             {QStringLiteral("pageNumber"), context.pageNumber},
                             {QStringLiteral("schoolId"), context.schoolId},
                             {QStringLiteral("casAcStatusId"), context.casAcStatusId},
                             {QStringLiteral("uploadFileName"), attempt->sheet.remoteName},
                             {QStringLiteral("uploadFilePath"), attempt->sheet.objectKey}};
    // Kept so takeReply can tell this answer apart from one meant for an attempt released since.
    pendingReply = postCommonRequest(network, serviceUrl(examHostKey, uploadReceivePath), report);
}

void AutoUploader::lookUpReport()
{
    const UploadContext &context = attempt->session->record.context();
    // Lists the uploads of this exam, course and school; lookUpAnswered searches the list for the
    // sheet's object key.
    pendingReply = network.get(
        getCommonRequestHeader(serviceUrl(examHostKey, uploadListPath,
                                          {{QStringLiteral("examId"), context.examId},
                                           {QStringLiteral("courseId"), context.courseId},
                                           {QStringLiteral("schoolId"), context.schoolId}})));
}

// Routes replies by URL path. Credentials replies are always handled. Report and look-up replies
// are acted on only when they are the reply the current attempt waits for; any other is just
// deleted. A reply to any other path is left to the caller, and false is returned.
bool AutoUploader::takeReply(QNetworkReply *reply)
{
    const QString path = CloudReply::path(reply);
    const QString api = AppConstants::apiPrefix;
    if (path == api + stsTokenPath) {
        credentialsAnswered(reply);
    } else if (path != api + uploadReceivePath && path != api + uploadListPath) {
        return false;
    } else if (reply == pendingReply && attempt) {
        pendingReply = nullptr;
        if (path == api + uploadReceivePath) {
            reportAnswered(reply);
        } else {
            lookUpAnswered(reply);
        }
    }
    reply->deleteLater();
    return true;
}

namespace {

// Why a reply of the exam service does not accept what was asked; empty when it does.
QString refusalOf(QNetworkReply *reply, const QString &body,
                  const std::optional<QJsonObject> &answer)
{
    if (reply->error() != QNetworkReply::NoError) {
        return body.contains(QLatin1String("token")) ? QStringLiteral(" 当前未登录用户，请先登录。")
                                                     : CloudReply::networkErrorText(reply, body);
    }
    if (!answer) {
        return QStringLiteral("考试服务的答复无法识别");
    }
    const QString code = answer->value(QLatin1String("code")).toString();
    // Acceptance needs both the code "success" and a data member. A refusal without msg names the
    // code, which is empty when the reply had none.
    if (code != QLatin1String("success") || !answer->contains(QLatin1String("data"))) {
        const QString message = answer->value(QLatin1String("msg")).toString();
        return message.isEmpty() ? QStringLiteral("考试服务拒绝（%1）").arg(code) : message;
    }
    return {};
}

}  // namespace

void AutoUploader::reportAnswered(QNetworkReply *reply)
{
    const QString body = CloudReply::body(reply);
    const QString refusal = refusalOf(reply, body, CloudReply::object(body));
    if (!refusal.isEmpty()) {
        fail(AppConstants::titleError,
             QStringLiteral("答题卡压缩包 %1 已上传，但考试服务未接收，稍后将自动重试。\n%2")
                 .arg(attempt->sheet.archiveName, refusal));
        return;
    }
    accepted();
}

void AutoUploader::lookUpAnswered(QNetworkReply *reply)
{
    const QString body = CloudReply::body(reply);
    const std::optional<QJsonObject> answer = CloudReply::object(body);
    const QString refusal = refusalOf(reply, body, answer);
    // The refusal is checked first, and refusalOf refuses whenever the body did not parse, so
    // answer is present when it is dereferenced.
    if (!refusal.isEmpty() || !answer->value(QLatin1String("data")).isArray()) {
        fail(AppConstants::titleError,
             QStringLiteral("答题卡压缩包 %1 已上传，但未能向考试服务确认，稍后将自动重试。\n%2")
                 .arg(attempt->sheet.archiveName, refusal));
        return;
    }
    const QJsonArray uploads = answer->value(QLatin1String("data")).toArray();
    for (const QJsonValue &upload : uploads) {
        if (upload.toObject().value(QLatin1String("uploadFilePath")).toString() ==
            attempt->sheet.objectKey) {
            accepted();
            return;
        }
    }
    // The service lists no upload with this object key, so the report is posted again.
    saveUpload();
}

void AutoUploader::accepted()
{
    Session &session = *attempt->session;
    SessionRecord::Sheet &sheet = attempt->sheet;
    if (!sheet.reported) {
        sheet.reported = true;
        QString error;
        // The service has the report; a lost mark only means it is looked up once more.
        if (!session.record.save(sheet, &error)) {
            qWarning() << "Upload record not written:" << error;
        }
    }
    const QString transfer = attempt->transferPath();
    const QString uploaded = session.record.upPackPairDir() + QLatin1Char('/') + sheet.archiveName;
    // The archive moves from the transfer folder to the uploaded folder. When a copy is already
    // there, the transfer copy is deleted instead. A missing transfer file, as after a stop that
    // followed the move, is skipped.
    if (QFileInfo::exists(transfer)) {
        FileUtil::instance()->makePath(session.record.upPackPairDir());
        if (QFileInfo::exists(uploaded)) {
            if (!FileUtil::instance()->deleteFile(transfer)) {
                notify(AppConstants::titleError, AppConstants::fileNotDeletedMessage + transfer);
            }
        } else if (!QFile::rename(transfer, uploaded)) {
            qWarning() << "Uploaded archive not moved:" << transfer;
        }
    }
    // Copied because release destroys the attempt, and the sheet reference with it, before the
    // signal is sent.
    const QString batchDir = session.record.batchDir();
    const UploadContext context = session.record.context();
    const QString name = sheet.archiveName;
    // Only the head of the queue is removed, and only when it is this sheet.
    if (!session.queue.isEmpty() && session.queue.first() == name) {
        session.queue.removeFirst();
    }
    // A success lets the next different failure reach the user (see notify) and allows one
    // credentials renewal for the next refusal.
    succeededSinceNotice = true;
    credentialsRenewedForSheet = false;
    release();
    emit sheetUploaded(batchDir, name, context);
    // The next sheet need not wait for a tick.
    QTimer::singleShot(0, this, &AutoUploader::uploadNext);
}

// Writes the attempt's copy of the sheet into the record. A failed write ends the attempt, and the
// sheet resumes from its last saved state next time.
bool AutoUploader::saveSheet()
{
    QString error;
    if (attempt->session->record.save(attempt->sheet, &error)) {
        return true;
    }
    fail(AppConstants::titleError,
         QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。\n%2")
             .arg(attempt->sheet.archiveName, error));
    return false;
}

// ---------------------------------------------------------------------------------------------
// Failures

void AutoUploader::notify(const QString &title, const QString &text)
{
    // Always logs. The signal goes out for the very first notice, and after that only once a sheet
    // has gone through and the text differs. For example: A is shown; B before any success is only
    // logged; after a success, A again is only logged, while B is shown.
    qWarning() << "Automatic upload:" << text;
    const bool first = lastNotice.isNull();
    if (first || (succeededSinceNotice && text != lastNotice)) {
        lastNotice = text;
        succeededSinceNotice = false;
        emit failed(title, text);
    }
}

void AutoUploader::fail(const QString &title, const QString &text)
{
    // Releases first so the uploader is free before the user is told; the sheet stays at the head
    // of its queue and is taken again on a later tick.
    release();
    notify(title, text);
}

void AutoUploader::release()
{
    // Clears the attempt and the awaited reply, so takeReply ignores a reply still in flight.
    uploadBusy = false;
    attempt.reset();
    pendingReply = nullptr;
}
