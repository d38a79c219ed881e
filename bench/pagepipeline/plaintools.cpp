/*
 * Times plain shell tools doing the client's file work on a list of pages: a bash script copies
 * each page into a work folder and zips each group of pagesPerSheet copies. Only the script's run
 * is timed, not its building.
 */
#include "plaintools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace {

QString quoted(const QString &path)
{
    // Nothing inside is escaped, which is why copyAndZip rejects paths holding a single quote.
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

}  // namespace

double PlainTools::copyAndZip(const QStringList &pages, int pagesPerSheet, const QString &workDir,
                              QString *error)
{
    for (const QString &page : pages) {
        if (page.contains(QLatin1Char('\''))) {
            *error = QStringLiteral("cannot quote %1").arg(page);
            return -1;
        }
    }
    if (!QDir().mkpath(workDir)) {
        *error = QStringLiteral("cannot create %1").arg(workDir);
        return -1;
    }
    QStringList script{QStringLiteral("set -e")};
    QStringList sheet;
    for (const QString &page : pages) {
        const QString copy = QDir(workDir).filePath(QFileInfo(page).fileName());
        script << QStringLiteral("cp %1 %2").arg(quoted(page), quoted(copy));
        // Pages p1, p2 give "zip p2.zip p2 p1": the archive takes the name of the sheet's last
        // page; leftover pages short of a sheet are copied but not zipped.
        sheet.prepend(quoted(copy));  // last page first, as the client packs a sheet
        if (sheet.size() == pagesPerSheet) {
            const QString archive = QDir(workDir).filePath(QFileInfo(page).fileName() + ".zip");
            script << QStringLiteral("zip -q %1 %2").arg(quoted(archive), sheet.join(' '));
            sheet.clear();
        }
    }

    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    // Read from standard input: a stack's script is longer than one argument may be.
    shell.start(QStringLiteral("bash"), {QStringLiteral("-s")});
    shell.write((script.join('\n') + '\n').toLocal8Bit());
    shell.closeWriteChannel();
    // No timeout; "set -e" makes the first failing command end the script with a nonzero code.
    if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit ||
        shell.exitCode() != 0) {
        *error = QStringLiteral("plain tools failed: %1")
                     .arg(QString::fromLocal8Bit(shell.readAllStandardError()).trimmed());
        return -1;
    }
    return clock.nsecsElapsed() / 1e9;
}
