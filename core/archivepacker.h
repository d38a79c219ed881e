#pragma once

#include <QString>
#include <QStringList>

// Writes ZIP archives so that nobody ever finds one half-written: the archive is built under a
// working name in another folder and moved to its final name only once it is complete.
class ArchivePacker
{
public:
    // Packs `files`, each under its own name and in the given order, into `target`; the
    // working copy lives in `workDir` meanwhile. False, leaving no trace, when anything fails.
    static bool pack(const QString &target, const QStringList &files, const QString &workDir);

    // The page images of a batch folder: its own "*.jpg" files in any letter case, by name.
    static QStringList batchImages(const QString &batchDir);

    // The working name of an archive under construction.
    static QString workingPath(const QString &target, const QString &workDir);
};
