/*
 * Reads and writes INI settings through QSettings at configFilePath, opening the file anew on each
 * call; readConfig first checks the whole file line by line with checkConfigFile.
 */
#include "config.h"

#include "globals.h"

#include <QFile>
#include <QSettings>

bool checkConfigFile()
{
    QFile file(configFilePath);
    // size() is taken before opening: a missing file also reports 0, so missing and empty files
    // both fail here.
    if (file.size() == 0 || !file.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        line.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts);
        // Only lines with exactly one "=" are checked; "a=b=c" or a line without "=" passes.
        if (parts.size() == 2 && parts.at(1).isEmpty()) {
            return false;
        }
    }
    return true;
}

QString readConfig(const QString &group, const QString &key)
{
    return checkConfigFile() ? readStoredConfig(group, key) : QString();
}

QString readStoredConfig(const QString &group, const QString &key)
{
    QSettings settings(configFilePath, QSettings::IniFormat);
    settings.beginGroup(group);
    const QVariant value = settings.value(key);
    settings.endGroup();
    return value.toString();
}

void writeConfig(const QString &group, const QString &key, const QString &value)
{
    QSettings settings(configFilePath, QSettings::IniFormat);
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
}
