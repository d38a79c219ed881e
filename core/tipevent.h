#pragma once

#include <QEvent>
#include <QString>

// A message for the tips dialog: the scanner's error message as title, the advice as text.
class TipEvent : public QEvent
{
public:
    TipEvent(const QString &title, const QString &text);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10007); }
    QString title() const { return tipTitle; }
    QString text() const { return tipText; }

private:
    QString tipTitle;
    QString tipText;
};
