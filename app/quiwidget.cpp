#include "quiwidget.h"

#include "appconstants.h"
#include "iconhelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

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
    verticalLayout1->setContentsMargins(1, 1, 1, 1);
    widgetMain = new QWidget(this);
    widgetMain->setObjectName(QStringLiteral("widgetMain"));
    verticalLayout2 = new QVBoxLayout(widgetMain);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
    verticalLayout2->setSpacing(0);
    verticalLayout2->setContentsMargins(0, 0, 0, 0);

    widgetTitle = new QWidget(widgetMain);
    widgetTitle->setObjectName(QStringLiteral("widgetTitle"));
    widgetTitle->setMinimumHeight(30);
    widgetTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout4 = new QHBoxLayout(widgetTitle);
    horizontalLayout4->setObjectName(QStringLiteral("horizontalLayout4"));
    horizontalLayout4->setSpacing(0);
    horizontalLayout4->setContentsMargins(0, 0, 0, 0);
    labIco = new QLabel(widgetTitle);
    labIco->setObjectName(QStringLiteral("labIco"));
    labIco->setMinimumWidth(30);
    labIco->setAlignment(Qt::AlignCenter);
    horizontalLayout4->addWidget(labIco);
    labTitle = new QLabel(widgetTitle);
    labTitle->setObjectName(QStringLiteral("labTitle"));
    labTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    labTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout4->addWidget(labTitle);

    widgetMenu = new QWidget(widgetTitle);
    widgetMenu->setObjectName(QStringLiteral("widgetMenu"));
    horizontalLayout = new QHBoxLayout(widgetMenu);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    btnMenu = new QToolButton(widgetMenu);
    btnMenu->setObjectName(QStringLiteral("btnMenu"));
    btnMenu->setPopupMode(QToolButton::InstantPopup);
    btnMenu_Min = new QPushButton(widgetMenu);
    btnMenu_Min->setObjectName(QStringLiteral("btnMenu_Min"));
    btnMenu_Max = new QPushButton(widgetMenu);
    btnMenu_Max->setObjectName(QStringLiteral("btnMenu_Max"));
    btnMenu_Close = new QPushButton(widgetMenu);
    btnMenu_Close->setObjectName(QStringLiteral("btnMenu_Close"));
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(btnMenu), static_cast<QAbstractButton *>(btnMenu_Min),
          static_cast<QAbstractButton *>(btnMenu_Max),
          static_cast<QAbstractButton *>(btnMenu_Close)}) {
        button->setMinimumWidth(30);
        button->setMaximumWidth(30);
        button->setFocusPolicy(Qt::NoFocus);
        if (button != btnMenu) {
            button->setCursor(Qt::ArrowCursor);
        }
        horizontalLayout->addWidget(button);
    }
    horizontalLayout4->addWidget(widgetMenu);
    verticalLayout2->addWidget(widgetTitle);

    widget = new QWidget(widgetMain);
    widget->setObjectName(QStringLiteral("widget"));
    verticalLayout3 = new QVBoxLayout(widget);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout3"));
    verticalLayout3->setSpacing(0);
    verticalLayout3->setContentsMargins(0, 0, 0, 0);
    verticalLayout2->addWidget(widget);
    verticalLayout1->addWidget(widgetMain);

    connect(btnMenu_Close, SIGNAL(clicked(bool)), this, SLOT(on_btnMenu_Close_clicked()));
}

void QUIWidget::initForm()
{
    IconHelper::instance()->setIcon(btnMenu_Close, AppConstants::closeGlyph, 9);
    setProperty("form", true);
    widgetTitle->setProperty("form", "title");
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    windowTitleText = QStringLiteral("QUI Demo");
    titleAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    mainWidget = nullptr;
    btnMenu->setVisible(false);
    installEventFilter(this);
    widgetTitle->installEventFilter(this);
}

void QUIWidget::on_btnMenu_Close_clicked()
{
    close();
}

void QUIWidget::setPixmap(QUIWidget::Widget widget, const QString &file, const QSize &size)
{
    const QPixmap pixmap = QPixmap(file).scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
    if (widget == IconLabel) {
        labIco->setPixmap(pixmap);
    } else if (widget == CloseButton) {
        btnMenu_Close->setIcon(QIcon(file));
    }
}

void QUIWidget::setVisible(QUIWidget::Widget widget, bool visible)
{
    if (widget == IconLabel) {
        labIco->setVisible(visible);
    } else if (widget == MenuButton) {
        btnMenu->setVisible(visible);
    } else if (widget == CloseButton) {
        btnMenu_Close->setVisible(visible);
    }
}

void QUIWidget::setOnlyCloseBtn()
{
    btnMenu->setVisible(false);
    btnMenu_Min->setVisible(false);
    btnMenu_Max->setVisible(false);
}

void QUIWidget::setTitleHeight(int height)
{
    widgetTitle->setFixedHeight(height);
}

void QUIWidget::setBtnWidth(int width)
{
    labIco->setFixedWidth(width);
    btnMenu->setFixedWidth(width);
    btnMenu_Min->setFixedWidth(width);
    btnMenu_Max->setFixedWidth(width);
    btnMenu_Close->setFixedWidth(width);
}

void QUIWidget::setTitle(const QString &title)
{
    if (title == windowTitleText) {
        return;
    }
    windowTitleText = title;
    labTitle->setText(title);
    setWindowTitle(labTitle->text());
}

void QUIWidget::setAlignment(Qt::Alignment alignment)
{
    if (alignment == titleAlignment) {
        return;
    }
    titleAlignment = alignment;
    labTitle->setAlignment(alignment);
}

void QUIWidget::setMainWidget(QWidget *mainWidget)
{
    if (this->mainWidget) {
        return;
    }
    verticalLayout3->addWidget(mainWidget);
    resize(mainWidget->width(), widgetTitle->height() + mainWidget->height());
    this->mainWidget = mainWidget;
}

bool QUIWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Dragging the title bar or the window's own area moves the frameless window.
    if ((watched == this || watched == widgetTitle) && drag.handle(this, event)) {
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
