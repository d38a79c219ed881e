#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// One archive streamed from disk into the object storage with temporary credentials. Runs on
// the calling thread until the transfer has ended; meant for a worker thread.
class ObjectUpload
{
public:
    struct Credentials
    {
        QString accessKeyId;
        QString accessKeySecret;
        QString securityToken;
    };
    // Bytes sent so far and in all, reported on the uploading thread.
    using Progress = std::function<void(int64_t transferred, int64_t total)>;

    // An empty text on success, else what went wrong.
    static QString put(const Credentials &credentials, const QString &localPath,
                       const QString &objectKey, const Progress &progress = {});

    // Whether the object is stored; runs one storage request on the calling thread.
    static bool exists(const Credentials &credentials, const QString &objectKey);
};
