#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace cloudsim {

// The objects of one bucket on disk: "<data>/objects/<bucket>/<key>", each "/"-separated
// segment of the key a folder or file name, except that an empty segment (as in "a//b" or
// "a/") is written "%" and a segment that starts with "%" gets a second one in front. An
// upload is written to "<data>/incoming" first and renamed into place only once it has arrived
// whole, so a reader never sees part of an object. Keys are the decoded UTF-8 keys, as the
// service takes them: 1 to 1023 bytes, not starting with "/" or "\"; a segment "." or ".."
// is refused as well, since it would name another place on disk.
class ObjectStore
{
public:
    ObjectStore(const QString &dataDir, const QString &bucket);

    bool init(QString *error);
    QString bucket() const { return bucket_; }

    static bool isValidKey(const QString &key);
    bool exists(const QString &key) const;
    qint64 size(const QString &key) const;
    QByteArray content(const QString &key) const;
    // `length` bytes of the object from `offset`, fewer at its end; empty when it cannot be read.
    QByteArray part(const QString &key, qint64 offset, qint64 length) const;
    QByteArray md5(const QString &key) const;
    // The CRC-64 the storage reports for the object ("x-oss-hash-crc64ecma").
    quint64 crc64(const QString &key) const;
    QDateTime lastModified(const QString &key) const;
    QStringList keys() const;
    // Entries of the ZIP archive stored under the key, -1 when it is not a readable archive.
    int zipEntryCount(const QString &key) const;

    std::unique_ptr<QTemporaryFile> createIncoming() const;
    bool commit(QTemporaryFile &incoming, const QString &key, QString *error);
    bool put(const QString &key, const QByteArray &content, QString *error);
    QString filePath(const QString &key) const;

private:
    QString bucketDir_;
    QString incomingDir_;
    QString bucket_;
};

}  // namespace cloudsim
