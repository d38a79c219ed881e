/*
 * A custom QEvent carrying one int, the page count given to its constructor.
 */
#include "changenumberevent.h"

ChangeNumberEvent::ChangeNumberEvent(int number) : QEvent(staticType()), pageNumber(number) {}
