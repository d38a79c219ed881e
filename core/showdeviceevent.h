#pragma once

#include <QEvent>
#include <QString>

// The detected scanner's product name, or the not-connected text.
class ShowDeviceEvent : public QEvent
{
public:
    explicit ShowDeviceEvent(const QString &deviceName);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10005); }
    QString deviceName() const { return name; }

private:
    QString name;
};
