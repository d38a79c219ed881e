#pragma once

#include <QString>
#include <QStringList>

// A downloaded patch archive, checked whole while it is unpacked into a staging folder, so that
// nothing of an unsound archive reaches the installation.
class PatchArchive
{
public:
    explicit PatchArchive(const QString &path);

    // Unpacks every file of the archive below `folder`, which should be empty. False, with
    // errorString(), once the archive shows itself unsound: it cannot be read or holds nothing;
    // an entry is not a plain file or folder (a link, say); a path is absolute, leads out of
    // the archive's tree or comes twice; a file's data is cut short or does not match its
    // checksum. Whatever was unpacked by then stays in `folder`.
    bool unpackTo(const QString &folder);

    // What the archive installs, as paths relative to the folder it is unpacked to: its files
    // in archive order, and every folder they need or it lists, parents first.
    const QStringList &files() const { return unpackedFiles; }
    const QStringList &folders() const { return neededFolders; }

    QString errorString() const { return error; }

private:
    bool fail(const QString &reason);
    // Adds `folder` and its parents to the folders; false when one of them is a file.
    bool addFolder(const QString &folder);

    QString path;
    QStringList unpackedFiles;
    QStringList neededFolders;
    QString error;
};
