#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// One archive streamed from disk into the object storage with temporary credentials. Each call
// runs on the calling thread until the storage has answered, holding a StorageLease meanwhile;
// meant for a worker thread. Time limits and retries are the client's settings.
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

        // What went wrong, as the user is told: the storage's HTTP status and error code, with
        // its message when it gave one. Empty only when the object was stored.
        QString error;
        // The storage refused the credentials (expired or unknown): fresh ones may succeed.
        bool credentialsRejected = false;

    private:
        bool storedByService = false;
    };

    // Bytes sent so far and in all, reported on the uploading thread.
    using Progress = std::function<void(int64_t transferred, int64_t total)>;

    static Outcome put(const Credentials &credentials, const QString &localPath,
                       const QString &objectKey, const Progress &progress = {});

    // Whether the object is stored; false also when the storage could not be asked.
    static bool exists(const Credentials &credentials, const QString &objectKey);
};
