#include "globals.h"

QString accessToken;
QString userId;
const QString configFilePath = QStringLiteral("Setting/Config.ini");
QStringList courseNames;
QObject *eventReceiver = nullptr;
WId mainWindowHandle = 0;
CTwain *twainSession = nullptr;
