#pragma once

#include <QEvent>
#include <QString>

// A page image to show in the page view.
class ShowImageEvent : public QEvent
{
public:
    explicit ShowImageEvent(const QString &path);
    ~ShowImageEvent() override;

    ShowImageEvent(const ShowImageEvent &) = delete;
    ShowImageEvent &operator=(const ShowImageEvent &) = delete;

    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10001); }
    QString path() const { return imagePath; }

    // Whether a page event made after this one still waits to be handled: its page replaces
    // this one in the page view before anybody could see it. Any thread.
    bool isSuperseded() const;

private:
    QString imagePath;
    quint64 serial;
};
