/*
 * Implements one bucket on disk. Each key maps to a path by escaping its segments, reads go
 * straight to the object's file, and writes go to a temporary file in the incoming folder that
 * commit renames into the bucket. Reads by key check the key first. When the key is refused or the
 * file cannot be read, they answer an empty value, -1, an invalid date, or for crc64 the checksum
 * of no bytes. init must run first so that both folders exist and stale partial uploads are gone.
 */
#include "objectstore.h"

#include "crc64ecma.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace cloudsim {

namespace {

// A ZIP end record is 22 bytes before its comment, and the comment holds at most 65535 bytes. So
// the record begins within the last 65557 bytes of an archive.
constexpr quint32 endOfCentralDirectory = 0x06054b50;
constexpr int endRecordSize = 22;
constexpr int maxCommentSize = 0xffff;
constexpr QChar escape = QLatin1Char('%');

// Examples: "" becomes "%", "%x" becomes "%%x", and "abc" stays as it is. No name on disk is
// empty, and a name starts with "%" only when escaped, so segmentOf can undo the mapping by
// dropping one "%".
QString diskName(const QString &segment)
{
    return segment.isEmpty() || segment.startsWith(escape) ? escape + segment : segment;
}

QString segmentOf(const QString &diskName)
{
    return diskName.startsWith(escape) ? diskName.mid(1) : diskName;
}

}  // namespace

ObjectStore::ObjectStore(const QString &dataDir, const QString &bucket)
    : bucketDir_(QDir(dataDir).filePath(QStringLiteral("objects/") + bucket)),
      incomingDir_(QDir(dataDir).filePath(QStringLiteral("incoming"))),
      bucket_(bucket)
{}

bool ObjectStore::init(QString *error)
{
    if (!QDir().mkpath(bucketDir_) || !QDir().mkpath(incomingDir_)) {
        *error = QStringLiteral("cannot create the object folders under %1").arg(bucketDir_);
        return false;
    }
    // Leftovers of uploads that a killed server never finished.
    for (const QFileInfo &stale : QDir(incomingDir_).entryInfoList(QDir::Files)) {
        QFile::remove(stale.absoluteFilePath());
    }
    return true;
}

bool ObjectStore::isValidKey(const QString &key)
{
    // The limit counts UTF-8 bytes, not characters: 400 three-byte characters make 1200 bytes and
    // are refused.
    const int bytes = key.toUtf8().size();
    if (bytes == 0 || bytes > 1023 || key.startsWith(QLatin1Char('/')) ||
        key.startsWith(QLatin1Char('\\'))) {
        return false;
    }
    // Empty segments pass here, as in "a//b", because filePath escapes them. Only whole "." and
    // ".." segments are refused; a segment such as "..x" is kept.
    const QStringList segments = key.split(QLatin1Char('/'));
    return std::none_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
        return segment == QLatin1String(".") || segment == QLatin1String("..");
    });
}

bool ObjectStore::exists(const QString &key) const
{
    return isValidKey(key) && QFileInfo(filePath(key)).isFile();
}

qint64 ObjectStore::size(const QString &key) const
{
    return exists(key) ? QFileInfo(filePath(key)).size() : -1;
}

QByteArray ObjectStore::content(const QString &key) const
{
    QFile file(filePath(key));
    if (!isValidKey(key) || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QByteArray ObjectStore::part(const QString &key, qint64 offset, qint64 length) const
{
    QFile file(filePath(key));
    if (!isValidKey(key) || !file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return {};
    }
    return file.read(length);
}

QByteArray ObjectStore::md5(const QString &key) const
{
    QFile file(filePath(key));
    if (!isValidKey(key) || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result();
}

quint64 ObjectStore::crc64(const QString &key) const
{
    QFile file(filePath(key));
    Crc64Ecma crc;
    // An invalid key or an unreadable file leaves crc untouched, so the result is the checksum of
    // no bytes, not an error value.
    if (isValidKey(key) && file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray chunk = file.read(1 << 16);
            crc.addData(chunk.constData(), chunk.size());
        }
    }
    return crc.result();
}

QDateTime ObjectStore::lastModified(const QString &key) const
{
    return exists(key) ? QFileInfo(filePath(key)).lastModified().toUTC() : QDateTime();
}

QStringList ObjectStore::keys() const
{
    QStringList found;
    // Hidden files are included so that segments starting with "." are listed too. Partial uploads
    // never show here, because they wait in the separate incoming folder.
    QDirIterator files(bucketDir_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        // Each relative path is split and unescaped, so "a/%/b" on disk lists as the key "a//b".
        QStringList segments = QDir(bucketDir_).relativeFilePath(files.next()).split('/');
        std::transform(segments.begin(), segments.end(), segments.begin(), segmentOf);
        found.append(segments.join(QLatin1Char('/')));
    }
    found.sort();
    return found;
}

int ObjectStore::zipEntryCount(const QString &key) const
{
    QFile file(filePath(key));
    if (!isValidKey(key) || !file.open(QIODevice::ReadOnly) || file.size() < endRecordSize) {
        return -1;
    }
    const qint64 tailSize = qMin<qint64>(file.size(), endRecordSize + maxCommentSize);
    // Only the tail where the end record can lie is read, for example the last 65557 bytes of a 1
    // MB file.
    file.seek(file.size() - tailSize);
    const QByteArray tail = file.read(tailSize);
    // The scan runs backwards from the last place a whole record fits, so the signature nearest
    // the end wins. The entry count sits 10 bytes into the record as a little-endian 16-bit
    // number.
    for (int at = tail.size() - endRecordSize; at >= 0; --at) {
        const auto *record = reinterpret_cast<const uchar *>(tail.constData() + at);
        if (qFromLittleEndian<quint32>(record) == endOfCentralDirectory) {
            return qFromLittleEndian<quint16>(record + 10);
        }
    }
    return -1;
}

std::unique_ptr<QTemporaryFile> ObjectStore::createIncoming() const
{
    auto incoming = std::make_unique<QTemporaryFile>(
        QDir(incomingDir_).filePath(QStringLiteral("XXXXXX.part")));
    if (!incoming->open()) {
        return nullptr;
    }
    return incoming;
}

bool ObjectStore::commit(QTemporaryFile &incoming, const QString &key, QString *error)
{
    if (!isValidKey(key)) {
        *error = QStringLiteral("invalid object key");
        return false;
    }
    const QString target = filePath(key);
    if (!incoming.flush() || !QDir().mkpath(QFileInfo(target).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(key);
        return false;
    }
    // rename(2) replaces an existing object in one step, which QFile::rename does not.
    if (std::rename(QFile::encodeName(incoming.fileName()).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        *error = QStringLiteral("cannot store %1").arg(key);
        return false;
    }
    // The file now lives under the object's path, and turning off auto-remove keeps the destructor
    // from deleting it under its old name. On every failure above, auto-remove stays on, and the
    // partial upload is deleted along with the QTemporaryFile.
    incoming.setAutoRemove(false);
    return true;
}

bool ObjectStore::put(const QString &key, const QByteArray &content, QString *error)
{
    // A short write fails before commit, so any existing object under the key stays as it was.
    auto incoming = createIncoming();
    if (!incoming || incoming->write(content) != content.size()) {
        *error = QStringLiteral("cannot write %1").arg(key);
        return false;
    }
    return commit(*incoming, key, error);
}

// The key is not checked here. Example: "a//%b" maps to "<bucket>/a/%/%%b".
QString ObjectStore::filePath(const QString &key) const
{
    QStringList segments = key.split(QLatin1Char('/'));
    std::transform(segments.begin(), segments.end(), segments.begin(), diskName);
    return bucketDir_ + QLatin1Char('/') + segments.join(QLatin1Char('/'));
}

}  // namespace cloudsim
