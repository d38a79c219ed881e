#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QEvent;
class QLabel;
class QWidget;

// Shares a row's width out among the choice boxes it holds. One box, the kept box, is as wide
// as its longest entry needs, and at least 14 pixels per character of it, before anything else
// in the row; then every box is as wide as its longest entry while the row has room. Labels
// that yield go onto two lines first, in the order they were added, to make that room; only
// then do the boxes give way, the kept box last, so that every other item of the row keeps its
// full width. A box too narrow for its current entry shows the entry elided with "…" and the
// whole entry as its tool tip.
//
// It belongs to the row and works on the GUI thread, from the row's layout and resize events
// and the boxes' paint events.
class ChoiceRowFitter : public QObject
{
    Q_OBJECT

public:
    // Makes the two-line form of a label's text; a text it cannot break comes back unchanged.
    using TwoLines = std::function<QString(const QString &text)>;

    // `boxes` lie in the layout of `row`, `keptBox` among them; each keeps a minimum width it was
    // given beforehand.
    ChoiceRowFitter(QWidget *row, const QList<QComboBox *> &boxes, QComboBox *keptBox);

    // `label`, in the layout of `row`, shows its text as `twoLines` makes it while the boxes
    // need its room. Texts set on it meanwhile are taken as its whole text.
    void yieldFirst(QLabel *label, TwoLines twoLines);

    // The text `box` shows for its current entry at its present width.
    static QString shownText(const QComboBox *box);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct YieldingLabel
    {
        QLabel *label = nullptr;
        TwoLines twoLines;
        QString whole;
    };

    void fit();
    // 14 pixels for each character of the kept box's longest entry.
    int keptWidth() const;
    // The width of `text`, one line for each of its lines, in the label's font.
    static int textWidth(const QLabel *label, const QString &text);
    static void paint(QComboBox *box);
    static void showWholeTextAsToolTip(QComboBox *box);

    QWidget *row;
    QList<QComboBox *> boxes;
    QComboBox *keptBox;
    QList<int> givenMinimumWidths;  // in the order of `boxes`
    QList<YieldingLabel> yielding;
};
