#pragma once

#include "scanrecord.h"

#include <QEvent>

// One new row of the scan-record table.
class AddScanRecordEvent : public QEvent
{
public:
    explicit AddScanRecordEvent(const ScanRecord &record);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10003); }
    ScanRecord record() const { return scanRecord; }

private:
    ScanRecord scanRecord;
};
