#pragma once

#include <QStyledItemDelegate>

// Places the widget of a table cell in the middle of its cell, at its own size, where an item
// view would stretch it over the cell or, when its size is fixed, leave it in the top left
// corner.
class CentredCellWidgetDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};
