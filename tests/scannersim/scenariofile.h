#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// A scenario for the simulated scanners, written to a temporary folder and put in force through
// the environment for the object's lifetime; what the libraries record lands in the same folder.
class ScenarioFile
{
public:
    explicit ScenarioFile(QJsonObject scenario);
    ~ScenarioFile();

    ScenarioFile(const ScenarioFile &) = delete;
    ScenarioFile &operator=(const ScenarioFile &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString recordDir() const { return dir.filePath(QStringLiteral("record")); }
    QList<QJsonObject> calls(const QString &log, const QString &call = QString()) const;

    // The simulated library file `name` in the application directory.
    static QString libraryPath(const QString &name);

private:
    QTemporaryDir dir;
};
