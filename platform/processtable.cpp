/*
 * Lists the executable file names of running processes. On Windows they come from a Toolhelp
 * snapshot. Elsewhere they come from the numeric /proc entries, where each process's exe link is
 * read and its command line is the fallback. Processes whose name cannot be found are left out.
 * isProcessRunning rebuilds the whole list on each call.
 */
#include "processtable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <tlhelp32.h>
#include <windows.h>
#endif

QStringList ProcessTable::executableNames()
{
    QStringList names;
#ifdef Q_OS_WIN
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return names;
    }
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        names << QString::fromWCharArray(entry.szExeFile);
        entry.dwSize = sizeof(entry);
    }
    CloseHandle(snapshot);
#else
    const QStringList pids =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool isPid = false;
        pid.toInt(&isPid);
        // Only numeric entries of /proc are processes.
        if (!isPid) {
            continue;
        }
        // The executable's own file name; /proc/<pid>/comm would cut it to 15 characters.
        QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        // The link of a process whose executable was removed ends in " (deleted)", ten characters
        // that are cut off here.
        if (executable.endsWith(QLatin1String(" (deleted)"))) {
            executable.chop(10);
        }
        if (executable.isEmpty()) {
            // An unreadable link, as for another user's process, falls back to the first
            // NUL-separated argument of the command line. When that is empty too, the process is
            // left out.
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly)) {
                executable = QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0));
            }
        }
        if (!executable.isEmpty()) {
            names << QFileInfo(executable).fileName();
        }
    }
#endif
    return names;
}

bool ProcessTable::isProcessRunning(const QString &executableName)
{
    // The match is exact and case-sensitive on the file name, also on Windows.
    return executableNames().contains(executableName, Qt::CaseSensitive);
}
