/*
 * Builds a tips-dialog event with its title and text, under a fixed custom type.
 */
#include "tipevent.h"

TipEvent::TipEvent(const QString &title, const QString &text)
    : QEvent(staticType()), tipTitle(title), tipText(text)
{}
