/*
 * Routes the page events that the window's filter hands over to the window's widgets: the count
 * label and LCD, the record table, the copy into the batch folder, the page view and sheet
 * packing. The count label's text is state shared between events: ChangeNumberEvent writes it and
 * AddScanRecordEvent reads it to pick a row, so a page's count has to arrive before its record.
 * Only ShowImageEvent is consumed, and every other event goes on to the window's own filter. The
 * angle chosen by the user is kept here and passed with each new page, while PageView keeps the
 * page held while its frame is hidden.
 */
#include "pagefeed.h"

#include "addscanrecordevent.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "packingevent.h"
#include "pageview.h"
#include "savefileevent.h"
#include "scanrecordtable.h"
#include "scansession.h"
#include "showimageevent.h"
#include "unsavedpages.h"

#include <QFile>
#include <QLCDNumber>
#include <QLabel>

#include <optional>

PageFeed::PageFeed(const ScanSession &session, const Widgets &widgets, QObject *parent)
    : QObject(parent), session(session), widgets(widgets)
{
    // The frame's Show event is the cue to show a page that was held while the exam page covered
    // the view.
    widgets.pageFrame->installEventFilter(this);
}

bool PageFeed::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widgets.pageFrame && event->type() == QEvent::Show) {
        widgets.page->showHeldPage();
    }
    // The Show event is only watched and never consumed, so the frame still shows as usual.
    return QObject::eventFilter(watched, event);
}

bool PageFeed::take(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == ChangeNumberEvent::staticType()) {
        const int number = static_cast<ChangeNumberEvent *>(event)->number();
        widgets.count->setText(QString::number(number));
        widgets.counter->display(number);
    } else if (type == AddScanRecordEvent::staticType()) {
        // Records are filed by the count last shown. A count of 3 puts the record in row 2. A
        // count of 0, or label text that does not parse, gives -1 and the record is dropped.
        const int row = widgets.count->text().toInt() - 1;
        if (row >= 0) {
            widgets.records->addRecord(row, static_cast<AddScanRecordEvent *>(event)->record());
        }
    } else if (type == SaveFileEvent::staticType()) {
        const auto *page = static_cast<SaveFileEvent *>(event);
        // A failed copy is reported as TargetExists when a file already stands at the target, and
        // as WriteFailed otherwise.
        if (!page->save()) {
            UnsavedPages::report(page->target(), QFile::exists(page->target())
                                                     ? UnsavedPages::Reason::TargetExists
                                                     : UnsavedPages::Reason::WriteFailed);
        }
    } else if (type == ShowImageEvent::staticType()) {
        // Pages that arrive faster than they can be shown: only the newest is worth decoding.
        const auto *page = static_cast<ShowImageEvent *>(event);
        if (page->isSuperseded()) {
            return true;
        }
        // While the exam page takes the page view's place, the page waits to be shown.
        if (widgets.pageFrame->isHidden()) {
            // The angle at arrival is stored with the held page, so a turn made while the page
            // waits does not reach it.
            widgets.page->holdPage(page->path(), angle);
        } else {
            widgets.page->showPage(page->path(), angle);
        }
        return true;
    } else if (type == PackingEvent::staticType()) {
        // The session reads page paths back from the record table by row to gather the sheet's
        // pages.
        const std::optional<ScanSession::Sheet> sheet =
            session.sheetClosedBy(static_cast<PackingEvent *>(event)->count(),
                                  [this](int row) { return widgets.records->pagePath(row); });
        if (sheet) {
            emit sheetClosed(sheet->archivePath, sheet->pages);
        }
    }
    return false;
}

void PageFeed::turn()
{
    // 0 goes to 90, then 180, 270 and 360, and 360 wraps to 90 rather than 0; both 0 and 360 draw
    // the page upright.
    angle = angle < 360 ? angle + 90 : 90;
    widgets.page->turn();
}

void PageFeed::showCurrentRecord()
{
    const QString path = widgets.records->pagePath(widgets.records->currentRow());
    if (!path.isEmpty()) {
        // Angle 0 shows the stored file unturned, whatever angle new pages get.
        widgets.page->showPage(path, 0);
    }
}

void PageFeed::markUploaded(const QString &batchDir, const QString &archiveName, int pagesPerSheet)
{
    // Rows belong to the open session only, so an upload from another batch leaves them alone.
    if (batchDir == session.batchDir()) {
        widgets.records->markSheetUploaded(
            batchDir + QLatin1Char('/') + BatchFolder::firstPageOf(archiveName), pagesPerSheet);
    }
}
