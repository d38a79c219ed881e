#pragma once

#include <QRegularExpression>
#include <QStyledItemDelegate>

// Shows a text that its cell cannot hold with its middle left out ("…"), so that both its
// beginning and its end stay in view: of a path, its top folder and its file name. Qt's own
// middle eliding in item views also cuts the end of the text.
class MiddleElidingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The end of a text that `pattern` matches stays whole, and only what comes before it
    // gives way: of a page's name, its number. Qt leaves out the very middle, which may be
    // where the number begins.
    void keepEnd(const QRegularExpression &pattern) { keptEnd = pattern; }

    // The text the cell shows, with the option of the view that draws it.
    QString shownText(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    QRegularExpression keptEnd;
};
