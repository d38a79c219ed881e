#include "middleelidingdelegate.h"

#include <QApplication>
#include <QStyle>

QString MiddleElidingDelegate::shownText(const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *view = option.widget;
    const QStyle *style = view ? view->style() : QApplication::style();
    // Styles keep a focus frame's margin and a pixel from either side of the text's room.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    return cell.fontMetrics.elidedText(cell.text, Qt::ElideMiddle, room.width() - 2 * margin);
}

void MiddleElidingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = shownText(option, index);
    cell.textElideMode = Qt::ElideNone;
    const QWidget *view = option.widget;
    (view ? view->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
}
