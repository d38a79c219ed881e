/*
 * Unpacks a patch zip into a staging folder and refuses it at the first unsound entry. Each entry
 * goes through four checks: its kind, then its path, then whether it repeats, and finally its size
 * and CRC-32 against the archive's directory. Only then are its bytes written. As entries pass,
 * unpackedFiles and neededFolders collect the files and the folders they need, which the installer
 * then moves into place. Every refusal goes through fail, which stores the reason for errorString.
 */
#include "patcharchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVector>

#include <QtGui/private/qzipreader_p.h>

#include <zlib.h>

namespace {

// Relative, and inside the folder it is unpacked to on every system the client runs on: no
// drive, no back-slash separator, no part that climbs.
bool isSafeRelativePath(const QString &path)
{
    // "C:/x" is refused for its ':', "a\\b" for its back-slash and "/etc/x" for its leading slash.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QLatin1Char(':'))) {
        return false;
    }
    // Empty parts are kept so that "a//b" yields an empty part and is refused like "." and "..".
    const QStringList parts = path.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

quint32 checksum(const QByteArray &data)
{
    // crc32 with a null buffer returns zlib's initial value, so the result is the standard CRC-32
    // that zip entries record.
    const uLong initial = ::crc32(0L, Z_NULL, 0);
    return static_cast<quint32>(::crc32(initial, reinterpret_cast<const Bytef *>(data.constData()),
                                        static_cast<uInt>(data.size())));
}

}  // namespace

PatchArchive::PatchArchive(const QString &path) : path(path) {}

bool PatchArchive::fail(const QString &reason)
{
    error = reason;
    return false;
}

bool PatchArchive::addFolder(const QString &folder)
{
    // For "a/b/c" the prefixes are "a", "a/b" and "a/b/c", added shortest first, which keeps
    // folders() parents first and each folder once.
    const QStringList parts = folder.split(QLatin1Char('/'));
    QString prefix;
    for (const QString &part : parts) {
        prefix += prefix.isEmpty() ? part : QLatin1Char('/') + part;
        // Catches a file unpacked earlier under a name that this entry now uses as a folder, such
        // as file "a" then folder "a/b".
        if (unpackedFiles.contains(prefix)) {
            return fail(QStringLiteral("%1 is both a file and a folder").arg(prefix));
        }
        if (!neededFolders.contains(prefix)) {
            neededFolders << prefix;
        }
    }
    return true;
}

bool PatchArchive::unpackTo(const QString &folder)
{
    // Cleared so that a second call reports only its own archive.
    unpackedFiles.clear();
    neededFolders.clear();
    error.clear();

    QZipReader reader(path, QIODevice::ReadOnly);
    if (!reader.isReadable()) {
        return fail(QStringLiteral("the archive cannot be read"));
    }
    // A cut-off archive has lost its directory at the end, and with it every entry.
    const QVector<QZipReader::FileInfo> entries = reader.fileInfoList();
    if (reader.status() != QZipReader::NoError || entries.isEmpty()) {
        return fail(QStringLiteral("the archive is damaged or holds nothing"));
    }

    QSet<QString> seen;
    for (const QZipReader::FileInfo &entry : entries) {
        const QString &name = entry.filePath;
        if (entry.isSymLink || !(entry.isFile || entry.isDir)) {
            return fail(QStringLiteral("%1 is not a plain file or folder").arg(name));
        }
        if (!isSafeRelativePath(name)) {
            return fail(QStringLiteral("%1 leads out of the installation").arg(name));
        }
        if (seen.contains(name)) {
            return fail(QStringLiteral("%1 comes twice").arg(name));
        }
        seen.insert(name);
        if (entry.isDir) {
            if (!addFolder(name)) {
                return false;
            }
            continue;
        }

        const int slash = name.lastIndexOf(QLatin1Char('/'));
        // A top-level file has no slash (-1) and needs no folder; 0 cannot occur because a leading
        // slash was refused.
        if (slash > 0 && !addFolder(name.left(slash))) {
            return false;
        }
        // The opposite order of the check in addFolder: a folder listed earlier, then a file with
        // the same name.
        if (neededFolders.contains(name)) {
            return fail(QStringLiteral("%1 is both a file and a folder").arg(name));
        }
        const QByteArray data = reader.fileData(name);
        if (data.size() != entry.size || checksum(data) != entry.crc) {
            return fail(QStringLiteral("%1 is damaged").arg(name));
        }
        const QString target = folder + QLatin1Char('/') + name;
        QFile file(target);
        // NewOnly makes the open fail if the target already exists, so nothing in the staging
        // folder is overwritten.
        if (!QDir().mkpath(QFileInfo(target).path()) ||
            !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(data) != data.size() || !file.flush()) {
            return fail(QStringLiteral("%1 cannot be unpacked: %2").arg(name, file.errorString()));
        }
        // Keeps programs executable.
        if (entry.permissions != QFile::Permissions() && !file.setPermissions(entry.permissions)) {
            return fail(QStringLiteral("%1 cannot be unpacked: %2").arg(name, file.errorString()));
        }
        // Listed only once its data is written whole.
        unpackedFiles << name;
    }
    return true;
}
