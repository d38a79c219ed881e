/*
 * Builds the packing event, tagged with its fixed custom type and page count.
 */
#include "packingevent.h"

PackingEvent::PackingEvent(int count) : QEvent(staticType()), pageCount(count) {}
