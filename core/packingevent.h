#pragma once

#include <QEvent>

// The page count after which a complete answer sheet may be packed.
class PackingEvent : public QEvent
{
public:
    explicit PackingEvent(int count);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10006); }
    int count() const { return pageCount; }

private:
    int pageCount;
};
