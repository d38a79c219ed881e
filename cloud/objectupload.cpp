#include "objectupload.h"

#include "appconstants.h"
#include "serviceaddresses.h"
#include "servicedurations.h"
#include "storagelease.h"

#include "clientconfiguration.h"
#include "crc64.h"
#include "defaultretrystrategy.h"
#include "ossclient.h"
#include "putobjectrequest.h"

#include <QFile>
#include <QMutexLocker>

#include <fstream>
#include <memory>
#ifdef Q_OS_WIN
#include <filesystem>
#endif

using namespace AlibabaCloud::OSS;

namespace {

OssClient clientFor(const ObjectUpload::Credentials &credentials)
{
    ClientConfiguration configuration;
    configuration.connectTimeoutMs =
        static_cast<long>(ServiceDurations::storageConnectTimeout().count());
    configuration.requestTimeoutMs =
        static_cast<long>(ServiceDurations::storageStallTimeout().count());
    configuration.retryStrategy = std::make_shared<DefaultRetryStrategy>(
        3, static_cast<long>(ServiceDurations::storageRetryWait().count()));
    return OssClient(ServiceAddresses::ossEndpoint().toStdString(),
                     credentials.accessKeyId.toStdString(),
                     credentials.accessKeySecret.toStdString(),
                     credentials.securityToken.toStdString(), configuration);
}

bool rejectsCredentials(const OssError &error)
{
    const std::string &code = error.Code();
    return code == "InvalidAccessKeyId" || code == "InvalidSecurityToken" ||
           code == "SecurityTokenExpired";
}

// The storage's status and code are what a school's administrator can look up: they are shown
// whether or not a message came with them (a gateway's bare 503 has none).
QString describe(const OssError &error)
{
    QString text = QString::fromStdString(error.Code());
    if (error.HttpStatus() != 0) {
        text = QStringLiteral("HTTP %1 %2").arg(error.HttpStatus()).arg(text).trimmed();
    }
    const QString message = QString::fromStdString(error.Message());
    if (text.isEmpty()) {
        return message.isEmpty() ? QStringLiteral("对象存储未说明原因") : message;
    }
    return message.isEmpty() ? text : QStringLiteral("%1：%2").arg(text, message);
}

}  // namespace

ObjectUpload::Outcome ObjectUpload::Outcome::success()
{
    Outcome outcome;
    outcome.storedByService = true;
    return outcome;
}

ObjectUpload::Outcome ObjectUpload::Outcome::failure(const QString &error, bool credentialsRejected)
{
    Outcome outcome;
    outcome.error = error;
    outcome.credentialsRejected = credentialsRejected;
    return outcome;
}

void ObjectUpload::Cancellation::cancel()
{
    QMutexLocker lock(&mutex);
    cancelled = true;
    if (client) {
        client->DisableRequest();
    }
}

bool ObjectUpload::Cancellation::isCancelled() const
{
    QMutexLocker lock(&mutex);
    return cancelled;
}

bool ObjectUpload::Cancellation::attach(OssClient *client)
{
    QMutexLocker lock(&mutex);
    this->client = cancelled ? nullptr : client;
    return !cancelled;
}

void ObjectUpload::Cancellation::detach()
{
    QMutexLocker lock(&mutex);
    client = nullptr;
}

ObjectUpload::Outcome ObjectUpload::put(const Credentials &credentials, const QString &localPath,
                                        const QString &objectKey, const Progress &progress,
                                        Cancellation *cancellation)
{
    // Batch folders carry Chinese course names, which Windows' 8-bit code page cannot hold: there
    // the file is opened by its wide-character path.
#ifdef Q_OS_WIN
    const std::filesystem::path file(localPath.toStdWString());
#else
    const std::string file = QFile::encodeName(localPath).toStdString();
#endif
    auto content = std::make_shared<std::fstream>(file, std::ios::in | std::ios::binary);
    if (!content->is_open()) {
        return Outcome::failure(QStringLiteral("无法读取文件 %1").arg(localPath));
    }
    PutObjectRequest request(AppConstants::ossBucket, objectKey.toStdString(), content);
    if (progress) {
        request.setTransferProgress({[progress](size_t, int64_t transferred, int64_t total,
                                                void *) { progress(transferred, total); },
                                     nullptr});
    }
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        return Outcome::failure(QStringLiteral("上传已取消"));
    }
    const PutObjectOutcome outcome = client.PutObject(request);
    if (cancellation) {
        cancellation->detach();
    }
    if (outcome.isSuccess()) {
        return Outcome::success();
    }
    return Outcome::failure(describe(outcome.error()), rejectsCredentials(outcome.error()));
}

bool ObjectUpload::exists(const Credentials &credentials, const QString &objectKey,
                          Cancellation *cancellation)
{
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        return false;
    }
    const bool found = client.DoesObjectExist(AppConstants::ossBucket, objectKey.toStdString());
    if (cancellation) {
        cancellation->detach();
    }
    return found;
}

ObjectUpload::Sameness ObjectUpload::compare(const Credentials &credentials,
                                             const QString &localPath, const QString &objectKey,
                                             Cancellation *cancellation)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return Sameness::Differs;
    }
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        return Sameness::Unknown;
    }
    const ObjectMetaDataOutcome outcome =
        client.HeadObject(AppConstants::ossBucket, objectKey.toStdString());
    if (cancellation) {
        cancellation->detach();
    }
    if (!outcome.isSuccess()) {
        // Only the storage's answer that the object is missing says anything of it.
        return outcome.error().HttpStatus() == 404 ? Sameness::Differs : Sameness::Unknown;
    }
    const ObjectMetaData &meta = outcome.result();
    if (meta.CRC64() == 0 || meta.ContentLength() != file.size()) {
        return Sameness::Differs;
    }
    std::uint64_t crc = 0;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        if (chunk.isEmpty()) {
            return Sameness::Differs;
        }
        crc = Crc64::update(crc, chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
    return crc == meta.CRC64() ? Sameness::Same : Sameness::Differs;
}
