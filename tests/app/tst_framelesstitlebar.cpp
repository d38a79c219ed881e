/*
 * Tests FramelessTitleBar, which either builds a title bar into a window from a set of parts or
 * wraps a form's existing widgets, and then dresses a window with flags, glyphs and style
 * properties. Built bars are checked through widgets() and their layouts. Dressed windows are
 * checked through lookOf, which reduces a window to its flags, its canMove property and the text
 * and point size of six named parts. The last test checks that InputBox and QUIWidget come dressed
 * from their constructors.
 */
#include "appconstants.h"
#include "framelesstitlebar.h"
#include "inputbox.h"
#include "quiwidget.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FramelessTitleBar::Buttons)

namespace {

using Buttons = FramelessTitleBar::Buttons;

// As a window without a parent wears them: Qt makes it a window of its own.
const Qt::WindowFlags frameless = Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

// The object names of the widgets a layout holds, in its order.
QStringList namesIn(const QLayout *layout)
{
    QStringList names;
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (const QWidget *widget = layout->itemAt(i)->widget()) {
            names << widget->objectName();
        }
    }
    return names;
}

// What a window shows of its title bar: its flags, the style sheet's properties and the
// glyphs, each as "name:glyph@size", an empty glyph without a size.
struct Look
{
    Qt::WindowFlags flags;
    // Invalid when canMove was never set on the window; the tests tell that apart from false.
    QVariant canMove;
    QStringList glyphs;
};

// Walks six names in a fixed order and skips the absent ones, so the list also shows which parts
// exist. Labels give their text and everything else is read as a button. A close button with its
// glyph at 9 points becomes "btnMenu_Close:", the glyph and "@9"; a button without text becomes
// "btnMenu:".
Look lookOf(QWidget *window)
{
    Look look{window->windowFlags(), window->property("canMove"), {}};
    for (const char *name :
         {"labIco", "btnMenu", "btnMenu_Min", "btnMenu_Max", "btnMenu_Close", "labTime"}) {
        auto *widget = window->findChild<QWidget *>(QLatin1String(name));
        if (!widget) {
            continue;
        }
        const auto *label = qobject_cast<QLabel *>(widget);
        const QString text =
            label ? label->text() : qobject_cast<QAbstractButton *>(widget)->text();
        look.glyphs << QLatin1String(name) + QLatin1Char(':') + text +
                           (text.isEmpty() ? QString()
                                           : QStringLiteral("@%1").arg(widget->font().pointSize()));
    }
    return look;
}

QString glyph(const char *name, QChar glyph, int size)
{
    // The size goes in through a second arg call, since the multi-argument overload takes strings
    // only; it fills %3.
    return QStringLiteral("%1:%2@%3").arg(QLatin1String(name), QString(glyph)).arg(size);
}

}  // namespace

class TestFramelessTitleBar : public QObject
{
    Q_OBJECT

private slots:
    void builtBarHoldsItsParts_data();
    void builtBarHoldsItsParts();
    void dressedWindow_data();
    void dressedWindow();
    void aFormsBarIsDressedWithoutItsMissingParts();
    void dialogsWearTheirBars_data();
    void dialogsWearTheirBars();
};

void TestFramelessTitleBar::builtBarHoldsItsParts_data()
{
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<bool>("countdown");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QStringList>("bar");
    QTest::addColumn<QStringList>("buttonRow");
    QTest::addColumn<QString>("expanding");

    // With every button, the bar holds the icon, the title and the button row, and the title takes
    // the spare room.
    QTest::newRow("every button") << Buttons(FramelessTitleBar::AllButtons) << false << false
                                  << QStringList{"labIco", "labTitle", "widgetMenu"}
                                  << QStringList{"btnMenu", "btnMenu_Min", "btnMenu_Max",
                                                 "btnMenu_Close"}
                                  << "labTitle";
    // With a countdown, labTime sits between the title and the button row and takes the spare room
    // instead of the title.
    QTest::newRow("close only, flat, with a countdown")
        << Buttons(FramelessTitleBar::CloseButton) << true << true
        << QStringList{"labIco", "labTitle", "labTime", "widgetMenu"}
        << QStringList{"btnMenu_Close"} << "labTime";
}

void TestFramelessTitleBar::builtBarHoldsItsParts()
{
    QFETCH(Buttons, buttons);
    QFETCH(bool, countdown);
    QFETCH(bool, flat);
    QFETCH(QStringList, bar);
    QFETCH(QStringList, buttonRow);
    QFETCH(QString, expanding);
    QWidget window;
    FramelessTitleBar::Parts parts;
    parts.buttons = buttons;
    parts.countdown = countdown;
    parts.flatButtons = flat;
    // The FramelessTitleBar is a temporary that is gone at the semicolon. Its widgets live on as
    // children of window, which the first check confirms for the bar.
    const FramelessTitleBar::Widgets built = FramelessTitleBar(&window, parts).widgets();

    QCOMPARE(built.bar->parentWidget(), &window);
    QCOMPARE(built.bar->objectName(), QStringLiteral("widgetTitle"));
    QCOMPARE(built.bar->minimumHeight(), 30);
    QCOMPARE(built.bar->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(namesIn(built.bar->layout()), bar);
    QCOMPARE(namesIn(built.buttonRow->layout()), buttonRow);
    // Each optional pointer is null exactly when its part was not asked for.
    QCOMPARE(built.time != nullptr, countdown);
    QCOMPARE(built.menu != nullptr, buttonRow.contains("btnMenu"));
    QCOMPARE(built.minimise != nullptr, buttonRow.contains("btnMenu_Min"));
    QCOMPARE(built.maximise != nullptr, buttonRow.contains("btnMenu_Max"));
    QCOMPARE(built.icon->minimumWidth(), 30);
    QCOMPARE(built.icon->alignment(), Qt::AlignCenter);
    QCOMPARE(built.title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

    // One label takes the room the others leave.
    for (const QLabel *label : built.bar->findChildren<QLabel *>()) {
        QCOMPARE(label->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding,
                 label->objectName() == expanding);
    }
    // Every button is a fixed 30 wide and takes no focus. Push buttons follow the flat setting and
    // show the arrow cursor; the menu button is a tool button that opens its menu at once.
    for (const QString &name : buttonRow) {
        const auto *button = built.buttonRow->findChild<QAbstractButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QCOMPARE(button->minimumWidth(), 30);
        QCOMPARE(button->maximumWidth(), 30);
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        if (const auto *push = qobject_cast<const QPushButton *>(button)) {
            QCOMPARE(push->isFlat(), flat);
            QCOMPARE(push->cursor().shape(), Qt::ArrowCursor);
        }
    }
    if (built.menu) {
        QCOMPARE(built.menu->popupMode(), QToolButton::InstantPopup);
    }
}

void TestFramelessTitleBar::dressedWindow_data()
{
    // buttonGlyphs picks which buttons receive glyphs; the others keep empty text even though the
    // bar was built with every button.
    QTest::addColumn<QChar>("iconGlyph");
    QTest::addColumn<int>("iconSize");
    QTest::addColumn<Buttons>("buttonGlyphs");
    QTest::addColumn<bool>("staysOnTop");
    QTest::addColumn<bool>("movedByApplication");
    QTest::addColumn<Qt::WindowFlags>("flags");
    QTest::addColumn<QStringList>("glyphs");

    QTest::newRow("moved by the application, every glyph")
        << QChar(0xF19D) << 30 << Buttons(FramelessTitleBar::AllButtons) << false << true
        << frameless
        << QStringList{glyph("labIco", QChar(0xF19D), 30), glyph("btnMenu", QChar(0xF0C9), 9),
                       glyph("btnMenu_Min", QChar(0xF068), 9),
                       glyph("btnMenu_Max", AppConstants::maximizeGlyph, 9),
                       glyph("btnMenu_Close", AppConstants::closeGlyph, 9)};
    // Only the close glyph is asked for: the other buttons exist but read "name:" with no glyph.
    QTest::newRow("on top, the close glyph beside the icon")
        << AppConstants::titleIconGlyph << 11 << Buttons(FramelessTitleBar::CloseButton) << true
        << false << (frameless | Qt::WindowStaysOnTopHint)
        << QStringList{glyph("labIco", AppConstants::titleIconGlyph, 11),
                       "btnMenu:", "btnMenu_Min:", "btnMenu_Max:",
                       glyph("btnMenu_Close", AppConstants::closeGlyph, 9)};
    // A null QChar leaves the icon label empty, so it shows no size.
    QTest::newRow("no icon glyph")
        << QChar() << 0 << Buttons(FramelessTitleBar::CloseButton) << false << false << frameless
        << QStringList{"labIco:", "btnMenu:", "btnMenu_Min:", "btnMenu_Max:",
                       glyph("btnMenu_Close", AppConstants::closeGlyph, 9)};
}

void TestFramelessTitleBar::dressedWindow()
{
    QFETCH(QChar, iconGlyph);
    QFETCH(int, iconSize);
    QFETCH(Buttons, buttonGlyphs);
    QFETCH(bool, staysOnTop);
    QFETCH(bool, movedByApplication);
    QFETCH(Qt::WindowFlags, flags);
    QFETCH(QStringList, glyphs);
    QWidget window;
    FramelessTitleBar::Parts parts;
    parts.buttons = FramelessTitleBar::AllButtons;
    // Built with every button, so every name lookOf walks except labTime exists, and the glyph
    // list shows only what dress chose.
    const FramelessTitleBar bar(&window, parts);
    FramelessTitleBar::Dress dress;
    dress.iconGlyph = iconGlyph;
    dress.iconSize = iconSize;
    dress.buttonGlyphs = buttonGlyphs;
    dress.staysOnTop = staysOnTop;
    dress.movedByApplication = movedByApplication;

    bar.dress(&window, dress);
    const Look look = lookOf(&window);
    QCOMPARE(look.flags, flags);
    QCOMPARE(look.glyphs, glyphs);
    // The application's filter drags only a window that says so.
    QCOMPARE(look.canMove.isValid(), movedByApplication);
    QCOMPARE(look.canMove.toBool(), movedByApplication);
    // These are the style sheet's properties: true on the window and "title" on its bar.
    QCOMPARE(window.property("form"), QVariant(true));
    QCOMPARE(bar.widgets().bar->property("form"), QVariant(QStringLiteral("title")));
}

void TestFramelessTitleBar::aFormsBarIsDressedWithoutItsMissingParts()
{
    // A form's bar of a title, an icon and a close button only.
    QWidget window;
    auto *title = new QWidget(&window);
    auto *icon = new QLabel(title);
    icon->setObjectName(QStringLiteral("labIco"));
    auto *close = new QPushButton(title);
    close->setObjectName(QStringLiteral("btnMenu_Close"));
    FramelessTitleBar::Dress dress;
    dress.iconGlyph = QChar(0xF19D);
    dress.iconSize = 30;
    dress.buttonGlyphs = FramelessTitleBar::AllButtons;

    // The nine pointers hold the title widget, the icon and the close button, with the six other
    // parts null. dress gives glyphs only to parts that exist, although every button's glyph is
    // requested.
    FramelessTitleBar({title, icon, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, close})
        .dress(&window, dress);
    QCOMPARE(lookOf(&window).glyphs,
             (QStringList{glyph("labIco", QChar(0xF19D), 30),
                          glyph("btnMenu_Close", AppConstants::closeGlyph, 9)}));
    QCOMPARE(title->property("form"), QVariant(QStringLiteral("title")));
    // Without staysOnTop the flags are the plain frameless set.
    QCOMPARE(window.windowFlags(), frameless);
}

void TestFramelessTitleBar::dialogsWearTheirBars_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<Qt::WindowFlags>("flags");
    QTest::addColumn<QStringList>("glyphs");

    // The input box stays on top and shows the title icon glyph at 11 points and the close glyph.
    // It also has a countdown label that starts empty.
    QTest::newRow("input box") << "InputBox" << (frameless | Qt::WindowStaysOnTopHint)
                               << QStringList{glyph("labIco", AppConstants::titleIconGlyph, 11),
                                              glyph("btnMenu_Close", AppConstants::closeGlyph, 9),
                                              "labTime:"};
    // The frameless window has every button but shows only the close glyph and no icon glyph.
    QTest::newRow("frameless window")
        << "QUIWidget" << frameless
        << QStringList{"labIco:", "btnMenu:", "btnMenu_Min:", "btnMenu_Max:",
                       glyph("btnMenu_Close", AppConstants::closeGlyph, 9)};
}

void TestFramelessTitleBar::dialogsWearTheirBars()
{
    QFETCH(QString, dialog);
    QFETCH(Qt::WindowFlags, flags);
    QFETCH(QStringList, glyphs);
    // The pointer can hold either dialog, since both are QDialogs.
    std::unique_ptr<QDialog> window;
    if (dialog == QLatin1String("InputBox")) {
        window = std::make_unique<InputBox>();
    } else {
        window = std::make_unique<QUIWidget>();
    }

    // Read straight after construction, without show, so the constructors must do the dressing.
    const Look look = lookOf(window.get());
    QCOMPARE(look.flags, flags);
    QCOMPARE(look.glyphs, glyphs);
    // Each drags itself by its own event filter, not by the application's.
    QVERIFY(!look.canMove.isValid());
    QCOMPARE(window->property("form"), QVariant(true));
    QCOMPARE(window->findChild<QWidget *>("widgetTitle")->property("form"),
             QVariant(QStringLiteral("title")));
}

QTEST_MAIN(TestFramelessTitleBar)
#include "tst_framelesstitlebar.moc"
