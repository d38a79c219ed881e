/*
 * Logs the scanner events delivered to this object and offers views of them. outline turns the log
 * into words that can be compared with pageOutline, ofType and count filter it, and waitFor spins
 * the event loop until enough events arrive. Posted events are logged only when events are
 * processed, which waitFor does on the calling thread.
 */
#include "scaneventlog.h"

#include "addscanrecordevent.h"
#include "changenumberevent.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

QStringList ScanEventLog::outline() const
{
    QStringList words;
    for (const Entry &entry : entries) {
        if (entry.type == ChangeNumberEvent::staticType()) {
            words << QStringLiteral("ChangeNumber %1").arg(entry.number);
        } else if (entry.type == AddScanRecordEvent::staticType()) {
            words << QStringLiteral("AddScanRecord");
        } else if (entry.type == SaveFileEvent::staticType()) {
            words << QStringLiteral("SaveFile");
        } else if (entry.type == ShowImageEvent::staticType()) {
            words << QStringLiteral("ShowImage");
        } else if (entry.type == PackingEvent::staticType()) {
            words << QStringLiteral("Packing %1").arg(entry.number);
        } else if (entry.type == TipEvent::staticType()) {
            words << QStringLiteral("Tip");
        } else if (entry.type == ShowDeviceEvent::staticType()) {
            words << QStringLiteral("ShowDevice");
        }
    }
    return words;
}

QList<ScanEventLog::Entry> ScanEventLog::ofType(QEvent::Type type) const
{
    QList<Entry> matching;
    for (const Entry &entry : entries) {
        if (entry.type == type) {
            matching << entry;
        }
    }
    return matching;
}

bool ScanEventLog::waitFor(QEvent::Type type, int wanted, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // count rebuilds the filtered list on each turn; each turn handles events for up to 20 ms and
    // then sleeps 5 ms.
    while (count(type) < wanted && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Checking once more after the loop means events that arrived in the last turn still count,
    // even past the deadline.
    return count(type) >= wanted;
}

void ScanEventLog::clear()
{
    // Dropping this object's posted events keeps events sent before clear from being logged after
    // it.
    QCoreApplication::removePostedEvents(this);
    entries.clear();
}

QStringList ScanEventLog::pageOutline(int first, int last, bool withSaveFile)
{
    QStringList words;
    // For example, pageOutline(1, 2) gives ten words: ChangeNumber 1, AddScanRecord, SaveFile,
    // ShowImage, Packing 1, then the same five for page 2. Without SaveFile it gives four a page,
    // and the Packing number is always the page number.
    for (int page = first; page <= last; ++page) {
        words << QStringLiteral("ChangeNumber %1").arg(page) << QStringLiteral("AddScanRecord");
        if (withSaveFile) {
            words << QStringLiteral("SaveFile");
        }
        words << QStringLiteral("ShowImage") << QStringLiteral("Packing %1").arg(page);
    }
    return words;
}

bool ScanEventLog::event(QEvent *event)
{
    Entry entry;
    entry.type = event->type();
    // The thread that delivers the event: a sendEvent from a worker runs this on that worker,
    // while a posted event runs it on the log's own thread.
    entry.onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (entry.type == ChangeNumberEvent::staticType()) {
        entry.number = static_cast<ChangeNumberEvent *>(event)->number();
    } else if (entry.type == AddScanRecordEvent::staticType()) {
        const ScanRecord record = static_cast<AddScanRecordEvent *>(event)->record();
        entry.path = record.filePath;
        entry.source = record.imagePath;
        entry.barcode = record.barcode;
    } else if (entry.type == SaveFileEvent::staticType()) {
        entry.path = static_cast<SaveFileEvent *>(event)->target();
        entry.source = static_cast<SaveFileEvent *>(event)->source();
    } else if (entry.type == ShowImageEvent::staticType()) {
        entry.path = static_cast<ShowImageEvent *>(event)->path();
    } else if (entry.type == PackingEvent::staticType()) {
        entry.number = static_cast<PackingEvent *>(event)->count();
    } else if (entry.type == TipEvent::staticType()) {
        entry.title = static_cast<TipEvent *>(event)->title();
        entry.text = static_cast<TipEvent *>(event)->text();
    } else if (entry.type == ShowDeviceEvent::staticType()) {
        entry.title = static_cast<ShowDeviceEvent *>(event)->deviceName();
    } else {
        // Every other event goes to QObject, so the object keeps working; only the seven scanner
        // types are logged and reported as handled.
        return QObject::event(event);
    }
    entries << entry;
    if (onEvent) {
        onEvent(entry);
    }
    return true;
}
