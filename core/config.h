#pragma once

#include <QString>

// Access to "Setting/Config.ini". Nothing is cached: each call works on the file afresh.

// False when the file is missing, empty or unreadable, or when one of its lines is a key and
// "=" with nothing after it; every read then answers an empty string.
bool checkConfigFile();
QString readConfig(const QString &group, const QString &key);
// The value the file holds for `key`, read whether or not the file passes that check: for a
// writer that must not take an invalid file's empty answers for missing values.
QString readStoredConfig(const QString &group, const QString &key);
void writeConfig(const QString &group, const QString &key, const QString &value);
