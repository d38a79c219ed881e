#pragma once

#include <QString>
#include <QStringList>

// The executable file names (no path) of the running processes.
class ProcessTable
{
public:
    static QStringList executableNames();
    static bool isProcessRunning(const QString &executableName);
};
