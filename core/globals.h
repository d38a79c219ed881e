#pragma once

#include <QtGui/qwindowdefs.h>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class Scan;
class CTwain;

// Program-wide state that crosses subsystems without an owner object.
extern QString accessToken;           // bearer token of the logged-in user; empty: nobody
extern QString userId;                // id of the logged-in user
extern const QString configFilePath;  // "Setting/Config.ini", relative to the working dir
extern QStringList courseNames;       // the course picker's course names
extern QObject *eventReceiver;        // the main window, receiver of the custom events
extern WId mainWindowHandle;          // the main window's native handle
extern CTwain *twainSession;          // the TWAIN session of start-up
// The active scanner backend, which it owns; a ScanDefault until the detection replaces it. The
// scanner drivers define it.
extern std::unique_ptr<Scan> currentScanner;
