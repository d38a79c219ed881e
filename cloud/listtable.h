#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;
class QTableWidget;

// The tables the services' lists are read into: one row per item, one text cell per field, and
// the current row is the one chosen.
namespace ListTable {

// The text of a cell; empty when the cell was never set.
QString cellText(const QTableWidget *table, int row, int column);
void removeRows(QTableWidget *table);
void setRow(QTableWidget *table, int row, const QStringList &cells);
// Makes `row` the chosen one; false, choosing nothing, when the row has no cells.
bool chooseRow(QTableWidget *table, int row);

// A field of a list item as a cell shows it: a text as it is, a number in decimal.
QString text(const QJsonObject &item, const char *key);
QString number(const QJsonObject &item, const char *key);

}  // namespace ListTable
