/*
 * Carries out the updater's steps on the client's directory. waitForClient polls until neither a
 * process of the client's name nor its segment is found. installPatch then takes the first zip
 * file and stages it through PatchArchive in a temporary folder inside the directory. findObstacle
 * runs next, so that nothing is moved while something is in the way. moveIntoPlace renames each
 * file in, after moving any file it replaces into a backup folder, and records every step in
 * Moves; when a step fails, rollBack undoes the recorded steps in reverse. The archive is removed
 * whatever the result.
 */
#include "patchinstaller.h"

#include "patcharchive.h"
#include "processtable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QThread>

QString PatchInstaller::targetDirectory()
{
    // The executable's folder, such as ".../Scan client/update"; one level up gives ".../Scan
    // client".
    QDir directory(QCoreApplication::applicationDirPath());
    directory.cdUp();
    return directory.path();
}

namespace {

bool segmentHeld(const QString &key)
{
    QSharedMemory segment(key);
    // Fails when no segment exists under the key, which is read as the client having ended.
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
    // The segment is looked at only when no process of the client's name was found.
    while (ProcessTable::isProcessRunning(processName) || segmentHeld(segmentKey)) {
        QThread::msleep(static_cast<unsigned long>(intervalMs));
    }
}

QString PatchInstaller::firstArchive(const QString &directory)
{
    const QStringList files = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
    for (const QString &name : files) {
        // "Patches.zip" ends in "zip" and is taken; "a.ZIP" and "a.zip.part" are not; a file named
        // just "zip" also matches.
        if (name.split(QLatin1Char('.'), Qt::KeepEmptyParts).last() == QLatin1String("zip")) {
            return name;
        }
    }
    return QString();
}

PatchInstaller::Outcome PatchInstaller::installPatch(const QString &directory)
{
    const QString archive = firstArchive(directory);
    if (archive.isEmpty()) {
        return Outcome::NothingToInstall;
    }
    const QString path = directory + QLatin1Char('/') + archive;
    const QString failure = install(path, directory);
    // An archive left behind would be taken again next time, before any later patch.
    if (!QFile::remove(path)) {
        qWarning().noquote() << "Patch" << archive << "could not be removed";
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << "Patch" << archive << "not installed:" << failure;
        return Outcome::Refused;
    }
    return Outcome::Installed;
}

QString PatchInstaller::install(const QString &archive, const QString &directory)
{
    // Staged beside the installation, so that moving into place is a rename on one volume.
    QTemporaryDir work(directory + QStringLiteral("/.patch-XXXXXX"));
    if (!work.isValid()) {
        return QStringLiteral("no staging folder: ") + work.errorString();
    }
    // Both folders lie inside work, so the staged leftovers and the backups are deleted with it
    // when install returns.
    const QString staged = work.filePath(QStringLiteral("staged"));
    const QString backup = work.filePath(QStringLiteral("replaced"));
    PatchArchive patch(archive);
    // A refused archive has touched only the staging folder, so the installation is unchanged.
    if (!patch.unpackTo(staged)) {
        return patch.errorString();
    }
    const QString obstacle = findObstacle(patch, directory);
    if (!obstacle.isEmpty()) {
        return obstacle;
    }

    Moves moves;
    const QString failure = moveIntoPlace(patch, staged, directory, backup, moves);
    // Success returns empty; a failure that was fully rolled back returns its reason and lets work
    // be deleted.
    if (failure.isEmpty() || rollBack(moves)) {
        return failure;
    }
    // A replaced file that did not go back exists nowhere else.
    work.setAutoRemove(false);
    return QStringLiteral("%1; not everything could be put back, the replaced files are kept in %2")
        .arg(failure, backup);
}

QString PatchInstaller::findObstacle(const PatchArchive &patch, const QString &directory)
{
    for (const QString &folder : patch.folders()) {
        const QFileInfo existing(directory + QLatin1Char('/') + folder);
        // Through a link, the patch's files would land outside the installation.
        if (existing.isSymbolicLink() || existing.isJunction() ||
            (existing.exists() && !existing.isDir())) {
            return QStringLiteral("%1 stands where the patch puts a folder").arg(folder);
        }
    }
    for (const QString &file : patch.files()) {
        const QFileInfo existing(directory + QLatin1Char('/') + file);
        // A link at a file's place is not an obstacle: the rename moves the link itself into the
        // backup.
        if (!existing.isSymbolicLink() && existing.isDir()) {
            return QStringLiteral("a folder stands where the patch puts %1").arg(file);
        }
    }
    return QString();
}

QString PatchInstaller::moveIntoPlace(const PatchArchive &patch, const QString &staged,
                                      const QString &directory, const QString &backup, Moves &moves)
{
    for (const QString &folder : patch.folders()) {
        const QString target = directory + QLatin1Char('/') + folder;
        // Folders that already exist are not recorded, so a rollback never removes them.
        if (QFileInfo(target).isDir()) {
            continue;
        }
        if (!QDir().mkdir(target)) {
            return QStringLiteral("folder %1 cannot be created").arg(folder);
        }
        moves.createdFolders << target;
    }
    for (const QString &file : patch.files()) {
        const QString target = directory + QLatin1Char('/') + file;
        const QFileInfo existing(target);
        Moves::File move{target, QString()};
        // isSymLink also covers a link whose target is gone, for which exists() is false.
        if (existing.exists() || existing.isSymLink()) {
            move.original = backup + QLatin1Char('/') + file;
            if (!QDir().mkpath(QFileInfo(move.original).path()) ||
                !QFile::rename(target, move.original)) {
                return QStringLiteral("%1 cannot be replaced").arg(file);
            }
        }
        // Recorded before the patch's file moves in: the original must come back either way.
        moves.files << move;
        if (!QFile::rename(staged + QLatin1Char('/') + file, target)) {
            return QStringLiteral("%1 cannot be moved into place").arg(file);
        }
    }
    return QString();
}

bool PatchInstaller::rollBack(const Moves &moves)
{
    bool restored = true;
    // Newest first. Each entry's patch file is removed before its original is renamed back; the
    // entry whose move failed has no file at its target, so only its original returns.
    for (auto move = moves.files.crbegin(); move != moves.files.crend(); ++move) {
        if (QFileInfo::exists(move->target) && !QFile::remove(move->target)) {
            restored = false;
        } else if (!move->original.isEmpty() && !QFile::rename(move->original, move->target)) {
            restored = false;
        }
    }
    for (auto folder = moves.createdFolders.crbegin(); folder != moves.createdFolders.crend();
         ++folder) {
        // rmdir removes only empty folders, children before parents; it sits left of && so it runs
        // even after an earlier failure.
        restored = QDir().rmdir(*folder) && restored;
    }
    return restored;
}

void PatchInstaller::startClient(const QString &program)
{
    // The result of startDetached is not checked, so a client that cannot start leaves no trace in
    // the log.
    QProcess::startDetached(program, QStringList());
}
