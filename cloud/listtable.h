#pragma once

#include "examlists.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QTableWidget;

// How the services' lists show in a table: one row per item, one text cell per field in the
// columns below, counts in decimal, and the current row the chosen item. The tables are views;
// the values they show are kept by their owners.
namespace ListTable {

// The main window's exam table has a fifth column, for a school's id, that stays empty.
enum ExamColumn { ExamName, ExamGrade, ExamDate, ExamId, ExamSchoolId };
enum CourseColumn { CourseName, CourseId, CoursePages, CourseRecordId };
enum SchoolColumn {
    SchoolName,
    SchoolStudents,
    SchoolUploaded,
    SchoolStatus,
    SchoolId,
    SchoolStatusRecordId
};
enum ArchiveColumn { ArchiveName, ArchiveSheets, ArchiveStatus, ArchiveDelete, ArchiveId };

QStringList cells(const ExamLists::Exam &exam);
QStringList cells(const ExamLists::Course &course);
QStringList cells(const ExamLists::School &school);
QStringList cells(const ExamLists::Archive &archive);

// Writes `cells` into `row`, as far as the table has columns.
void setRow(QTableWidget *table, int row, const QStringList &cells);
// Shows `items` in the table's first rows, with as many rows as they need and at least
// `minimumRows`; the rows after them stay, emptied.
template <typename Item>
void show(QTableWidget *table, const QVector<Item> &items, int minimumRows = 0);
void showRows(QTableWidget *table, const QList<QStringList> &rows, int minimumRows = 0);
void removeRows(QTableWidget *table);
// Makes `row` the current one; false, changing nothing, when the row has no cells.
bool chooseRow(QTableWidget *table, int row);
// Shows `row` as the current one, or none when it is negative.
void showCurrentRow(QTableWidget *table, int row);

template <typename Item>
void show(QTableWidget *table, const QVector<Item> &items, int minimumRows)
{
    QList<QStringList> rows;
    for (const Item &item : items) {
        rows << cells(item);
    }
    showRows(table, rows, minimumRows);
}

}  // namespace ListTable
