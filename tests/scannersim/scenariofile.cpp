/*
 * Writes the given scenario as scenario.json in the object's temporary folder, adding a recordDir
 * inside that folder when the caller gave none. The file's path is published in the environment
 * variable Scenario names until destruction. calls reads back what the libraries recorded, and
 * libraryPath puts a name under SCAN_APP_DIR.
 */
#include "scenariofile.h"

#include "callrecorder.h"
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtGlobal>

ScenarioFile::ScenarioFile(QJsonObject scenario)
{
    if (!scenario.contains("recordDir")) {
        scenario.insert("recordDir", recordDir());
    }
    QFile file(dir.filePath(QStringLiteral("scenario.json")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(scenario).toJson());
    }
    qputenv(Scenario::environmentVariable(), QFile::encodeName(file.fileName()));
}

ScenarioFile::~ScenarioFile()
{
    qunsetenv(Scenario::environmentVariable());
}

QList<QJsonObject> ScenarioFile::calls(const QString &log, const QString &call) const
{
    return CallRecorder::read(recordDir(), log, call);
}

QString ScenarioFile::libraryPath(const QString &name)
{
    const QString appDir = qEnvironmentVariable("SCAN_APP_DIR");
    // When SCAN_APP_DIR is unset or empty, the bare name is returned and QLibrary does its own
    // search for it.
    return appDir.isEmpty() ? name : QDir(appDir).filePath(name);
}
