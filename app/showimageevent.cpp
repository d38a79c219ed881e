/*
 * Builds the page-image event under staticType, carrying the path.
 */
#include "showimageevent.h"

ShowImageEvent::ShowImageEvent(const QString &path) : QEvent(staticType()), imagePath(path) {}
