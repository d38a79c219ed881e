/*
 * Fallback backend: its scan posts the not-connected tip to the window's receiver and returns -1,
 * and its other calls do nothing or return -1.
 */
#include "scandefault.h"

#include "appconstants.h"
#include "globals.h"
#include "tipevent.h"

#include <QCoreApplication>

int ScanDefault::scan()
{
    QCoreApplication::postEvent(eventReceiver,
                                new TipEvent(AppConstants::deviceNotConnectedMessage.at(0),
                                             AppConstants::deviceNotConnectedMessage.at(1)),
                                Qt::NormalEventPriority);
    // run clears the flag after open, so setting it again makes every later run call open and
    // setParams anew.
    setNeedInit();
    return -1;
}

void ScanDefault::stop() {}

int ScanDefault::init()
{
    return -1;
}

int ScanDefault::close()
{
    return -1;
}

int ScanDefault::open()
{
    return -1;
}

void ScanDefault::setParams() {}
