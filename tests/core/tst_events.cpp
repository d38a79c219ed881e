/*
 * Checks the application's custom event classes: the fixed type number each one reports, that
 * payloads are copied when an event is built so later changes to the caller's values do not reach
 * it, that a save event copies a file without overwriting an existing target, and that events
 * posted from a worker thread arrive in posting order on the receiver's thread. A local Receiver
 * turns each delivered event into one text line through describe. postPage posts the five events
 * one saved page produces, so the threaded test can compare the whole delivered sequence with a
 * literal list.
 */
#include "addscanrecordevent.h"
#include "changenumberevent.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

namespace {

// One line per delivered custom event: its type and payload, as the main window would read it.
QString describe(QEvent *event)
{
    // Dispatches on the runtime type number and then downcasts with static_cast; each cast is
    // sound only because its branch first matched that class's staticType. Any other type, Qt's
    // own included, falls through to an empty string.
    const int type = event->type();
    if (type == ChangeNumberEvent::staticType()) {
        return QStringLiteral("number %1").arg(static_cast<ChangeNumberEvent *>(event)->number());
    }
    if (type == AddScanRecordEvent::staticType()) {
        const ScanRecord record = static_cast<AddScanRecordEvent *>(event)->record();
        // The three fields are joined with '|', so an empty barcode shows as a leading bar, e.g.
        // "record |/b/QVLRN1.jpg|/b/QVLRN1.jpg".
        return QStringLiteral("record %1|%2|%3")
            .arg(record.barcode, record.imagePath, record.filePath);
    }
    if (type == SaveFileEvent::staticType()) {
        auto *save = static_cast<SaveFileEvent *>(event);
        return QStringLiteral("save %1>%2").arg(save->source(), save->target());
    }
    if (type == ShowImageEvent::staticType()) {
        return QStringLiteral("image %1").arg(static_cast<ShowImageEvent *>(event)->path());
    }
    if (type == PackingEvent::staticType()) {
        return QStringLiteral("packing %1").arg(static_cast<PackingEvent *>(event)->count());
    }
    return QString();
}

// Records every custom event it is handed and the thread that handled it; the threaded test reads
// both after flushing the posted queue.
class Receiver : public QObject
{
public:
    QStringList delivered;
    Qt::HANDLE deliveryThread = nullptr;

protected:
    bool event(QEvent *event) override
    {
        const QString line = describe(event);
        // Empty means describe did not recognise the event, so it goes to QObject's default
        // handling and is not recorded.
        if (line.isEmpty()) {
            return QObject::event(event);
        }
        delivered << line;
        // Overwritten on each event, so it keeps only the thread of the last delivery; the test
        // relies on all deliveries running on one thread.
        deliveryThread = QThread::currentThreadId();
        return true;
    }
};

// What a page callback posts for one saved page.
void postPage(QObject *receiver, int page)
{
    // One path serves as the record's image and file path and as the save target, so every line of
    // a page names the same file.
    const QString image = QStringLiteral("/b/QVLRN%1.jpg").arg(page);
    // Each heap-allocated event is handed to the queue, and all five share one priority, so they
    // stay in the order they are posted.
    QCoreApplication::postEvent(receiver, new ChangeNumberEvent(page), Qt::NormalEventPriority);
    QCoreApplication::postEvent(receiver,
                                new AddScanRecordEvent(ScanRecord(QString(), image, image)),
                                Qt::NormalEventPriority);
    QCoreApplication::postEvent(receiver, new SaveFileEvent(QStringLiteral("/t/out.jpg"), image),
                                Qt::NormalEventPriority);
    QCoreApplication::postEvent(receiver, new ShowImageEvent(image), Qt::NormalEventPriority);
    QCoreApplication::postEvent(receiver, new PackingEvent(page), Qt::NormalEventPriority);
}

}  // namespace

class TestEvents : public QObject
{
    Q_OBJECT

private slots:
    void typeNumbers();
    void payloadsAreCopies();
    void saveCopiesWithoutReplacing();
    void twoPagesArriveInPostingOrderOnTheReceiversThread();
};

void TestEvents::typeNumbers()
{
    struct Case
    {
        std::unique_ptr<QEvent> event;
        QEvent::Type staticType;
        int expected;
    };
    // Each case pairs an event built with empty payloads with its class's static type, so the
    // static number and the number an instance reports are both checked against the same fixed
    // value.
    Case cases[] = {
        {std::make_unique<ShowImageEvent>(QString()), ShowImageEvent::staticType(), 10001},
        {std::make_unique<ChangeNumberEvent>(0), ChangeNumberEvent::staticType(), 10002},
        {std::make_unique<AddScanRecordEvent>(ScanRecord()), AddScanRecordEvent::staticType(),
         10003},
        {std::make_unique<SaveFileEvent>(QString(), QString()), SaveFileEvent::staticType(), 10004},
        {std::make_unique<ShowDeviceEvent>(QString()), ShowDeviceEvent::staticType(), 10005},
        {std::make_unique<PackingEvent>(0), PackingEvent::staticType(), 10006},
        {std::make_unique<TipEvent>(QString(), QString()), TipEvent::staticType(), 10007},
    };
    for (const Case &each : cases) {
        QCOMPARE(int(each.staticType), each.expected);
        // This reads through the QEvent base pointer, so it checks the type the base class stores,
        // which is the value describe and other event handlers compare.
        QCOMPARE(int(each.event->type()), each.expected);
    }
}

void TestEvents::payloadsAreCopies()
{
    QString path = QStringLiteral("/b/QVLRN20240305000001.jpg");
    QString title = QStringLiteral("设备未连接");
    QString text = QStringLiteral("hint");
    auto record = std::make_unique<ScanRecord>(QString(), path, path);
    AddScanRecordEvent recordEvent(*record);
    ShowImageEvent imageEvent(path);
    ShowDeviceEvent deviceEvent(title);
    TipEvent tipEvent(title, text);
    // Kept before the changes below, so the checks show that the events still hold the values they
    // were built from.
    const QString originalPath = path;

    // Destroys the record the event was built from; reading the event's record afterwards works
    // only if the event holds its own copy.
    record.reset();
    // Writing one character detaches this QString from any copy that shares its data, so the
    // events' paths must keep the original first character.
    path[0] = QLatin1Char('X');
    title.clear();
    text.append(QLatin1Char('!'));

    const ScanRecord carried = recordEvent.record();
    QVERIFY(carried.barcode.isEmpty());
    QCOMPARE(carried.imagePath, originalPath);
    QCOMPARE(carried.filePath, originalPath);
    // A record built from three strings has no scan time, and the carried copy keeps it null.
    QVERIFY(carried.scanTime.isNull());
    QCOMPARE(imageEvent.path(), originalPath);
    QCOMPARE(deviceEvent.deviceName(), QStringLiteral("设备未连接"));
    QCOMPARE(tipEvent.title(), QStringLiteral("设备未连接"));
    QCOMPARE(tipEvent.text(), QStringLiteral("hint"));

    // The accessor hands out a copy: changing it leaves the event's record alone.
    ScanRecord changed = recordEvent.record();
    changed.barcode = QStringLiteral("0042");
    QVERIFY(recordEvent.record().barcode.isEmpty());

    // Every field is filled with a distinct value, so passing the record through a temporary event
    // shows that each field reaches its matching accessor and that none are swapped.
    const ScanRecord canon(QStringLiteral("0042"), QStringLiteral("/i"), QStringLiteral("/f"));
    const ScanRecord carriedCanon = AddScanRecordEvent(canon).record();
    QCOMPARE(carriedCanon.barcode, QStringLiteral("0042"));
    QCOMPARE(carriedCanon.imagePath, QStringLiteral("/i"));
    QCOMPARE(carriedCanon.filePath, QStringLiteral("/f"));
}

void TestEvents::saveCopiesWithoutReplacing()
{
    // Both files live in a folder that is removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("out.jpg"));
    const QString target = dir.filePath(QStringLiteral("QVLRN1.jpg"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("first");
    }
    SaveFileEvent(source, target).save();
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("second");
    }
    // The second save runs after the source was rewritten with different bytes, and it must leave
    // the existing target alone.
    SaveFileEvent(source, target).save();

    QFile copy(target);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("first"));
}

void TestEvents::twoPagesArriveInPostingOrderOnTheReceiversThread()
{
    Receiver receiver;
    // Posted from a worker thread, as a scanner library's own thread does.
    QtConcurrent::run([&receiver] {
        postPage(&receiver, 1);
        postPage(&receiver, 2);
    }).waitForFinished();
    // Nothing has arrived yet, because posted events wait in the queue of the receiver's thread
    // until that thread processes them.
    QVERIFY(receiver.delivered.isEmpty());

    // Delivers the ten queued events synchronously on this thread, which owns the receiver.
    QCoreApplication::sendPostedEvents(&receiver);

    const QStringList expected{
        "number 1",
        "record |/b/QVLRN1.jpg|/b/QVLRN1.jpg",
        "save /t/out.jpg>/b/QVLRN1.jpg",
        "image /b/QVLRN1.jpg",
        "packing 1",
        "number 2",
        "record |/b/QVLRN2.jpg|/b/QVLRN2.jpg",
        "save /t/out.jpg>/b/QVLRN2.jpg",
        "image /b/QVLRN2.jpg",
        "packing 2",
    };
    QCOMPARE(receiver.delivered, expected);
    // The receiver was created on the test thread, so delivery happens there even though the
    // events were posted from the worker.
    QCOMPARE(receiver.deliveryThread, QThread::currentThreadId());
}

QTEST_GUILESS_MAIN(TestEvents)
#include "tst_events.moc"
