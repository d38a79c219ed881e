/*
 * Keeps a process-wide set of unsaved page paths and a set of batch folders already told about,
 * both guarded by one mutex. report() adds to both and posts at most one TipEvent per folder.
 * contains() answers from the page set.
 */
#include "unsavedpages.h"

#include "globals.h"
#include "tipevent.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

struct Register
{
    QMutex mutex;
    QSet<QString> pages;
    QSet<QString> toldBatches;
};

Register &pageRegister()
{
    // A function-local static, built on first use, so a report from any thread finds it ready.
    static Register instance;
    return instance;
}

}  // namespace

void UnsavedPages::report(const QString &page, Reason reason)
{
    qWarning() << "Page not saved:" << page
               << (reason == Reason::TargetExists ? "a file of that name exists" : "write failed");
    Register &known = pageRegister();
    {
        QMutexLocker lock(&known.mutex);
        known.pages.insert(page);
        // The batch is the page's folder: /b/1/p1.jpg and /b/1/p2.jpg share /b/1, so only the
        // first of them brings a tip.
        const QString batch = QFileInfo(page).path();
        if (known.toldBatches.contains(batch)) {
            return;
        }
        known.toldBatches.insert(batch);
    }
    // Without a receiver, the folder is still marked as told, so no tip comes for it later, even
    // once a receiver exists.
    if (!eventReceiver) {
        return;
    }
    const QString what =
        reason == Reason::TargetExists
            ? QStringLiteral("批次文件夹中已有同名文件，扫描的图像没有保存，原有文件保持不变：")
            : QStringLiteral("扫描的图像未能保存到：");
    // Posted rather than sent, so the dialog opens on the receiver's thread; Qt takes ownership of
    // the event.
    QCoreApplication::postEvent(
        eventReceiver,
        new TipEvent(QStringLiteral("扫描图像未保存"),
                     QStringLiteral("%1\n%2\n本批次中再有未保存的图像不再提示；含有未保存图像的"
                                    "答题卡不会打包上传。")
                         .arg(what, page)),
        Qt::NormalEventPriority);
}

bool UnsavedPages::contains(const QString &page)
{
    Register &known = pageRegister();
    QMutexLocker lock(&known.mutex);
    return known.pages.contains(page);
}
