/*
 * Works with the object storage through the OSS client: put uploads a local file as an object,
 * exists asks whether a key is stored, and compare tells whether a local file matches a stored
 * object. Each call builds its own client from the given credentials and holds a StorageLease
 * while that client lives. When a Cancellation is handed in, the client is attached to it so that
 * another thread can stop its requests. Storage errors become a CloudReply failure kind and the
 * user's reason text, while the storage's own details go to the log.
 */
#include "objectupload.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "serviceaddresses.h"
#include "servicedurations.h"
#include "storagelease.h"
#include "zipdirectory.h"

#include "clientconfiguration.h"
#include "crc64.h"
#include "defaultretrystrategy.h"
#include "getobjectrequest.h"
#include "ossclient.h"
#include "putobjectrequest.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#ifdef Q_OS_WIN
#include <filesystem>
#endif

using namespace AlibabaCloud::OSS;

namespace {

// Timeouts and retries come from ServiceDurations. The retry strategy is given 3 and the retry
// wait in milliseconds.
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
    // These codes say the key pair or its token is unknown or expired. put reports them apart from
    // other failures, through credentialsRejected.
    const std::string &code = error.Code();
    return code == "InvalidAccessKeyId" || code == "InvalidSecurityToken" ||
           code == "SecurityTokenExpired";
}

CloudReply::Failure failureOf(const OssError &error)
{
    using Failure = CloudReply::Failure;
    const std::string &code = error.Code();
    // The clock skew is checked before the status, so the status checks below can never file it
    // under Refused or ServerFailed.
    if (code == OssError::RequestTimeTooSkewed) {
        return Failure::ClockSkewed;
    }
    // Any status from 500 up is the server's fault, and any from 400 up is a refusal. Errors with
    // a lower status arise on the client's side and are told apart by their code.
    if (error.HttpStatus() >= 500) {
        return Failure::ServerFailed;
    }
    if (error.HttpStatus() >= 400) {
        return Failure::Refused;
    }
    if (code == OssError::NetworkError) {
        switch (error.NetworkFailureKind()) {
            case OssError::NetworkFailure::Connect:
                return Failure::CannotConnect;
            case OssError::NetworkFailure::Timeout:
                return Failure::TimedOut;
            case OssError::NetworkFailure::PartialTransfer:
            case OssError::NetworkFailure::Send:
            case OssError::NetworkFailure::Receive:
                return Failure::ConnectionLost;
            case OssError::NetworkFailure::HostNotFound:
                return Failure::HostNotFound;
            case OssError::NetworkFailure::Certificate:
                return Failure::CertificateUntrusted;
            case OssError::NetworkFailure::None:
            case OssError::NetworkFailure::Other:
                break;
        }
        return Failure::Other;
    }
    if (code == OssError::CrcCheckError) {
        return Failure::Corrupted;
    }
    if (code == OssError::StreamReadError || code == OssError::InvalidStream) {
        return Failure::FileUnreadable;
    }
    if (code == OssError::RequestCancelled) {
        return Failure::Cancelled;
    }
    if (code == OssError::SdkNotInitialized || code == OssError::InvalidArgument) {
        return Failure::Misconfigured;
    }
    return Failure::Other;
}

// The user reads the client's words; the storage's code, message and request id, which a
// school's administrator can look up, go to the log.
QString describe(const OssError &error)
{
    qWarning().noquote() << QStringLiteral("Object storage failed: HTTP %1 %2: %3 (request %4)")
                                .arg(error.HttpStatus())
                                .arg(QString::fromStdString(error.Code()),
                                     CloudReply::redacted(QString::fromStdString(error.Message())),
                                     QString::fromStdString(error.RequestId()));
    return CloudReply::reasonText(failureOf(error), static_cast<int>(error.HttpStatus()));
}

// Only the storage's answer that the object is missing says anything of it.
ObjectUpload::Sameness unanswered(const OssError &error)
{
    return error.HttpStatus() == 404 ? ObjectUpload::Sameness::Differs
                                     : ObjectUpload::Sameness::Unknown;
}

std::optional<std::uint64_t> crc64Of(QFile &file)
{
    std::uint64_t crc = 0;
    // The file may have been read already, so the sum starts from its first byte.
    if (!file.seek(0)) {
        return std::nullopt;
    }
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 16);
        // An empty read before the end is a read error, not the end of the file. A 200 KiB file is
        // read in chunks of 64, 64, 64 and 8 KiB.
        if (chunk.isEmpty()) {
            return std::nullopt;
        }
        crc = Crc64::update(crc, chunk.constData(), static_cast<std::size_t>(chunk.size()));
    }
    return crc;
}

ObjectUpload::Sameness compareWith(const OssClient &client, QFile &file, const std::string &key)
{
    using Sameness = ObjectUpload::Sameness;
    const ObjectMetaDataOutcome head = client.HeadObject(AppConstants::ossBucket, key);
    // Without the stored object's metadata nothing can be compared; unanswered gives Differs only
    // for a 404.
    if (!head.isSuccess()) {
        return unanswered(head.error());
    }
    const ObjectMetaData &meta = head.result();
    // A stored CRC-64 of 0 counts as none. The cheap check runs only when there is a CRC and the
    // lengths are equal. A matching sum means Same; a mismatch still goes on to compare the
    // entries.
    if (meta.CRC64() != 0 && meta.ContentLength() == file.size()) {
        const std::optional<std::uint64_t> crc = crc64Of(file);
        if (!crc) {
            return Sameness::Differs;
        }
        if (*crc == meta.CRC64()) {
            return Sameness::Same;
        }
    }
    // The same sheet packed again from its pages differs in the entries' file times, which a
    // copy of the pages does not keep: the entries are compared, read from the ZIP directories.
    const std::optional<ZipDirectory::Entries> local = ZipDirectory::ofFile(file.fileName());
    if (!local) {
        return Sameness::Differs;
    }
    std::optional<Sameness> failed;
    const int64_t size = meta.ContentLength();
    const std::optional<ZipDirectory::Entries> stored =
        ZipDirectory::read(size, [&](qint64 offset, qint64 length) -> std::optional<QByteArray> {
            GetObjectRequest request(AppConstants::ossBucket, key);
            // The range's end is inclusive: 22 bytes from offset 1000 are bytes 1000 to 1021.
            request.setRange(offset, offset + length - 1);
            const GetObjectOutcome outcome = client.GetObject(request);
            if (!outcome.isSuccess()) {
                // The failure is kept so that compareWith reports it, rather than a difference
                // read from a directory it could not fetch.
                failed = unanswered(outcome.error());
                return std::nullopt;
            }
            const std::string content(std::istreambuf_iterator<char>(*outcome.result().Content()),
                                      {});
            // A storage that serves no ranges answers the whole object.
            if (static_cast<qint64>(content.size()) == size && length != size) {
                return QByteArray::fromStdString(
                    content.substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
            }
            if (static_cast<qint64>(content.size()) != length) {
                // Replaced since its length was told.
                failed = Sameness::Unknown;
                return std::nullopt;
            }
            return QByteArray::fromStdString(content);
        });
    // A failed storage read outranks the comparison. Otherwise the object is the same only when
    // its directory was read and equals the local one.
    if (failed) {
        return *failed;
    }
    return stored && *stored == *local ? Sameness::Same : Sameness::Differs;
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
    // One mutex guards both the flag and the client pointer, so a cancel cannot fall between
    // attach's check and its store.
    QMutexLocker lock(&mutex);
    cancelled = true;
    // A cancel with no client attached is still kept in the flag, and the next attach refuses.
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
    // After a cancel no client is kept, and false tells the caller to give up before sending
    // anything.
    this->client = cancelled ? nullptr : client;
    return !cancelled;
}

void ObjectUpload::Cancellation::detach()
{
    QMutexLocker lock(&mutex);
    // The client is a local of the calling function, and this runs before it goes out of scope, so
    // cancel never reaches a destroyed client.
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
    // Elsewhere the path is encoded in the local 8-bit file-name encoding.
    const std::string file = QFile::encodeName(localPath).toStdString();
#endif
    // Shared, because the request keeps the stream it reads from.
    auto content = std::make_shared<std::fstream>(file, std::ios::in | std::ios::binary);
    if (!content->is_open()) {
        return Outcome::failure(QStringLiteral("无法读取文件 %1").arg(localPath));
    }
    PutObjectRequest request(AppConstants::ossBucket, objectKey.toStdString(), content);
    if (progress) {
        // Only the transferred and total byte counts are passed on to progress.
        request.setTransferProgress({[progress](size_t, int64_t transferred, int64_t total,
                                                void *) { progress(transferred, total); },
                                     nullptr});
    }
    // The lease is made before the client, so it outlives it: locals are destroyed in reverse
    // order.
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        // A cancel that came first means nothing is sent.
        return Outcome::failure(QStringLiteral("上传已取消"));
    }
    const PutObjectOutcome outcome = client.PutObject(request);
    if (cancellation) {
        cancellation->detach();
    }
    if (outcome.isSuccess()) {
        return Outcome::success();
    }
    // The storage's details reach only the log; the outcome carries the user's text and whether
    // the credentials were refused.
    return Outcome::failure(describe(outcome.error()), rejectsCredentials(outcome.error()));
}

bool ObjectUpload::exists(const Credentials &credentials, const QString &objectKey,
                          Cancellation *cancellation)
{
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        // A cancelled check reads the same as not found.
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
        // A local file that cannot be opened is reported as different, without asking the storage.
        return Sameness::Differs;
    }
    const StorageLease lease;
    OssClient client = clientFor(credentials);
    if (cancellation && !cancellation->attach(&client)) {
        // Cancelled before asking, so nothing is known.
        return Sameness::Unknown;
    }
    const Sameness sameness = compareWith(client, file, objectKey.toStdString());
    if (cancellation) {
        cancellation->detach();
    }
    return sameness;
}
