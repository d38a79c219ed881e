#pragma once

#include <QString>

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

    // Unpacks the first archive of `directory` over it and removes the archive. False when
    // there was nothing to unpack.
    static bool installPatch(const QString &directory);

    // Starts `program` detached, without arguments.
    static void startClient(const QString &program);
};
