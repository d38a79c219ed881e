/*
 * Program-wide state: the current scanner starts as a ScanDefault, and the pointers and window
 * handle start as null.
 */
#include "globals.h"

#include "scandefault.h"

QString accessToken;
QString userId;
const QString configFilePath = QStringLiteral("Setting/Config.ini");
QStringList courseNames;
QObject *eventReceiver = nullptr;
WId mainWindowHandle = 0;
CTwain *twainSession = nullptr;
std::unique_ptr<Scan> currentScanner = std::make_unique<ScanDefault>();
