/*
 * Gives each program's executable file name, with ".exe" only on Windows.
 */
#include "programnames.h"

QString ProgramNames::client()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Scan.exe");
#else
    return QStringLiteral("Scan");
#endif
}

QString ProgramNames::updater()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Update.exe");
#else
    return QStringLiteral("Update");
#endif
}
