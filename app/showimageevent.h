#pragma once

#include <QEvent>
#include <QString>

// A page image to show in the page view.
class ShowImageEvent : public QEvent
{
public:
    explicit ShowImageEvent(const QString &path);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10001); }
    QString path() const { return imagePath; }

private:
    QString imagePath;
};
