#include "listtable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTableWidget>

namespace ListTable {

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

void removeRows(QTableWidget *table)
{
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        table->removeRow(row);
    }
}

void setRow(QTableWidget *table, int row, const QStringList &cells)
{
    for (int column = 0; column < cells.size(); ++column) {
        table->setItem(row, column, new QTableWidgetItem(cells.at(column)));
    }
}

bool chooseRow(QTableWidget *table, int row)
{
    QTableWidgetItem *cell = table->item(row, 0);
    if (!cell) {
        return false;
    }
    cell->setSelected(true);
    table->setCurrentItem(cell);
    return true;
}

QString text(const QJsonObject &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

QString number(const QJsonObject &item, const char *key)
{
    return QString::number(item.value(QLatin1String(key)).toInt());
}

}  // namespace ListTable
