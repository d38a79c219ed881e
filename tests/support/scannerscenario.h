#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A scenario for the simulated scanner libraries, written to a folder of its own and named by
// SCAN_SCANNER_SCENARIO while the object lives. The libraries record what the client passed in
// the folder's "record" subfolder, one JSON object a line per call.
class ScannerScenario
{
public:
    explicit ScannerScenario(QJsonObject scenario);
    ~ScannerScenario();

    ScannerScenario(const ScannerScenario &) = delete;
    ScannerScenario &operator=(const ScannerScenario &) = delete;

    static const char *environmentVariable() { return "SCAN_SCANNER_SCENARIO"; }

    bool isValid() const { return written; }
    QString path() const { return dir.filePath(QStringLiteral("scenario.json")); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString recordDir() const { return dir.filePath(QStringLiteral("record")); }

    // The calls recorded in "<log>.jsonl", in order; with `call` set, only those of that call.
    QList<QJsonObject> calls(const QString &log, const QString &call = QString()) const;
    // The names of the recorded calls, in order.
    QStringList callNames(const QString &log) const;

private:
    QTemporaryDir dir;
    bool written = false;
};
