#pragma once

#include <QList>
#include <QString>
#include <QTableWidget>

class ScanRecord;

// The scan-record table of the main window: one row per page of the open session, row r
// holding page r + 1, with its number, upload state, image name, file path, the time it was
// listed and its barcode. The form's record table is promoted to it; GUI thread.
class ScanRecordTable : public QTableWidget
{
    Q_OBJECT

public:
    using QTableWidget::QTableWidget;

    // Columns, titles and widths, each a share of the desktop's width. The image names take
    // the room they need in the pane, and give way in the middle where it has too little, so
    // that each page's number stays in view.
    void layOut();
    // Lists `record` in `row`, with the time it is listed, and brings the row wholly into view.
    void addRecord(int row, const ScanRecord &record);
    // The page file listed in `row`; empty when there is none.
    QString pagePath(int row) const;
    // Marks the `pages` rows of the sheet that begins with `firstPage` uploaded, when the table
    // lists that page in its row.
    void markSheetUploaded(const QString &firstPage, int pages);
    void showUploadState(bool shown);
    void removeRecords();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Takes the names of rows `firstRow` to `lastRow` into the widest name listed.
    void measureImageNames(int firstRow, int lastRow);
    // Widths of the columns up to the image names, for the pane as wide as it is now.
    void fitColumns();

    QList<int> shares;  // each column's share of the desktop
    int widestName = 0;
};
