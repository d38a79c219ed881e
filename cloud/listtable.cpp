/*
 * Turns each kind of list item into the row of text cells its table shows and writes such rows
 * into a QTableWidget; showRows fills the first rows and blanks any rows below them, and chooseRow
 * and showCurrentRow move the current row. The tables hold only text, so a changed list must be
 * shown again.
 */
#include "listtable.h"

#include <QTableWidget>

namespace ListTable {

QStringList cells(const ExamLists::Exam &exam)
{
    // Four cells only: the exam table's fifth column, for the school id, is never written here.
    return {exam.name, exam.grade, exam.date, exam.id};
}

QStringList cells(const ExamLists::Course &course)
{
    return {course.name, course.id, QString::number(course.pages), course.recordId};
}

QStringList cells(const ExamLists::School &school)
{
    return {school.name,
            QString::number(school.students),
            QString::number(school.uploaded),
            school.status,
            school.id,
            school.statusRecordId};
}

QStringList cells(const ExamLists::Archive &archive)
{
    // The delete button takes its column's cell.
    return {archive.fileName, QString::number(archive.sheets), archive.status, QString(),
            archive.id};
}

void setRow(QTableWidget *table, int row, const QStringList &cells)
{
    // Cells past the table's last column are dropped, and columns past the last cell keep what
    // they held.
    const int columns = qMin(cells.size(), table->columnCount());
    for (int column = 0; column < columns; ++column) {
        table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
}

void showRows(QTableWidget *table, const QList<QStringList> &rows, int minimumRows)
{
    table->setRowCount(qMax(rows.size(), minimumRows));
    for (int row = 0; row < rows.size(); ++row) {
        setRow(table, row, rows.at(row));
    }
    // Rows kept only for minimumRows lose their items, so a shorter list leaves no old text
    // behind. takeItem hands the item back to the caller, hence the delete.
    for (int row = rows.size(); row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            delete table->takeItem(row, column);
        }
    }
}

void removeRows(QTableWidget *table)
{
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        table->removeRow(row);
    }
}

bool chooseRow(QTableWidget *table, int row)
{
    QTableWidgetItem *cell = table->item(row, 0);
    // A negative or too large row, or one whose first cell was never set, has no item here.
    if (!cell) {
        return false;
    }
    cell->setSelected(true);
    table->setCurrentItem(cell);
    return true;
}

void showCurrentRow(QTableWidget *table, int row)
{
    if (!chooseRow(table, row)) {
        table->clearSelection();
        table->setCurrentItem(nullptr);
    }
}

}  // namespace ListTable
