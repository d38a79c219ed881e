#include "foldersweeper.h"

#include "fileutil.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

FolderSweeper::FolderSweeper()
{
    // One removal at a time: two of them would only contend for the same disk.
    worker.setMaxThreadCount(1);
}

FolderSweeper::~FolderSweeper()
{
    stopping = true;
}

void FolderSweeper::empty(const QString &folder)
{
    const QFileInfo info(folder);
    // Sweeps within one millisecond would pick one name, and the later could not move its folder
    // aside while the earlier one's leftovers hold it.
    const QString stamp =
        QStringLiteral("%1.emptied-%2").arg(folder).arg(QDateTime::currentMSecsSinceEpoch());
    QString aside = stamp;
    for (int taken = 1; QFileInfo::exists(aside); ++taken) {
        aside = QStringLiteral("%1-%2").arg(stamp).arg(taken);
    }
    if (!info.isDir() || !QDir().rename(folder, aside) || !QDir().mkpath(folder)) {
        FileUtil::instance()->deleteDirectory(folder);
        return;
    }
    const QString parent = info.absolutePath();
    const QString pattern = info.fileName() + QStringLiteral(".emptied-*");
    QtConcurrent::run(&worker, [this, parent, pattern] {
        const QStringList leftovers =
            QDir(parent).entryList({pattern}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : leftovers) {
            if (!removeTree(parent + QLatin1Char('/') + name)) {
                return;
            }
        }
    });
}

bool FolderSweeper::removeTree(const QString &path) const
{
    QDirIterator entries(path,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        if (stopping) {
            return false;
        }
        const QFileInfo entry(entries.next());
        if (entry.isDir() && !entry.isSymLink()) {
            if (!removeTree(entry.filePath())) {
                return false;
            }
        } else {
            QFile::remove(entry.filePath());
        }
    }
    QDir().rmdir(path);
    return true;
}
