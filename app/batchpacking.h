#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QWidget;
class ScanSession;

// The main window while the batch archive of a session without automatic upload is written:
// the buttons that would end the client, open another session or the batch folder ignore the
// mouse, and the packing message shows; once it is written, or has failed, they take the mouse
// again and the batch folder opens. The buttons are the window's; GUI thread.
class BatchPacking : public QObject
{
    Q_OBJECT

public:
    // `session` writes the archive; it must outlive this object.
    BatchPacking(ScanSession &session, const QList<QWidget *> &buttons, QObject *parent = nullptr);

    // Packs the page images of `batchDir` into `archivePath`.
    void pack(const QString &batchDir, const QString &archivePath);

private:
    void blockButtons(bool blocked);
    void release(const QString &batchDir);

    ScanSession &session;
    QList<QWidget *> buttons;
};
