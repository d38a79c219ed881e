/*
 * Builds a single frameless, always-on-top notice box whose one label shows the message text.
 * Nested layouts hold that label inside a sunken box frame. The instance is created on first use
 * through a factory. The box filters its own events so that the drag tracker can move it.
 */
#include "wmessagebox.h"

#include "appconstants.h"
#include "noticelabel.h"
#include "singleton.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

WMessageBox *WMessageBox::instance()
{
    // The factory is a lambda inside a member function, so it can reach the private constructor.
    return Singleton<WMessageBox>::instance([] { return new WMessageBox; });
}

WMessageBox::WMessageBox() : QDialog(nullptr)
{
    initControl();
    initForm();
}

void WMessageBox::initControl()
{
    setObjectName(QStringLiteral("WMessageBox"));
    resize(180, 120);

    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setObjectName(QStringLiteral("verticalLayout1"));
    verticalLayout1->setSpacing(0);
    verticalLayout1->setContentsMargins(1, 1, 1, 1);

    widgetMain = new QWidget(this);
    widgetMain->setObjectName(QStringLiteral("widgetMain"));
    verticalLayout2 = new QVBoxLayout(widgetMain);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout2"));
    verticalLayout2->setSpacing(5);
    verticalLayout2->setContentsMargins(5, 5, 5, 5);

    frame = new QFrame(widgetMain);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    verticalLayout4 = new QVBoxLayout(frame);
    verticalLayout4->setObjectName(QStringLiteral("verticalLayout4"));
    int left = 0;
    int right = 0;
    int bottom = 0;
    // Only the top margin of the frame's layout is changed. The other three margins are read back
    // so their default values are kept.
    verticalLayout4->getContentsMargins(&left, nullptr, &right, &bottom);
    verticalLayout4->setContentsMargins(left, 9, right, bottom);

    horizontalLayout1 = new QHBoxLayout();
    horizontalLayout1->setObjectName(QStringLiteral("horizontalLayout1"));
    labInfo = new NoticeLabel(frame);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The minimum height, together with word wrap, leaves room for a wrapped line in 18-point
    // text.
    labInfo->setMinimumHeight(33);
    labInfo->setScaledContents(false);
    labInfo->setWordWrap(true);
    labInfo->setFont(QFont(AppConstants::appFontFamily, 18));
    horizontalLayout1->addWidget(labInfo);

    verticalLayout4->addLayout(horizontalLayout1);
    verticalLayout2->addWidget(frame);
    verticalLayout1->addWidget(widgetMain);
    widgetMain->raise();
    frame->raise();
}

void WMessageBox::initForm()
{
    // Without a title bar the window cannot be moved by the system, so moving it is left to the
    // event filter.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setFixedSize(370, 120);
    // The box filters its own events, so the drag tracker sees presses and moves on the dialog
    // itself.
    installEventFilter(this);
}

void WMessageBox::setMessage(const QString &msg, int type, int closeSec)
{
    // Only the text changes, so an earlier message is replaced and not added to.
    Q_UNUSED(type)
    Q_UNUSED(closeSec)
    labInfo->setText(msg);
}

bool WMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    // An event that the drag tracker handles is consumed. Any other event goes on to the default
    // filter.
    return drag.handle(this, event) || QObject::eventFilter(watched, event);
}

void WMessageBox::closeEvent(QCloseEvent *event)
{
    // Closing only hides the box; the dialog's reject handling is not wanted here.
    event->accept();
}
