/*
 * A frameless dialog that asks for one value. The constructor builds the widgets, dresses the
 * window and starts a one-second timer. setParameter picks the line edit or the combo box and arms
 * the countdown, which checkSec shows in the title bar before closing the box. OK stores the
 * visible field's text and finishes with QMessageBox::Ok; Cancel and the close button finish with
 * QMessageBox::Cancel.
 */
#include "inputbox.h"

#include "appconstants.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

InputBox::InputBox(QWidget *parent) : QDialog(parent)
{
    // initForm needs the title bar and the title text that initControl builds.
    initControl();
    initForm();
}

void InputBox::initControl()
{
    setObjectName(QStringLiteral("InputBox"));
    resize(280, 150);

    verticalLayout1 = new QVBoxLayout(this);
    verticalLayout1->setObjectName(QStringLiteral("verticalLayout1"));
    verticalLayout1->setSpacing(0);
    verticalLayout1->setContentsMargins(1, 1, 1, 1);

    FramelessTitleBar::Parts parts;
    // The countdown part builds the time label that checkSec and setParameter write to. Parts'
    // default buttons give just the close button, which is connected below.
    parts.countdown = true;
    parts.flatButtons = true;
    titleBar = FramelessTitleBar(this, parts);
    verticalLayout1->addWidget(titleBar.widgets().bar);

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
    verticalLayout3 = new QVBoxLayout(frame);
    verticalLayout3->setObjectName(QStringLiteral("verticalLayout3"));
    labInfo = new QLabel(frame);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setWordWrap(true);
    verticalLayout3->addWidget(labInfo);
    txtValue = new QLineEdit(frame);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    verticalLayout3->addWidget(txtValue);
    cboxValue = new QComboBox(frame);
    cboxValue->setObjectName(QStringLiteral("cboxValue"));
    verticalLayout3->addWidget(cboxValue);
    lay = new QHBoxLayout();
    lay->setObjectName(QStringLiteral("lay"));
    lay->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnOk = new QPushButton(frame);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setMinimumWidth(80);
    btnOk->setIcon(QIcon(QStringLiteral(":/image/btn_ok.png")));
    lay->addWidget(btnOk);
    btnCancel = new QPushButton(frame);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setMinimumWidth(80);
    btnCancel->setIcon(QIcon(QStringLiteral(":/image/btn_close.png")));
    lay->addWidget(btnCancel);
    verticalLayout3->addLayout(lay);
    verticalLayout2->addWidget(frame);
    verticalLayout1->addWidget(widgetMain);

    titleBar.widgets().title->setText(QStringLiteral("输入框"));
    btnOk->setText(QStringLiteral("确定"));
    btnCancel->setText(QStringLiteral("取消"));
    setTabOrder(txtValue, btnOk);
    setTabOrder(btnOk, btnCancel);

    connect(btnOk, SIGNAL(clicked()), this, SLOT(on_btnOk_clicked()));
    connect(titleBar.widgets().close, SIGNAL(clicked(bool)), this,
            SLOT(on_btnMenu_Close_clicked()));
    connect(btnCancel, SIGNAL(clicked()), this, SLOT(on_btnMenu_Close_clicked()));
}

void InputBox::initForm()
{
    FramelessTitleBar::Dress dress;
    dress.iconGlyph = AppConstants::titleIconGlyph;
    dress.iconSize = 11;
    dress.staysOnTop = true;
    // The default Dress puts a glyph on the close button only. movedByApplication stays false, so
    // the box drags itself through its event filter.
    titleBar.dress(this, dress);
    setFixedSize(280, 150);
    setWindowTitle(titleBar.widgets().title->text());
    const QList<QPushButton *> buttons = frame->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        button->setMinimumWidth(80);
        button->setIconSize(QSize(18, 18));
    }
    closeSec = 0;
    currentSec = 0;
    // The timer runs from construction onward, but its ticks do nothing until setParameter gives
    // closeSec a non-zero value.
    countdown.setInterval(1000);
    connect(&countdown, &QTimer::timeout, this, &InputBox::checkSec);
    countdown.start();
    installEventFilter(this);
}

void InputBox::checkSec()
{
    // A closeSec of zero means no countdown, and the label stays empty.
    if (closeSec == 0) {
        return;
    }
    // With closeSec 3, setParameter's own call shows 3, the next two ticks show 2 and 1, and the
    // third tick closes the box.
    if (currentSec < closeSec) {
        ++currentSec;
    } else {
        close();
    }
    titleBar.widgets().time->setText(
        QStringLiteral("关闭倒计时 %1 s").arg(closeSec - currentSec + 1));
}

void InputBox::setParameter(const QString &title, int type, int closeSec,
                            const QString &defaultValue, bool pwd)
{
    this->closeSec = closeSec;
    currentSec = 0;
    titleBar.widgets().time->clear();
    labInfo->setText(title);
    // Calling checkSec here shows the first count at once rather than a second later.
    checkSec();
    // Type 0 keeps the line edit, with defaultValue as its placeholder. Type 1 keeps the combo
    // box, filled from defaultValue split at '|' with empty items kept, so "a||b" gives three
    // choices. Any other type leaves both fields showing.
    if (type == 0) {
        cboxValue->setVisible(false);
        txtValue->setPlaceholderText(defaultValue);
        if (pwd) {
            txtValue->setEchoMode(QLineEdit::Password);
        }
    } else if (type == 1) {
        txtValue->setVisible(false);
        cboxValue->addItems(defaultValue.split(QLatin1Char('|'), Qt::KeepEmptyParts));
    }
}

void InputBox::on_btnOk_clicked()
{
    // The line edit wins when both fields show. The code passed to done is what exec returns.
    if (!txtValue->isHidden()) {
        enteredValue = txtValue->text();
    } else if (!cboxValue->isHidden()) {
        enteredValue = cboxValue->currentText();
    }
    done(QMessageBox::Ok);
    close();
}

void InputBox::on_btnMenu_Close_clicked()
{
    done(QMessageBox::Cancel);
    close();
}

// Only the box's own events go to the drag tracker; those it handles stop here, and the rest reach
// the base filter.
bool InputBox::eventFilter(QObject *watched, QEvent *event)
{
    // The frameless box is dragged by the left button anywhere on it.
    return (watched == this && drag.handle(this, event)) || QDialog::eventFilter(watched, event);
}
