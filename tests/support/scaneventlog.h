#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// Stands in for the main window as `eventReceiver`: keeps the scanner events it is handed, in
// the order they arrive, with what each one carries.
class ScanEventLog : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QEvent::Type type;
        int number = 0;   // ChangeNumber, Packing
        QString path;     // ShowImage; the target of SaveFile; the file path of AddScanRecord
        QString source;   // the source of SaveFile; the image path of AddScanRecord
        QString barcode;  // AddScanRecord
        QString title;    // Tip; the device name of ShowDevice
        QString text;     // Tip
        bool onGuiThread = true;
    };

    using QObject::QObject;

    // One word per event, with the count for ChangeNumber and Packing: "ChangeNumber 1",
    // "AddScanRecord", "SaveFile", "ShowImage", "Packing 1", "Tip", "ShowDevice".
    QStringList outline() const;
    QList<Entry> ofType(QEvent::Type type) const;
    int count(QEvent::Type type) const { return ofType(type).size(); }
    // Processes posted events until `count` of `type` have arrived or `timeoutMs` has passed.
    bool waitFor(QEvent::Type type, int count, int timeoutMs = 10000);
    // Forgets what arrived and drops what is still on its way.
    void clear();

    // The five events of a saved page, for the pages first..last.
    static QStringList pageOutline(int first, int last, bool withSaveFile = true);

    QList<Entry> entries;
    // Called after an event has been logged, on the thread that handles it.
    std::function<void(const Entry &)> onEvent;

protected:
    bool event(QEvent *event) override;
};
