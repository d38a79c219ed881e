/*
 * Carries a copy of one ScanRecord inside a QEvent of its own type.
 */
#include "addscanrecordevent.h"

AddScanRecordEvent::AddScanRecordEvent(const ScanRecord &record)
    : QEvent(staticType()), scanRecord(record)
{}
