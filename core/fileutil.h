#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The file and folder operations that the client's subsystems share. Stateless; a singleton
// only so that every caller reaches the same object.
class FileUtil : public QObject
{
    Q_OBJECT

public:
    static FileUtil *instance();

    // True when the target was written; an existing target is left as it is (false).
    bool copyFile(const QString &source, const QString &target) const;
    void deleteDirectory(const QString &path) const;
    // True when the file is gone or was never there; the caller tells the user otherwise.
    bool deleteFile(const QString &path) const;
    bool fileExists(const QString &path) const;
    QString appPath() const;
    QStringList dirNames(const QString &path) const;
    QStringList fileNames(const QString &path) const;
    // `names` in the order dirNames and fileNames give: numbers within them by their value.
    QStringList sortedNumerically(const QStringList &names) const;
    QString fileName(const QString &path) const;
    QString makeFileName(int number) const;
    // `name`, which the services chose, as one component of a path: the separators and what no
    // file name may hold on Windows become "_", and so does a name of dots only or none.
    QString pathComponent(const QString &name) const;
    QList<QFileInfo> filesByCreated(const QString &dir, const QString &suffix) const;
    void makePath(const QString &path) const;
    void openPath(const QString &path) const;

private:
    using QObject::QObject;
};
