#pragma once

#include <QObject>
#include <QString>

// Program-wide state that crosses subsystems without an owner object.
extern QString accessToken;           // bearer token of the logged-in user; empty: nobody
extern QString userId;                // id of the logged-in user
extern const QString configFilePath;  // "Setting/Config.ini", relative to the working dir
extern QObject *eventReceiver;        // the main window, receiver of the custom events
