/*
 * Fakes a scanner library. Each scan delivers a stack of pages, either inside scan itself or on a
 * worker thread. Every page is drawn as a numbered JPEG in a private folder and announced to
 * eventReceiver through five posted events. The mutex-guarded stopRequested flag and the condition
 * variable let stop cut a page delay short. waitForDelivery joins the worker, so a new scan, a
 * stop or destruction first lets the previous stack finish posting.
 */
#include "scriptedscanner.h"

#include "addscanrecordevent.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "globals.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "showimageevent.h"

#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <chrono>

ScriptedScanner::ScriptedScanner(int pagesPerStack, Delivery delivery)
    : pagesPerStack(pagesPerStack), delivery(delivery)
{}

ScriptedScanner::~ScriptedScanner()
{
    stop();
}

void ScriptedScanner::setParams()
{
    ++setParamsCalls;
    imageTypeName = QStringLiteral(".jpg");
}

int ScriptedScanner::scan()
{
    ++scanCalls;
    // Joins a stack still delivering on the worker. Two workers then never run at once, and worker
    // is never assigned while still joinable, which would terminate the program.
    waitForDelivery();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Clears a stop left from the previous stack; otherwise the new stack would end after its
        // first page.
        stopRequested = false;
    }
    if (delivery == Delivery::CallingThread) {
        deliverStack(pagesPerStack);
    } else {
        worker = std::thread([this, pages = pagesPerStack] { deliverStack(pages); });
    }
    return 0;
}

void ScriptedScanner::stop()
{
    ++stopCalls;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
    }
    stopped.notify_all();
    waitForDelivery();
}

void ScriptedScanner::waitForDelivery()
{
    // A thread cannot join itself, since join would throw, so that case is skipped.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) {
        worker.join();
    }
}

QString ScriptedScanner::sourceOf(int delivered) const
{
    return libraryOutput.filePath(QStringLiteral("page%1.jpg").arg(delivered));
}

bool ScriptedScanner::nextPageComes(int &inDevice)
{
    std::unique_lock<std::mutex> lock(mutex);
    // Wakes as soon as stop sets the flag; with pageDelayMs 0 it returns at once.
    stopped.wait_for(lock, std::chrono::milliseconds(pageDelayMs),
                     [this] { return stopRequested; });
    // Without a stop the page comes. After one, the post-decrement lets pagesAfterStop pages
    // through: with 2 it answers true, true, then false.
    return !stopRequested || inDevice-- > 0;
}

void ScriptedScanner::deliverStack(int pages)
{
    int inDevice = pagesAfterStop;
    for (int page = 1; page <= pages; ++page) {
        if (page > 1 && !nextPageComes(inDevice)) {
            return;
        }
        deliverPage();
        if (delivery == Delivery::CallingThread && afterPage) {
            afterPage(page);
        }
    }
}

void ScriptedScanner::deliverPage()
{
    // Sheets are numbered from 1 over the scanner's whole life, which is the numbering sourceOf
    // takes.
    const int sheet = ++sheetsDelivered;
    QImage page(210, 297, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
        painter.drawText(page.rect(), Qt::AlignCenter, QString::number(sheet));
    }
    const QString source = sourceOf(sheet);
    page.save(source, "JPEG");

    // fetchAndAddOrdered returns the value before the add, so a count of 4 makes this page 5.
    // Pages continue from whatever param.pageCount already held.
    const int count = param.pageCount.fetchAndAddOrdered(1) + 1;
    const QString target = BatchFolder(param.batchDir).pagePath(count, imageTypeName);
    const ScanRecord record(QString(), target, target);
    QCoreApplication::postEvent(eventReceiver, new ChangeNumberEvent(count));
    QCoreApplication::postEvent(eventReceiver, new AddScanRecordEvent(record));
    QCoreApplication::postEvent(eventReceiver, new SaveFileEvent(source, target));
    QCoreApplication::postEvent(eventReceiver, new ShowImageEvent(target));
    QCoreApplication::postEvent(eventReceiver, new PackingEvent(count));
}
