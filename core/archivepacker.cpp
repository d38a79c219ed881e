#include "archivepacker.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ArchivePacker::workingPath(const QString &target, const QString &workDir)
{
    return QStringLiteral("%1/%2.part").arg(workDir, QFileInfo(target).fileName());
}

bool ArchivePacker::pack(const QString &target, const QStringList &files, const QString &workDir)
{
    const QString working = workingPath(target, workDir);
    QFile::remove(working);
    if (!JlCompress::compressFiles(working, files)) {
        QFile::remove(working);
        return false;
    }
    // Renaming refuses to replace: an archive of the same batch written earlier goes first.
    if (QFile::exists(target) && !QFile::remove(target)) {
        QFile::remove(working);
        return false;
    }
    if (!QFile::rename(working, target)) {
        QFile::remove(working);
        return false;
    }
    return true;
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
