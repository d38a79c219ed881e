#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;
class QEvent;
class QWidget;

// Shares a row's width out among the choice boxes it holds: each box is as wide as its longest
// entry while the row has room; when it has not, the boxes give way, so that every other item of
// the row keeps its full width. A box too narrow for its current entry shows the entry elided
// with "…" and the whole entry as its tool tip.
//
// It belongs to the row and works on the GUI thread, from the row's layout and resize events
// and the boxes' paint events.
class ChoiceRowFitter : public QObject
{
    Q_OBJECT

public:
    // `boxes` lie in the layout of `row`; each keeps a minimum width it was given beforehand.
    ChoiceRowFitter(QWidget *row, const QList<QComboBox *> &boxes);

    // The text `box` shows for its current entry at its present width.
    static QString shownText(const QComboBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    static void paint(QComboBox *box);
    static void showWholeTextAsToolTip(QComboBox *box);

    QWidget *row;
    QList<QComboBox *> boxes;
    QList<int> givenMinimumWidths;  // in the order of `boxes`
};
