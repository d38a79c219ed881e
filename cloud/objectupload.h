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

    struct Outcome
    {
        QString error;  // empty when the object was stored
        // The storage refused the credentials (expired or unknown): fresh ones may succeed.
        bool credentialsRejected = false;
        bool stored() const { return error.isEmpty(); }
    };

    // Bytes sent so far and in all, reported on the uploading thread.
    using Progress = std::function<void(int64_t transferred, int64_t total)>;

    static Outcome put(const Credentials &credentials, const QString &localPath,
                       const QString &objectKey, const Progress &progress = {});

    // Whether the object is stored; false also when the storage could not be asked.
    static bool exists(const Credentials &credentials, const QString &objectKey);
};
