#pragma once

#include <QEvent>

// The pages saved in the batch so far, for the page counter.
class ChangeNumberEvent : public QEvent
{
public:
    explicit ChangeNumberEvent(int number);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10002); }
    int number() const { return pageNumber; }

private:
    int pageNumber;
};
