#include "scanrecordtable.h"

#include "appconstants.h"
#include "batchfolder.h"
#include "fileutil.h"
#include "scanrecord.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>

namespace {

enum Column { Index, UploadState, ImageName, FilePath, ScanTime, Barcode, Columns };

QTableWidgetItem *newItem(const QString &text, bool centre = false)
{
    auto *item = new QTableWidgetItem(text);
    if (centre) {
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    return item;
}

}  // namespace

void ScanRecordTable::layOut()
{
    const int x = QGuiApplication::primaryScreen()->availableGeometry().width() - 120;
    setColumnCount(Columns);
    const double widths[Columns] = {0.03, 0.06, 0.08, 0.6, 0.08, 0.08};
    for (int column = 0; column < Columns; ++column) {
        setColumnWidth(column, static_cast<int>(widths[column] * x));
    }
    verticalHeader()->setDefaultSectionSize(25);
    setHorizontalHeaderLabels({AppConstants::columnIndex, AppConstants::columnUploadStatus,
                               AppConstants::columnImageName, AppConstants::columnFilePath,
                               AppConstants::columnScanTime, AppConstants::columnBarcode});
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setStretchLastSection(true);
    setColumnHidden(UploadState, true);
    // Image names are longer than the column's share of the screen: it widens to hold them.
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (topLeft.column() <= ImageName && bottomRight.column() >= ImageName) {
                    widenImageNameColumn(topLeft.row(), bottomRight.row());
                }
            });
}

void ScanRecordTable::widenImageNameColumn(int firstRow, int lastRow)
{
    // The column only ever widens, so the names listed before are held already: measuring
    // the whole column for every page would cost more the longer the session runs.
    int width = columnWidth(ImageName);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int needed = sizeHintForIndex(model()->index(row, ImageName)).width();
        width = qMax(width, showGrid() ? needed + 1 : needed);
    }
    if (width != columnWidth(ImageName)) {
        setColumnWidth(ImageName, width);
    }
}

void ScanRecordTable::addRecord(int row, const ScanRecord &record)
{
    insertRow(row);
    setRowHeight(row, 24);
    setItem(row, Index, newItem(QString::number(row + 1), true));
    setItem(row, UploadState, newItem(QString()));
    setItem(row, ImageName, newItem(FileUtil::instance()->fileName(record.filePath), true));
    setItem(row, FilePath, newItem(record.filePath, true));
    setItem(row, ScanTime,
            newItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    setItem(row, Barcode, newItem(record.barcode, true));
    // The view sizes its scroll range for new rows only when it next lays itself out: scrolled
    // before that, the new row stays below the range, half under the horizontal scroll bar.
    updateGeometries();
    scrollTo(model()->index(row, Index));
}

QString ScanRecordTable::pagePath(int row) const
{
    const QTableWidgetItem *cell = item(row, FilePath);
    return cell ? cell->text() : QString();
}

void ScanRecordTable::markSheetUploaded(const QString &firstPage, int pages)
{
    const int firstRow = BatchFolder::pageNumber(FileUtil::instance()->fileName(firstPage)) - 1;
    if (firstRow < 0 || pagePath(firstRow) != firstPage) {
        return;
    }
    for (int row = firstRow; row < firstRow + pages && row < rowCount(); ++row) {
        setItem(row, UploadState, newItem(QStringLiteral("已上传")));
    }
}

void ScanRecordTable::showUploadState(bool shown)
{
    setColumnHidden(UploadState, !shown);
}

void ScanRecordTable::removeRecords()
{
    for (int row = rowCount() - 1; row >= 0; --row) {
        removeRow(row);
    }
}
