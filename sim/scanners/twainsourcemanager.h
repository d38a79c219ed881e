#pragma once

#include "callrecorder.h"
#include "scenario.h"
#include "twain.h"

#include <QMutex>

// The simulated TWAIN source manager: opens and closes on the application's window, lists the
// scenario's data sources and opens, enables and disables them. It never transfers an image.
class TwainSourceManager
{
public:
    static TwainSourceManager &instance();

    TW_UINT16 entry(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT32 dataGroup,
                    TW_UINT16 dataArgumentType, TW_UINT16 message, TW_MEMREF data);

private:
    TwainSourceManager();

    TW_UINT16 control(pTW_IDENTITY origin, pTW_IDENTITY destination, TW_UINT16 dataArgumentType,
                      TW_UINT16 message, TW_MEMREF data);
    TW_UINT16 identity(pTW_IDENTITY origin, TW_UINT16 message, pTW_IDENTITY data);
    TW_UINT16 userInterface(pTW_IDENTITY destination, TW_UINT16 message);
    void fillSource(int index, pTW_IDENTITY identity) const;
    int sourceNamed(const TW_IDENTITY *identity) const;

    QMutex mutex;
    CallRecorder recorder;
    Scenario scenario;
    bool managerOpen = false;
    int nextSource = 0;
    int openSource = -1;
    bool sourceEnabled = false;
};
