#pragma once

#include <QMutex>
#include <QString>

#include <cstdint>
#include <functional>

namespace AlibabaCloud {
namespace OSS {
class OssClient;
}
}  // namespace AlibabaCloud

// One archive streamed from disk into the object storage with temporary credentials. Each call
// runs on the calling thread until the storage has answered, holding a StorageLease meanwhile;
// meant for a worker thread. Time limits and retries are the client's settings, and another
// thread may cut a call short through its Cancellation.
class ObjectUpload
{
public:
    struct Credentials
    {
        QString accessKeyId;
        QString accessKeySecret;
        QString securityToken;
    };

    // What came of a transfer. Only the storage's answer of success (2xx) stores the object;
    // everything else is a failure, a refusal whose message is empty included.
    class Outcome
    {
    public:
        static Outcome success();
        static Outcome failure(const QString &error, bool credentialsRejected = false);

        bool stored() const { return storedByService; }

        // What went wrong, in the user's words (the storage's own are in the log). Empty only
        // when the object was stored.
        QString error;
        // The storage refused the credentials (expired or unknown): fresh ones may succeed.
        bool credentialsRejected = false;

    private:
        bool storedByService = false;
    };

    // Bytes sent so far and in all, reported on the uploading thread.
    using Progress = std::function<void(int64_t transferred, int64_t total)>;

    // Ends the calls it is given, from any thread: a call under way returns at once, without
    // waiting for its transfer, its retries or its time limits, and a later one does not start.
    class Cancellation
    {
    public:
        void cancel();
        bool isCancelled() const;

    private:
        friend class ObjectUpload;
        // False when the calls are cancelled already.
        bool attach(AlibabaCloud::OSS::OssClient *client);
        void detach();

        mutable QMutex mutex;
        bool cancelled = false;
        AlibabaCloud::OSS::OssClient *client = nullptr;  // of the call under way
    };

    static Outcome put(const Credentials &credentials, const QString &localPath,
                       const QString &objectKey, const Progress &progress = {},
                       Cancellation *cancellation = nullptr);

    // Whether the object is stored; false also when the storage could not be asked.
    static bool exists(const Credentials &credentials, const QString &objectKey,
                       Cancellation *cancellation = nullptr);

    // Whether the object stored as `objectKey` holds the archive `localPath`: its very bytes (the
    // same length and CRC-64 as the storage reports), or else the same entries in the same order,
    // each with the same name, CRC-32 and size, whatever their file times, compression or extra
    // fields; the object's ZIP directory is read by ranges from its end. A missing object, one
    // that is no readable ZIP archive, and an unreadable or damaged file differ; Unknown when the
    // storage gave no answer on the object (unreachable, refused, failing, cancelled).
    enum class Sameness { Same, Differs, Unknown };
    static Sameness compare(const Credentials &credentials, const QString &localPath,
                            const QString &objectKey, Cancellation *cancellation = nullptr);
};
