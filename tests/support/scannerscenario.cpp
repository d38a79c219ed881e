/*
 * Writes a scenario into a temporary folder and points the environment variable at it while the
 * object lives. It then reads back the JSON lines that the simulated libraries log per call under
 * the record folder.
 */
#include "scannerscenario.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>

ScannerScenario::ScannerScenario(QJsonObject scenario)
{
    if (!dir.isValid()) {
        // Without a folder nothing is written and the variable is not set, so isValid stays false.
        return;
    }
    if (!scenario.contains(QLatin1String("recordDir"))) {
        // A scenario that names no recordDir gets this object's, so that calls can read what was
        // logged.
        scenario.insert(QStringLiteral("recordDir"), recordDir());
    }
    QFile file(path());
    written = file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(scenario).toJson()) > 0 &&
              file.flush();
    qputenv(environmentVariable(), QFile::encodeName(path()));
}

ScannerScenario::~ScannerScenario()
{
    qunsetenv(environmentVariable());
}

QList<QJsonObject> ScannerScenario::calls(const QString &log, const QString &call) const
{
    QList<QJsonObject> entries;
    QFile file(QStringLiteral("%1/%2.jsonl").arg(recordDir(), log));
    // A missing log reads as no calls.
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // Blank or unparsable lines parse to empty objects and are skipped.
        if (!entry.isEmpty() && (call.isEmpty() || entry.value(QLatin1String("call")) == call)) {
            entries << entry;
        }
    }
    return entries;
}

QStringList ScannerScenario::callNames(const QString &log) const
{
    QStringList names;
    for (const QJsonObject &entry : calls(log)) {
        names << entry.value(QLatin1String("call")).toString();
    }
    return names;
}
