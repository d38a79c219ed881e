#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class PageView;
class QEvent;
class QLCDNumber;
class QLabel;
class QWidget;
class ScanRecordTable;
class ScanSession;

// The pages of a stack as the scanner backends post them to the window, one page's events in
// order: the page count, the page's row in the record table, its copy into the batch folder, the
// page view, and the answer sheet its arrival closes. New pages are turned as the user chose.
// It works on widgets of the window's form, which the window owns, on the GUI thread.
class PageFeed : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QLabel *count = nullptr;  // hidden: the count the records are filed by
        QLCDNumber *counter = nullptr;
        ScanRecordTable *records = nullptr;
        PageView *page = nullptr;
        QWidget *pageFrame = nullptr;  // hidden while the exam page takes the view's place
    };

    // `session` tells which sheet a page closes; it must outlive the feed.
    PageFeed(const ScanSession &session, const Widgets &widgets, QObject *parent = nullptr);

    // Takes one of the page events; true when nobody else is to see it.
    bool take(QEvent *event);
    // The page shown, and every new page, turn by another quarter.
    void turn();
    // Shows the page of the record table's current row as it was scanned.
    void showCurrentRecord();
    // The sheet `archiveName` of `batchDir`, of `pagesPerSheet` pages, has been uploaded: its
    // rows say so while they show the session of that batch.
    void markUploaded(const QString &batchDir, const QString &archiveName, int pagesPerSheet);

protected:
    // The page held while the frame was hidden shows once it is shown again.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The last page of an answer sheet of the automatic session has come: its `pages`, last
    // first, are to be packed into `archivePath`.
    void sheetClosed(const QString &archivePath, const QStringList &pages);

private:
    const ScanSession &session;
    Widgets widgets;
    int angle = 0;  // clockwise, of new pages
};
