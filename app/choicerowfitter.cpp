#include "choicerowfitter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// The most of the window's minimum width a box holds: made narrower, the window gives the row
// less room to share out.
const int narrowestBox = 80;

// The kept box's width for each character of its longest entry.
const int pixelsPerCharacter = 14;

// As the box draws itself, short of its hovered arrow, which it keeps to itself.
QStyleOptionComboBox styleOption(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    if (box->hasFocus() && !option.editable) {
        option.state |= QStyle::State_Selected;
    }
    option.subControls = QStyle::SC_All;
    option.currentText = box->currentText();
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    if (box->view()->isVisible()) {
        option.state |= QStyle::State_On;
    }
    return option;
}

}  // namespace

ChoiceRowFitter::ChoiceRowFitter(QWidget *row, const QList<QComboBox *> &boxes, QComboBox *keptBox)
    : QObject(row), row(row), boxes(boxes), keptBox(keptBox)
{
    row->installEventFilter(this);
    for (QComboBox *box : boxes) {
        givenMinimumWidths << box->minimumWidth();
        // Its natural width follows the entries it holds, not those it had when first shown.
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->installEventFilter(this);
        connect(box, &QComboBox::currentTextChanged, this, [box] { showWholeTextAsToolTip(box); });
    }
}

void ChoiceRowFitter::yieldFirst(QLabel *label, TwoLines twoLines)
{
    yielding.append({label, std::move(twoLines), label->text()});
}

QString ChoiceRowFitter::shownText(const QComboBox *box)
{
    const QStyleOptionComboBox option = styleOption(box);
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    // The box asks for its text's width in its field. Names of one list share their beginnings
    // (the school year, the town), so their ends are kept too, while there is room for both.
    const int width = field.width();
    const QString both = box->fontMetrics().elidedText(box->currentText(), Qt::ElideMiddle, width);
    return both.size() > 1
               ? both
               : box->fontMetrics().elidedText(box->currentText(), Qt::ElideRight, width);
}

bool ChoiceRowFitter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == row) {
        // The row's layout has handled the event already: the boxes' new limits make it lay the
        // row out once more.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
            fit();
        }
        return false;
    }
    auto *box = qobject_cast<QComboBox *>(watched);
    if (box && boxes.contains(box)) {
        if (event->type() == QEvent::Paint) {
            paint(box);
            return true;
        }
        if (event->type() == QEvent::Resize) {
            showWholeTextAsToolTip(box);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ChoiceRowFitter::fit()
{
    QLayout *layout = row->layout();
    if (!layout) {
        return;
    }
    for (YieldingLabel &item : yielding) {
        const QString shown = item.label->text();
        if (shown != item.whole && shown != item.twoLines(item.whole)) {
            item.whole = shown;
        }
    }

    // The room the boxes share: the row less the items that keep their widths and the yielding
    // labels at their whole widths.
    const QMargins margins = layout->contentsMargins();
    int room = row->contentsRect().width() - margins.left() - margins.right();
    QList<int> spared;  // what each yielding label gives back on two lines, in `yielding` order
    int itemsShown = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->isEmpty()) {
            continue;
        }
        ++itemsShown;
        if (!boxes.contains(qobject_cast<QComboBox *>(item->widget()))) {
            room -= item->sizeHint().width();
        }
    }
    room -= qMax(0, layout->spacing()) * qMax(0, itemsShown - 1);
    for (const YieldingLabel &item : qAsConst(yielding)) {
        if (item.label->isHidden()) {
            spared << 0;
            continue;
        }
        // From the width the label asks for its present text, whichever form that is.
        const int whole = textWidth(item.label, item.whole);
        room -= whole - textWidth(item.label, item.label->text());
        spared << whole - textWidth(item.label, item.twoLines(item.whole));
    }

    QList<int> natural;
    for (QComboBox *box : qAsConst(boxes)) {
        natural << (box->isHidden() ? 0 : box->sizeHint().width());
    }
    const int kept = boxes.indexOf(keptBox);
    if (kept >= 0 && !keptBox->isHidden()) {
        natural[kept] = qMax(natural.at(kept), keptWidth());
    }
    int wanted = 0;
    for (int width : qAsConst(natural)) {
        wanted += width;
    }
    int yieldingLines = 0;
    while (yieldingLines < yielding.size() && room < wanted) {
        room += spared.at(yieldingLines++);
    }
    for (int i = 0; i < yielding.size(); ++i) {
        const YieldingLabel &item = yielding.at(i);
        item.label->setText(i < yieldingLines ? item.twoLines(item.whole) : item.whole);
    }

    // The kept box takes what it needs, short of what the others cannot do without.
    const auto floorOf = [&](int index) {
        return boxes.at(index)->isHidden()
                   ? 0
                   : qMax(givenMinimumWidths.at(index), qMin(natural.at(index), narrowestBox));
    };
    int keptBoxWidth = kept >= 0 ? givenMinimumWidths.at(kept) : 0;
    int othersRoom = room;
    if (kept >= 0 && !keptBox->isHidden()) {
        int othersFloor = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            othersFloor += i == kept ? 0 : floorOf(i);
        }
        keptBoxWidth = qMax(keptBoxWidth, qMin(natural.at(kept), room - othersFloor));
        othersRoom -= keptBoxWidth;
    }

    // Every other box is as wide as its entries need, up to a common level: the highest level
    // whose widths the room holds. A box never goes below the minimum it was given.
    int highest = 0;
    for (int i = 0; i < boxes.size(); ++i) {
        highest = i == kept ? highest : qMax(highest, natural.at(i));
    }
    const auto widthAt = [&](int index, int level) {
        return qMax(givenMinimumWidths.at(index), qMin(natural.at(index), level));
    };
    const auto fits = [&](int level) {
        int total = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            total += i == kept || boxes.at(i)->isHidden() ? 0 : widthAt(i, level);
        }
        return total <= othersRoom;
    };
    int level = 0;
    for (int step = highest; step > 0; step /= 2) {
        while (level + step <= highest && fits(level + step)) {
            level += step;
        }
    }
    for (int i = 0; i < boxes.size(); ++i) {
        const int width = i == kept ? keptBoxWidth : widthAt(i, level);
        // Only the upper limit follows the room, so that the window can still be made narrower.
        boxes.at(i)->setMinimumWidth(qMax(givenMinimumWidths.at(i), qMin(width, narrowestBox)));
        boxes.at(i)->setMaximumWidth(width);
    }
}

int ChoiceRowFitter::keptWidth() const
{
    int longest = 0;
    for (int i = 0; i < keptBox->count(); ++i) {
        longest = qMax(longest, keptBox->itemText(i).size());
    }
    return longest * pixelsPerCharacter;
}

int ChoiceRowFitter::textWidth(const QLabel *label, const QString &text)
{
    // As the label measures its text; its margins are the same whatever the text.
    return label->fontMetrics()
        .boundingRect(QRect(0, 0, 2000, 2000), int(Qt::AlignLeft | Qt::TextExpandTabs), text)
        .width();
}

void ChoiceRowFitter::paint(QComboBox *box)
{
    QStylePainter painter(box);
    painter.setPen(box->palette().color(QPalette::Text));
    QStyleOptionComboBox option = styleOption(box);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shownText(box);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ChoiceRowFitter::showWholeTextAsToolTip(QComboBox *box)
{
    const QString whole = box->currentText();
    box->setToolTip(shownText(box) == whole ? QString() : whole);
}
