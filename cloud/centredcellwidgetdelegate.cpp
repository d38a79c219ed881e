/*
 * Gives each cell widget its own size, centred in its cell, instead of the cell's whole rectangle.
 */
#include "centredcellwidgetdelegate.h"

#include <QStyle>
#include <QWidget>

void CentredCellWidgetDelegate::updateEditorGeometry(QWidget *editor,
                                                     const QStyleOptionViewItem &option,
                                                     const QModelIndex &) const
{
    // The cell bounds the size last: a 120×30 hint in an 80×40 cell gives 80×30.
    const QSize size = editor->sizeHint()
                           .expandedTo(editor->minimumSize())
                           .boundedTo(editor->maximumSize())
                           .boundedTo(option.rect.size());
    editor->setGeometry(QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect));
}
