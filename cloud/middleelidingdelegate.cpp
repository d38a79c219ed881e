/*
 * Draws item-view cells with a text that shownText has already cut to fit. The middle is left out,
 * but the end that keepEnd's pattern matches stays whole. paint swaps that text into the cell's
 * option and turns the style's own eliding off.
 */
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
    const int width = room.width() - 2 * margin;
    const QFontMetrics &metrics = cell.fontMetrics;
    const QRegularExpressionMatch end =
        keptEnd.pattern().isEmpty() ? QRegularExpressionMatch() : keptEnd.match(cell.text);
    // Qt's middle eliding is used when no pattern was set, when nothing matches, or when the whole
    // text fits; it returns a text that fits unchanged.
    if (!end.hasMatch() || metrics.horizontalAdvance(cell.text) <= width) {
        return metrics.elidedText(cell.text, Qt::ElideMiddle, width);
    }
    const QString tail = cell.text.mid(end.capturedStart());
    const int tailWidth = metrics.horizontalAdvance(tail);
    // When the kept end and an ellipsis cannot both fit, the text is cut from the left, so its end
    // still shows.
    if (tailWidth + metrics.horizontalAdvance(QChar(0x2026)) > width) {
        return metrics.elidedText(cell.text, Qt::ElideLeft, width);
    }
    // Otherwise the part before the match is cut on its right to fit in what the tail leaves. With
    // a 100-pixel room and a 30-pixel tail, the head gets 70 pixels, ellipsis included.
    return metrics.elidedText(cell.text.left(end.capturedStart()), Qt::ElideRight,
                              width - tailWidth) +
           tail;
}

void MiddleElidingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = shownText(option, index);
    // The text already fits; with eliding left on, the style could cut it again.
    cell.textElideMode = Qt::ElideNone;
    const QWidget *view = option.widget;
    (view ? view->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
}
