#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Writes ZIP archives so that nobody ever finds one half-written: the archive is built under a
// working name in another folder, flushed to the disk, and moved to its final name only once it
// is complete. Reads them back to tell a whole archive from a damaged one. Safe on any thread.
class ArchivePacker
{
public:
    // Packs `files`, each under its own name and in the given order, into `target`; the
    // working copy lives in `workDir` meanwhile. False, leaving no trace, when anything fails.
    static bool pack(const QString &target, const QStringList &files, const QString &workDir);

    // The two halves of pack, for a caller that decides between them whether the archive is
    // still wanted. build writes `files` into `working` and flushes it to the disk; false,
    // leaving nothing, when that fails. place moves a built archive to `target`, replacing
    // what lies there; false, the working copy removed, when that fails.
    static bool build(const QString &working, const QStringList &files);
    static bool place(const QString &working, const QString &target);

    // The names of the entries of `archive`, each read through to its end so that its checksum
    // is proven; nothing when the archive cannot be opened or any entry does not read whole.
    static std::optional<QStringList> readEntries(const QString &archive);

    // The page images of a batch folder: its own "*.jpg" files in any letter case, by name.
    static QStringList batchImages(const QString &batchDir);

    // The working name of an archive under construction.
    static QString workingPath(const QString &target, const QString &workDir);
};
