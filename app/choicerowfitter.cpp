#include "choicerowfitter.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

// The most of the window's minimum width a box holds: made narrower, the window gives the row
// less room to share out.
const int narrowestBox = 80;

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

ChoiceRowFitter::ChoiceRowFitter(QWidget *row, const QList<QComboBox *> &boxes)
    : QObject(row), row(row), boxes(boxes)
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
    const QMargins margins = layout->contentsMargins();
    int room = row->contentsRect().width() - margins.left() - margins.right();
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

    // Every box is as wide as its entries need, up to a common level: the highest level whose
    // widths the room holds. A box never goes below the minimum it was given.
    QList<int> natural;
    int highest = 0;
    for (QComboBox *box : qAsConst(boxes)) {
        natural << (box->isHidden() ? 0 : box->sizeHint().width());
        highest = qMax(highest, natural.last());
    }
    const auto widthAt = [&](int index, int level) {
        return qMax(givenMinimumWidths.at(index), qMin(natural.at(index), level));
    };
    const auto fits = [&](int level) {
        int total = 0;
        for (int i = 0; i < boxes.size(); ++i) {
            total += boxes.at(i)->isHidden() ? 0 : widthAt(i, level);
        }
        return total <= room;
    };
    int level = 0;
    for (int step = highest; step > 0; step /= 2) {
        while (level + step <= highest && fits(level + step)) {
            level += step;
        }
    }
    for (int i = 0; i < boxes.size(); ++i) {
        const int width = widthAt(i, level);
        // Only the upper limit follows the room, so that the window can still be made narrower.
        boxes.at(i)->setMinimumWidth(qMax(givenMinimumWidths.at(i), qMin(width, narrowestBox)));
        boxes.at(i)->setMaximumWidth(width);
    }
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
