#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class PatchArchive;

// What the updater does once the client has handed over: wait until the client has ended,
// unpack the downloaded patch over the client's directory, and start the client again.
class PatchInstaller
{
public:
    // The client's application directory: the parent of the updater's own folder.
    static QString targetDirectory();

    // Polls every `intervalMs` until no process of the client's name runs and the client's
    // segment can no longer be attached. No time limit.
    static void waitForClient(const QString &processName, const QString &segmentKey,
                              int intervalMs = 100);

    // The first file of `directory`, in the order the file system lists it, whose last
    // "."-separated part is exactly "zip"; empty when there is none.
    static QString firstArchive(const QString &directory);

    enum class Outcome { NothingToInstall, Installed, Refused };

    // Installs the first archive of `directory` over it, whole or not at all, and removes the
    // archive either way. An archive that is not sound, or whose files cannot all be moved into
    // place, leaves the directory as it was; the reason is logged as a warning.
    static Outcome installPatch(const QString &directory);

    // Starts `program` detached, without arguments.
    static void startClient(const QString &program);

private:
    // What a patch changed in the installation, to be undone when it cannot finish.
    struct Moves
    {
        struct File
        {
            QString target;
            QString original;  // where the file it replaced waits; empty when there was none
        };
        QList<File> files;
        QStringList createdFolders;
    };

    // Empty once the archive is installed, else the reason.
    static QString install(const QString &archive, const QString &directory);
    // What stands where the patch puts a folder or a file and would be lost or written through.
    static QString findObstacle(const PatchArchive &patch, const QString &directory);
    static QString moveIntoPlace(const PatchArchive &patch, const QString &staged,
                                 const QString &directory, const QString &backup, Moves &moves);
    // False when something could not be put back.
    static bool rollBack(const Moves &moves);
};
