#include "archivepacker.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Renamed into place after a power cut, an archive whose data never reached the disk would be
// an empty file under a name that promises a whole one.
bool flushToDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

QString ArchivePacker::workingPath(const QString &target, const QString &workDir)
{
    return QStringLiteral("%1/%2.part").arg(workDir, QFileInfo(target).fileName());
}

bool ArchivePacker::pack(const QString &target, const QStringList &files, const QString &workDir)
{
    const QString working = workingPath(target, workDir);
    return build(working, files) && place(working, target);
}

bool ArchivePacker::build(const QString &working, const QStringList &files)
{
    QFile::remove(working);
    if (!JlCompress::compressFiles(working, files) || !flushToDisk(working)) {
        QFile::remove(working);
        return false;
    }
    return true;
}

bool ArchivePacker::place(const QString &working, const QString &target)
{
    // Renaming refuses to replace: an archive of the same name written earlier goes first.
    if ((QFile::exists(target) && !QFile::remove(target)) || !QFile::rename(working, target)) {
        QFile::remove(working);
        return false;
    }
    return true;
}

std::optional<QStringList> ArchivePacker::readEntries(const QString &archive)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip)) {
        return std::nullopt;
    }
    QStringList names;
    char buffer[64 * 1024];
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const QString name = entry.getActualFileName();
        qint64 read = 0;
        while ((read = entry.read(buffer, sizeof buffer)) > 0) {
        }
        // Closing an entry read to its end is where a wrong checksum shows.
        entry.close();
        if (read < 0 || entry.getZipError() != UNZ_OK) {
            return std::nullopt;
        }
        names << name;
    }
    if (zip.getZipError() != UNZ_OK) {
        return std::nullopt;
    }
    return names;
}

QStringList ArchivePacker::batchImages(const QString &batchDir)
{
    const QDir dir(batchDir);
    QStringList paths;
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (entry.isFile()) {
            paths << batchDir + QLatin1Char('/') + entry.fileName();
        }
    }
    return paths;
}
