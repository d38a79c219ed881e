#include "wmessagebox.h"

#include "appconstants.h"
#include "singleton.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Unicode's word joiner: no line break between the characters it stands between.
const QChar wordJoiner(0x2060);

// A line may break before or after any character of these scripts, as between words.
bool breaksAround(QChar character)
{
    switch (character.script()) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo:
            return true;
        default:
            return false;
    }
}

// `message` with a word joiner between the characters of each phrase, so that it wraps only
// after punctuation and blanks: without them, a line may break between any two Chinese
// characters, "请稍/后" among them.
QString joinedPhrases(const QString &message)
{
    QString joined;
    joined.reserve(message.size() * 2);
    for (int i = 0; i < message.size(); ++i) {
        const QChar previous = i > 0 ? message.at(i - 1) : QChar();
        const QChar current = message.at(i);
        if (i > 0 && !previous.isSpace() && !previous.isPunct() && !current.isSpace() &&
            (breaksAround(previous) || breaksAround(current))) {
            joined += wordJoiner;
        }
        joined += current;
    }
    return joined;
}

}  // namespace

WMessageBox *WMessageBox::instance()
{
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
    verticalLayout4->getContentsMargins(&left, nullptr, &right, &bottom);
    verticalLayout4->setContentsMargins(left, 9, right, bottom);

    horizontalLayout1 = new QHBoxLayout();
    horizontalLayout1->setObjectName(QStringLiteral("horizontalLayout1"));
    labInfo = new QLabel(frame);
    labInfo->setObjectName(QStringLiteral("labInfo"));
    labInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setFixedSize(370, 120);
    installEventFilter(this);
}

void WMessageBox::setMessage(const QString &msg, int type, int closeSec)
{
    Q_UNUSED(type)
    Q_UNUSED(closeSec)
    labInfo->setText(joinedPhrases(msg));
}

bool WMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    return drag.handle(this, event) || QObject::eventFilter(watched, event);
}

void WMessageBox::closeEvent(QCloseEvent *event)
{
    // Closing only hides the box; the dialog's reject handling is not wanted here.
    event->accept();
}
