/*
 * Builds the device event with its fixed custom type and the name to show.
 */
#include "showdeviceevent.h"

ShowDeviceEvent::ShowDeviceEvent(const QString &deviceName) : QEvent(staticType()), name(deviceName)
{}
