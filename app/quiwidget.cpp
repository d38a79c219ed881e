/*
 * Builds a frameless dialog: an outer layout with 1-pixel margins holds a main widget, which
 * stacks the custom title bar above a content area for one main widget. initControl has to run
 * before initForm, because initForm dresses the title bar and hides parts that initControl
 * creates. The slots set the bar's icon, visibility, sizes and title, with Widget values picking
 * the part. Dragging is done in eventFilter, which the dialog installs on itself and on the bar.
 */
#include "quiwidget.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

QUIWidget::QUIWidget(QWidget *parent) : QDialog(parent)
{
    initControl();
    initForm();
}

void QUIWidget::initControl()
{
    setObjectName(QStringLiteral("QUIWidget"));
    resize(300, 200);

    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setObjectName(QStringLiteral("verticalLayout1"));
    verticalLayout1->setSpacing(0);
    // The 1-pixel margins leave a border of the dialog itself around everything else.
    verticalLayout1->setContentsMargins(1, 1, 1, 1);
    widgetMain = new QWidget(this);
    widgetMain->setObjectName(QStringLiteral("widgetMain"));
    verticalLayout2 = new QVBoxLayout(widgetMain);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);

    FramelessTitleBar::Parts parts;
    parts.buttons = FramelessTitleBar::AllButtons;
    titleBar = FramelessTitleBar(widgetMain, parts);
    // The bar is added first, so it sits above the content area.
    verticalLayout2->addWidget(titleBar.widgets().bar);

    widget = new QWidget(widgetMain);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout3 = new QVBoxLayout(widget);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout3"));
    verticalLayout3->setSpacing(0);
    verticalLayout3->setContentsMargins(0, 0, 0, 0);
    verticalLayout2->addWidget(widget);
    verticalLayout1->addWidget(widgetMain);

    // The bar's close button closes this dialog; this string-based connect is checked only at run
    // time.
    connect(titleBar.widgets().close, SIGNAL(clicked(bool)), this,
            SLOT(on_btnMenu_Close_clicked()));
}

void QUIWidget::initForm()
{
    titleBar.dress(this, {});
    windowTitleText = QStringLiteral("QUI Demo");
    titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    mainWidget = nullptr;
    // The menu button starts hidden; setVisible(MenuButton) shows it.
    titleBar.widgets().menu->setVisible(false);
    // Both filters feed the drag handling in eventFilter.
    installEventFilter(this);
    titleBar.widgets().bar->installEventFilter(this);
}

void QUIWidget::on_btnMenu_Close_clicked()
{
    close();
}

void QUIWidget::setPixmap(QUIWidget::Widget widget, const QString &file, const QSize &size)
{
    const FramelessTitleBar::Widgets &bar = titleBar.widgets();
    // Scaled into `size` (16×16 by default) with its aspect ratio kept. Only the icon label uses
    // the scaled copy; the close button takes the file as an icon.
    const QPixmap pixmap = QPixmap(file).scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (widget == IconLabel) {
        bar.icon->setPixmap(pixmap);
    } else if (widget == CloseButton) {
        bar.close->setIcon(QIcon(file));
    }
}

void QUIWidget::setVisible(QUIWidget::Widget widget, bool visible)
{
    const FramelessTitleBar::Widgets &bar = titleBar.widgets();
    if (widget == IconLabel) {
        bar.icon->setVisible(visible);
    } else if (widget == MenuButton) {
        bar.menu->setVisible(visible);
    } else if (widget == CloseButton) {
        bar.close->setVisible(visible);
    }
}

void QUIWidget::setOnlyCloseBtn()
{
    const FramelessTitleBar::Widgets &bar = titleBar.widgets();
    bar.menu->setVisible(false);
    bar.minimise->setVisible(false);
    bar.maximise->setVisible(false);
}

void QUIWidget::setTitleHeight(int height)
{
    titleBar.widgets().bar->setFixedHeight(height);
}

void QUIWidget::setBtnWidth(int width)
{
    const FramelessTitleBar::Widgets &bar = titleBar.widgets();
    bar.icon->setFixedWidth(width);
    bar.menu->setFixedWidth(width);
    bar.minimise->setFixedWidth(width);
    bar.maximise->setFixedWidth(width);
    bar.close->setFixedWidth(width);
}

void QUIWidget::setTitle(const QString &title)
{
    // An equal title returns before the label or the window title is touched.
    if (title == windowTitleText) {
        return;
    }
    windowTitleText = title;
    QLabel *label = titleBar.widgets().title;
    label->setText(title);
    // The window title is copied from the label, so the two read the same.
    setWindowTitle(label->text());
}

void QUIWidget::setAlignment(Qt::Alignment alignment)
{
    if (alignment == titleAlignment) {
        return;
    }
    titleAlignment = alignment;
    titleBar.widgets().title->setAlignment(alignment);
}

void QUIWidget::setMainWidget(QWidget *mainWidget)
{
    // Only the first main widget is taken; later calls change nothing.
    if (this->mainWidget) {
        return;
    }
    verticalLayout3->addWidget(mainWidget);
    // Sized to the widget plus the bar: a 400×300 widget under a 30-pixel bar gives 400×330. The
    // 1-pixel outer margins are not counted.
    resize(mainWidget->width(), titleBar.widgets().bar->height() + mainWidget->height());
    this->mainWidget = mainWidget;
}

bool QUIWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging the title bar or the window's own area moves the frameless window.
    if ((watched == this || watched == titleBar.widgets().bar) && drag.handle(this, event)) {
        // An event the tracker takes is swallowed; others go on to QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
