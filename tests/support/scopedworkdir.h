#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory made the working directory for the lifetime of the object.
class ScopedWorkDir
{
public:
    ScopedWorkDir();
    ~ScopedWorkDir();

    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};
