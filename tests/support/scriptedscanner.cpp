#include "scriptedscanner.h"

#include "addscanrecordevent.h"
#include "appconstants.h"
#include "changenumberevent.h"
#include "fileutil.h"
#include "globals.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "showimageevent.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

ScriptedScanner::ScriptedScanner(int pagesPerStack, Delivery delivery)
    : pagesPerStack(pagesPerStack), delivery(delivery)
{}

ScriptedScanner::~ScriptedScanner()
{
    waitForDelivery();
}

void ScriptedScanner::setParams()
{
    ++setParamsCalls;
    imageTypeName = QStringLiteral(".jpg");
}

int ScriptedScanner::scan()
{
    ++scanCalls;
    waitForDelivery();
    if (delivery == Delivery::CallingThread) {
        deliverStack(pagesPerStack);
    } else {
        worker = std::thread([this, pages = pagesPerStack] { deliverStack(pages); });
    }
    return 0;
}

void ScriptedScanner::waitForDelivery()
{
    if (worker.joinable()) {
        worker.join();
    }
}

void ScriptedScanner::deliverStack(int pages)
{
    for (int i = 0; i < pages; ++i) {
        deliverPage();
    }
}

void ScriptedScanner::deliverPage()
{
    const int sheet = ++sheetsDelivered;
    QImage page(210, 297, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        painter.drawText(page.rect(), Qt::AlignCenter, QString::number(sheet));
    }
    const QString source = libraryOutput.filePath(QStringLiteral("page%1.jpg").arg(sheet));
    page.save(source, "JPEG");

    const int count = param.pageCount.fetchAndAddOrdered(1) + 1;
    const QString target = QStringLiteral("%1/%2%3%4")
                               .arg(param.batchDir, AppConstants::imageFilePrefix,
                                    FileUtil::instance()->makeFileName(count), imageTypeName);
    const ScanRecord record(QString(), target, target);
    QCoreApplication::postEvent(eventReceiver, new ChangeNumberEvent(count));
    QCoreApplication::postEvent(eventReceiver, new AddScanRecordEvent(record));
    QCoreApplication::postEvent(eventReceiver, new SaveFileEvent(source, target));
    QCoreApplication::postEvent(eventReceiver, new ShowImageEvent(target));
    QCoreApplication::postEvent(eventReceiver, new PackingEvent(count));
}
