/*
 * Blocks the window's buttons and shows the packing message, then asks the session to write the
 * archive; the session's batchPacked signal calls release, which lets the buttons take the mouse
 * again, closes the message and opens the batch folder.
 */
#include "batchpacking.h"

#include "appconstants.h"
#include "fileutil.h"
#include "scansession.h"
#include "wmessagebox.h"

#include <QWidget>

BatchPacking::BatchPacking(ScanSession &session, const QList<QWidget *> &buttons, QObject *parent)
    : QObject(parent), session(session), buttons(buttons)
{
    // Release runs on every batchPacked the session emits, whether or not this object started that
    // packing.
    connect(&session, &ScanSession::batchPacked, this, &BatchPacking::release);
}

void BatchPacking::pack(const QString &batchDir, const QString &archivePath)
{
    blockButtons(true);
    WMessageBox::instance()->setMessage(AppConstants::packingMessage, 0, 0);
    WMessageBox::instance()->show();
    session.packBatch(batchDir, archivePath);
}

void BatchPacking::blockButtons(bool blocked)
{
    for (QWidget *button : buttons) {
        // The buttons keep their look while clicks pass through them.
        button->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
    }
}

void BatchPacking::release(const QString &batchDir)
{
    blockButtons(false);
    WMessageBox::instance()->close();
    FileUtil::instance()->openPath(batchDir);
}
