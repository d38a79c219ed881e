/*
 * Builds a scroll area holding a content widget whose frame carries a grid; setWidget refills that
 * grid in rows of a given width. The scroll area is in no layout, so resizeEvent sizes it to the
 * whole widget, and widgetResizable makes the content follow the viewport.
 */
#include "panelwidget.h"

#include <QFrame>
#include <QGridLayout>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

PanelWidget::PanelWidget(QWidget *parent) : QWidget(parent)
{
    scrollAreaMain = new QScrollArea(this);
    scrollAreaMain->setObjectName(QStringLiteral("scrollAreaMain"));
    scrollAreaMain->setWidgetResizable(true);

    auto *content = new QWidget();
    content->setGeometry(0, 0, 100, 100);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    frameMain = new QFrame(content);
    frameMain->setObjectName(QStringLiteral("frameMain"));
    frameMain->setStyleSheet(QStringLiteral("QFrame#frameMain{border-width:0px}"));
    contentLayout->addWidget(frameMain);

    gridLayout = new QGridLayout(frameMain);
    gridLayout->setSpacing(0);
    scrollAreaMain->setWidget(content);
}

QSize PanelWidget::sizeHint() const
{
    return QSize(300, 200);
}

QSize PanelWidget::minimumSizeHint() const
{
    return QSize(20, 20);
}

void PanelWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout holds the scroll area, so without this it would keep its first size.
    scrollAreaMain->resize(size());
}

void PanelWidget::setWidget(const QList<QWidget *> &widgets, int columnCount)
{
    columnCount = qMax(1, columnCount);
    // Each old item goes together with its widget, so the widgets placed by an earlier call are
    // deleted.
    while (QLayoutItem *item = gridLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Widgets placed by hand without the layout are children of the frame as well.
    qDeleteAll(frameMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));

    int row = 0;
    int column = 0;
    // With 3 columns and 7 widgets, rows 0 and 1 take three each, row 2 takes one, and the spacer
    // lands in row 3.
    for (int placed = 1; placed <= widgets.size(); ++placed) {
        gridLayout->addWidget(widgets.at(placed - 1), row, column);
        ++column;
        if (placed % columnCount == 0) {
            ++row;
            column = 0;
        }
    }
    // An expanding spacer below the last row keeps the grid at the top of the frame; for an empty
    // list it sits in row 1.
    gridLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding),
                        row + 1, 0);
}

void PanelWidget::setMargin(int left, int top, int right, int bottom)
{
    gridLayout->setContentsMargins(left, top, right, bottom);
}

void PanelWidget::setMargin(int margin)
{
    gridLayout->setContentsMargins(margin, margin, margin, margin);
}

void PanelWidget::setSpacing(int space)
{
    gridLayout->setSpacing(space);
}
