#include "sheetupload.h"

#include "cloudreply.h"
#include "fileutil.h"
#include "servicedurations.h"
#include "sheetpacker.h"
#include "uploadnames.h"
#include "uploadreport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QNetworkReply>
#include <QTimer>
#include <QtConcurrent>

namespace {

// How often a transferred object is looked for before the sheet is taken again later, and how
// long apart.
constexpr int existenceChecks = 5;
constexpr int existenceCheckIntervalMs = 200;

// Why an answer of the exam service does not accept what was asked; empty when it does.
// `refused` tells the service's own refusal code from an exchange that failed and from an
// answer that does not say what became of the request.
QString refusalOf(QNetworkReply *reply, const QString &body,
                  const std::optional<QJsonObject> &answer, bool *refused)
{
    *refused = false;
    if (reply->error() != QNetworkReply::NoError) {
        return CloudReply::loginMissing(body) ? CloudReply::loginMissingText()
                                              : CloudReply::networkErrorText(reply, body);
    }
    if (!answer) {
        return QStringLiteral("考试服务的答复无法识别");
    }
    const QString code = answer->value(QLatin1String("code")).toString();
    if (!code.isEmpty() && code != QLatin1String("success")) {
        *refused = true;
        const QString message = answer->value(QLatin1String("msg")).toString();
        return message.isEmpty() ? QStringLiteral("考试服务拒绝（%1）").arg(code) : message;
    }
    if (code.isEmpty() || !answer->contains(QLatin1String("data"))) {
        return QStringLiteral("考试服务的答复未说明是否已接收");
    }
    return {};
}

// Whether a failed exchange got an answer: the service is done with the request then, while a
// request that got none (no answer in time, the connection lost) may still be carried out.
bool wasAnswered(QNetworkReply *reply)
{
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        return true;
    }
    switch (CloudReply::failureOf(reply)) {
        // The request never reached the service.
        case CloudReply::Failure::CannotConnect:
        case CloudReply::Failure::HostNotFound:
        case CloudReply::Failure::CertificateUntrusted:
            return true;
        default:
            return false;
    }
}

}  // namespace

SheetUpload::SheetUpload(QNetworkAccessManager &network, SessionRecord &record,
                         const QString &archiveName, const ObjectUpload::Credentials &credentials,
                         bool resumed, QObject *parent)
    : QObject(parent),
      network(network),
      record(record),
      name(archiveName),
      credentials(credentials),
      login(UserLogin::current()),
      resumed(resumed),
      sheet(record.sheet(archiveName)),
      cancellation(std::make_shared<ObjectUpload::Cancellation>())
{}

SheetUpload::~SheetUpload()
{
    cancellation->cancel();
    if (reply) {
        // The reply runs out on its own and is released by whoever gets its answer; the record
        // says the report has left, so the next road looks it up first.
        reply->disconnect(this);
    }
}

void SheetUpload::start()
{
    if (sheet.reported) {
        accepted();  // the answer came before a crash or a failed move, the move did not
        return;
    }
    if (sheet.reportSent || resumed) {
        lookUp();
        return;
    }
    goOn();
}

void SheetUpload::goOn()
{
    if (sheet.objectKey.isEmpty()) {
        const UploadContext &context = record.context();
        const UploadNames names(name, context.examId, context.courseId, context.schoolId);
        sheet.remoteName = names.remoteName;
        sheet.objectKey = names.objectKey;
        if (!save(QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。"))) {
            return;
        }
    }
    if (!moveToTransfer()) {
        return;
    }
    if (!sheet.stored) {
        checkArchive();
    } else {
        report();
    }
}

QString SheetUpload::transferPath() const
{
    return record.batch().transferPackPairDir() + QLatin1Char('/') + name;
}

QString SheetUpload::archivePath() const
{
    const QString transfer = transferPath();
    return QFileInfo::exists(transfer) ? transfer
                                       : record.batch().packPairDir() + QLatin1Char('/') + name;
}

bool SheetUpload::moveToTransfer()
{
    const QString waiting = record.batch().packPairDir() + QLatin1Char('/') + name;
    const QString transfer = transferPath();
    if (QFileInfo::exists(transfer)) {
        return true;
    }
    FileUtil::instance()->makePath(record.batch().transferPackPairDir());
    if (!QFile::rename(waiting, transfer)) {
        finish(Result::Kind::Failed,
               QStringLiteral("无法移动答题卡压缩包 %1 以上传，稍后将自动重试。")
                   .arg(QDir::toNativeSeparators(waiting)));
        return false;
    }
    return true;
}

void SheetUpload::checkArchive()
{
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        const bool whole = watcher->result();
        watcher->deleteLater();
        if (whole) {
            transfer();
            return;
        }
        finish(Result::Kind::Damaged, QStringLiteral("答题卡压缩包 %1 已损坏。").arg(name));
    });
    const QString path = transferPath();
    const BatchFolder batch = record.batch();
    const int pagesPerSheet = record.pagesPerSheet();
    watcher->setFuture(QtConcurrent::run([path, batch, pagesPerSheet] {
        return SheetPacker::holdsSheet(path, batch, pagesPerSheet);
    }));
}

void SheetUpload::transfer()
{
    auto *watcher = new QFutureWatcher<ObjectUpload::Outcome>(this);
    connect(watcher, &QFutureWatcher<ObjectUpload::Outcome>::finished, this, [this, watcher] {
        const ObjectUpload::Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (outcome.stored()) {
            checkStored(1);
            return;
        }
        qWarning() << "Upload of" << name << "failed:" << outcome.error;
        if (outcome.credentialsRejected) {
            finish(Result::Kind::CredentialsRejected, outcome.error);
            return;
        }
        finish(Result::Kind::Failed,
               QStringLiteral("答题卡压缩包 %1 上传失败，稍后将自动重试。\n%2")
                   .arg(name, outcome.error));
    });
    const ObjectUpload::Credentials credentials = this->credentials;
    const QString path = transferPath();
    const QString key = sheet.objectKey;
    const std::shared_ptr<ObjectUpload::Cancellation> cancellation = this->cancellation;
    watcher->setFuture(QtConcurrent::run([credentials, path, key, cancellation] {
        return ObjectUpload::put(credentials, path, key, {}, cancellation.get());
    }));
}

void SheetUpload::checkStored(int check)
{
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, check] {
        const bool found = watcher->result();
        watcher->deleteLater();
        if (found) {
            sheet.stored = true;
            if (save(QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。"))) {
                report();
            }
            return;
        }
        qDebug() << "The Object does not exist!";
        if (check < existenceChecks) {
            QTimer::singleShot(existenceCheckIntervalMs, this,
                               [this, check] { checkStored(check + 1); });
            return;
        }
        finish(Result::Kind::Failed,
               QStringLiteral("答题卡压缩包 %1 上传后未能在云端确认，稍后将自动重试。").arg(name));
    });
    const ObjectUpload::Credentials credentials = this->credentials;
    const QString key = sheet.objectKey;
    const std::shared_ptr<ObjectUpload::Cancellation> cancellation = this->cancellation;
    watcher->setFuture(QtConcurrent::run([credentials, key, cancellation] {
        return ObjectUpload::exists(credentials, key, cancellation.get());
    }));
}

void SheetUpload::report()
{
    if (loginChanged()) {
        return;
    }
    sheet.reportSent = true;
    sheet.reportSentAt = QDateTime::currentDateTimeUtc();
    sheet.reportAnswered = false;
    if (!save(QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。"))) {
        return;
    }
    reply = UploadReport::receive(network, record.context(), sheet.remoteName, sheet.objectKey);
    connect(reply, &QNetworkReply::finished, this, &SheetUpload::reportAnswered);
}

void SheetUpload::lookUp()
{
    if (loginChanged()) {
        return;
    }
    if (listPage == 0) {
        lookedUpAt = QDateTime::currentDateTimeUtc();
        listed = QJsonArray();
    }
    listPage += 1;
    reply = UploadReport::requestList(network, record.context(), listPage);
    connect(reply, &QNetworkReply::finished, this, &SheetUpload::lookUpAnswered);
}

QNetworkReply *SheetUpload::takeReply()
{
    QNetworkReply *answered = reply;
    reply = nullptr;
    // The window's reply slot releases it.
    answered->disconnect(this);
    return answered;
}

void SheetUpload::reportAnswered()
{
    QNetworkReply *answered = takeReply();
    const QString body = CloudReply::body(answered);
    bool refused = false;
    const QString refusal = refusalOf(answered, body, CloudReply::object(body), &refused);
    if (refusal.isEmpty()) {
        accepted();
        return;
    }
    const int status = answered->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (refused || (status >= 400 && status < 500)) {
        // The service answered that it did not take it: no late record of it to wait for.
        sheet.reportSent = false;
        sheet.reportSentAt = QDateTime();
    } else {
        // Answered otherwise, the service is done with it: a look-up decides at once.
        sheet.reportAnswered = wasAnswered(answered);
    }
    QString error;
    if (!record.save(sheet, &error)) {
        qWarning() << "Upload record not written:" << error;
    }
    if (refused) {
        finish(Result::Kind::Refused, refusal);
    } else {
        finish(Result::Kind::Failed,
               QStringLiteral("答题卡压缩包 %1 已上传，但考试服务未接收，稍后将自动重试。\n%2")
                   .arg(name, refusal));
    }
}

void SheetUpload::lookUpAnswered()
{
    QNetworkReply *answered = takeReply();
    const QString body = CloudReply::body(answered);
    const std::optional<QJsonObject> answer = CloudReply::object(body);
    bool refused = false;
    const QString refusal = refusalOf(answered, body, answer, &refused);
    if (!refusal.isEmpty() || !answer->value(QLatin1String("data")).isArray()) {
        finish(Result::Kind::Failed,
               (sheet.stored
                    ? QStringLiteral(
                          "答题卡压缩包 %1 已上传，但未能向考试服务确认，稍后将自动重试。\n%2")
                    : QStringLiteral(
                          "未能向考试服务查询答题卡压缩包 %1 是否已上传，稍后将自动重试。\n%2"))
                   .arg(name, refusal));
        return;
    }
    for (const QJsonValue &upload : answer->value(QLatin1String("data")).toArray()) {
        listed.append(upload);
    }
    if (UploadReport::listGoesOn(*answer, listed.size())) {
        lookUp();
        return;
    }
    listPage = 0;
    const QJsonArray uploads = listed;
    if (!sheet.remoteName.isEmpty()) {
        if (UploadReport::listHolds(uploads, sheet.remoteName)) {
            accepted();
        } else {
            notListed();
        }
        return;
    }
    // Never named in this record, it may still have gone up from a copy of it: an upload of
    // another archive of the same name would otherwise pass for its own, and the sheet be lost.
    const QVector<UploadReport::Listed> named =
        UploadReport::uploadsNamed(uploads, record.context(), name);
    if (named.isEmpty()) {
        notListed();
    } else {
        confirm(named);
    }
}

void SheetUpload::confirm(const QVector<UploadReport::Listed> &uploads)
{
    struct Found
    {
        int index = -1;
        bool unknown = false;  // the storage could not tell of some of them
    };
    auto *watcher = new QFutureWatcher<Found>(this);
    connect(watcher, &QFutureWatcher<Found>::finished, this, [this, watcher, uploads] {
        const Found found = watcher->result();
        watcher->deleteLater();
        if (found.index >= 0) {
            const UploadReport::Listed &upload = uploads.at(found.index);
            sheet.remoteName = upload.remoteName;
            sheet.objectKey = upload.objectKey;
            sheet.stored = true;
            sheet.reportSent = true;
            accepted();
        } else if (found.unknown) {
            finish(Result::Kind::Failed,
                   QStringLiteral("未能向对象存储确认答题卡压缩包 %1 是否已上传，稍后将自动重试。")
                       .arg(name));
        } else {
            notListed();
        }
    });
    const ObjectUpload::Credentials credentials = this->credentials;
    const QString path = archivePath();
    const std::shared_ptr<ObjectUpload::Cancellation> cancellation = this->cancellation;
    watcher->setFuture(QtConcurrent::run([credentials, path, uploads, cancellation] {
        Found found;
        for (int index = 0; index < uploads.size(); ++index) {
            switch (ObjectUpload::compare(credentials, path, uploads.at(index).objectKey,
                                          cancellation.get())) {
                case ObjectUpload::Sameness::Same:
                    found.index = index;
                    return found;
                case ObjectUpload::Sameness::Unknown:
                    found.unknown = true;
                    break;
                case ObjectUpload::Sameness::Differs:
                    break;
            }
        }
        return found;
    }));
}

void SheetUpload::notListed()
{
    if (sheet.reportSent && sheet.reportSentAt.isValid() && !sheet.reportAnswered) {
        if (sheet.reportSentAt > lookedUpAt) {
            // The clock was put back: the window runs from now.
            sheet.reportSentAt = lookedUpAt;
            if (!save(QStringLiteral("无法记录答题卡压缩包 %1 的上传状态，稍后将自动重试。"))) {
                return;
            }
        }
        const qint64 window = ServiceDurations::lateReportWindow().count();
        if (sheet.reportSentAt.msecsTo(lookedUpAt) < window) {
            finish(Result::Kind::Waiting);
            return;
        }
    }
    goOn();
}

void SheetUpload::accepted()
{
    if (!sheet.reported) {
        sheet.reported = true;
        acceptedNow = true;
        QString error;
        // The service has the report; a lost mark only means it is looked up once more.
        if (!record.save(sheet, &error)) {
            qWarning() << "Upload record not written:" << error;
        }
    }
    const BatchFolder &batch = record.batch();
    bool moved = true;
    // A reported archive put back into the pack folder (a restored backup) would be taken
    // again and again: it goes where the uploaded ones lie as well.
    for (const QString &waiting : {transferPath(), batch.packPairDir() + QLatin1Char('/') + name}) {
        moved = BatchFolder::fileAsDelivered(waiting) && moved;
    }
    Result result;
    result.kind = Result::Kind::Delivered;
    result.accepted = acceptedNow;
    result.moved = moved;
    done = true;
    emit finished(result);
}

bool SheetUpload::save(const QString &failureText)
{
    QString error;
    if (record.save(sheet, &error)) {
        return true;
    }
    // The reason names the record's file and comes in the system's words: the log keeps it.
    qWarning() << "Upload record not written:" << error;
    finish(Result::Kind::Failed, failureText.arg(name));
    return false;
}

bool SheetUpload::loginChanged()
{
    // Requests go out with the login of the moment: another account's would file the sheet
    // under that account.
    if (login.isCurrent()) {
        return false;
    }
    finish(Result::Kind::LoginChanged);
    return true;
}

void SheetUpload::finish(Result::Kind kind, const QString &text)
{
    if (done) {
        return;
    }
    done = true;
    Result result;
    result.kind = kind;
    result.text = text;
    result.accepted = acceptedNow;
    emit finished(result);
}
