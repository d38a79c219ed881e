#include "scanrecordtable.h"

#include "appconstants.h"
#include "batchfolder.h"
#include "fileutil.h"
#include "middleelidingdelegate.h"
#include "scanrecord.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

#include <utility>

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
    shares.clear();
    for (int column = 0; column < Columns; ++column) {
        shares << static_cast<int>(widths[column] * x);
        setColumnWidth(column, shares.last());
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
    // A name cut at its end would hide the page's number, the one part of it that differs.
    auto *names = new MiddleElidingDelegate(this);
    names->keepEnd(QRegularExpression(QStringLiteral("\\d{6}\\.[^.]*$")));
    setItemDelegateForColumn(ImageName, names);
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (topLeft.column() <= ImageName && bottomRight.column() >= ImageName) {
                    measureImageNames(topLeft.row(), bottomRight.row());
                }
            });
    fitColumns();
}

void ScanRecordTable::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    fitColumns();
}

void ScanRecordTable::measureImageNames(int firstRow, int lastRow)
{
    // Only the rows that changed are measured: measuring the whole column for every page would
    // cost more the longer the session runs.
    const int before = widestName;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int needed = sizeHintForIndex(model()->index(row, ImageName)).width();
        widestName = qMax(widestName, showGrid() ? needed + 1 : needed);
    }
    if (widestName != before) {
        fitColumns();
    }
}

void ScanRecordTable::fitColumns()
{
    if (shares.size() != Columns) {
        return;
    }
    const QHeaderView *header = horizontalHeader();
    const int nameWanted = qMax(shares.at(ImageName), widestName);
    const auto room = [this](int index, int state) {
        return viewport()->width() - index - (isColumnHidden(UploadState) ? 0 : state);
    };
    // The columns before the names hold their titles and numbers whole, and keep their shares
    // of the desktop only where the names have room beside them.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int number = fontMetrics().horizontalAdvance(QString::number(qMax(rowCount(), 1)));
    const int indexNeeds = qMax(header->sectionSizeHint(Index), number + 2 * margin + 1);
    const int stateNeeds = header->sectionSizeHint(UploadState);
    int index = qMax(shares.at(Index), indexNeeds);
    int state = qMax(shares.at(UploadState), stateNeeds);
    if (room(index, state) < nameWanted) {
        index = indexNeeds;
        state = stateNeeds;
    }
    // The title stays whole, even where the pane is narrower still.
    const int name = qMax(header->sectionSizeHint(ImageName), qMin(nameWanted, room(index, state)));
    for (const auto &[column, width] :
         {std::pair{int(Index), index}, std::pair{int(UploadState), state},
          std::pair{int(ImageName), name}}) {
        if (columnWidth(column) != width) {
            setColumnWidth(column, width);
        }
    }
}

void ScanRecordTable::addRecord(int row, const ScanRecord &record)
{
    insertRow(row);
    setRowHeight(row, 24);
    setItem(row, Index, newItem(QString::number(row + 1), true));
    setItem(row, UploadState, newItem(QString()));
    QTableWidgetItem *name = newItem(FileUtil::instance()->fileName(record.filePath), true);
    name->setToolTip(name->text());
    setItem(row, ImageName, name);
    setItem(row, FilePath, newItem(record.filePath, true));
    setItem(row, ScanTime,
            newItem(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    setItem(row, Barcode, newItem(record.barcode, true));
    fitColumns();  // a number of one more digit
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
    fitColumns();
}

void ScanRecordTable::removeRecords()
{
    for (int row = rowCount() - 1; row >= 0; --row) {
        removeRow(row);
    }
    widestName = 0;
    fitColumns();
}
