#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <utility>

// Widgets belong to the GUI thread. A scanner library that calls back on a thread of its own
// asks its questions through these, never directly.
namespace GuiThread {

inline bool isCurrent()
{
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs `question` on the GUI thread and hands its answer back. The calling library thread
// waits meanwhile; the GUI thread must be running its event loop (the vendor's scan call
// pumps it while the library works).
template <typename Question>
auto ask(Question question) -> decltype(question())
{
    if (isCurrent()) {
        return question();
    }
    decltype(question()) answer{};
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { answer = question(); }, Qt::BlockingQueuedConnection);
    return answer;
}

// Runs `notice` on the GUI thread without waiting for it.
template <typename Notice>
void tell(Notice notice)
{
    if (isCurrent()) {
        notice();
    } else {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(notice),
                                  Qt::QueuedConnection);
    }
}

}  // namespace GuiThread
