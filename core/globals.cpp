/*
 * Defines the shared globals; token and id start empty, the receiver null.
 */
#include "globals.h"

QString accessToken;
QString userId;
const QString configFilePath = QStringLiteral("Setting/Config.ini");
QObject *eventReceiver = nullptr;
