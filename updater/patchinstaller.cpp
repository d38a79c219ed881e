#include "patchinstaller.h"

#include "processtable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QThread>

#include <QtGui/private/qzipreader_p.h>

QString PatchInstaller::targetDirectory()
{
    QDir directory(QCoreApplication::applicationDirPath());
    directory.cdUp();
    return directory.path();
}

namespace {

bool segmentHeld(const QString &key)
{
    QSharedMemory segment(key);
    if (!segment.attach()) {
        return false;
    }
    // Letting go at once keeps the next look honest; the last one to let go of a segment that
    // its crashed client left behind removes it, so such a segment delays the update by one
    // pass only.
    segment.detach();
    return true;
}

}  // namespace

void PatchInstaller::waitForClient(const QString &processName, const QString &segmentKey,
                                   int intervalMs)
{
    while (ProcessTable::isRunning(processName) || segmentHeld(segmentKey)) {
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
}

QString PatchInstaller::firstArchive(const QString &directory)
{
    const QStringList files = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : files) {
        if (name.split(QLatin1Char('.'), Qt::KeepEmptyParts).last() == QLatin1String("zip")) {
            return name;
        }
    }
    return QString();
}

bool PatchInstaller::installPatch(const QString &directory)
{
    const QString archive = firstArchive(directory);
    if (archive.isEmpty()) {
        return false;
    }
    const QString path = directory + QLatin1Char('/') + archive;
    {
        QZipReader reader(path, QIODevice::ReadOnly);
        reader.extractAll(directory);
        reader.close();
    }
    QFile::remove(path);
    return true;
}

void PatchInstaller::startClient(const QString &program)
{
    QProcess::startDetached(program, QStringList());
}
