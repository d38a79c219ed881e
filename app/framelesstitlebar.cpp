/*
 * Builds a frameless window's title bar in code: icon, title, an optional countdown and a row of
 * the chosen buttons, from left to right. A separate call, dress, then fits a window to the bar:
 * window flags, the style sheet's properties, and icon-font glyphs drawn through IconHelper. Parts
 * that were not built stay null, and both steps skip them.
 */
#include "framelesstitlebar.h"

#include "appconstants.h"
#include "iconhelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

namespace {

// Code points of the icon font for the menu and minimise buttons; the maximise and close glyphs
// come from AppConstants.
constexpr QChar menuGlyph{0xF0C9};
constexpr QChar minimiseGlyph{0xF068};
constexpr int buttonGlyphSize = 9;
// The bar's height, and the width of its icon and of each button.
constexpr int partSize = 30;

// No spacing or margins, so the parts sit edge to edge and fill the whole height of their row.
QHBoxLayout *rowLayout(QWidget *widget)
{
    auto *layout = new QHBoxLayout(widget);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Setting both minimum and maximum width to partSize fixes the button's width. The style sheet
// selects the button by its object name, and NoFocus keeps the button from taking keyboard focus.
template <typename Button>
Button *addButton(QHBoxLayout *row, const char *name)
{
    auto *button = new Button(row->parentWidget());
    button->setObjectName(QLatin1String(name));
    button->setMinimumWidth(partSize);
    button->setMaximumWidth(partSize);
    button->setFocusPolicy(Qt::NoFocus);
    row->addWidget(button);
    return button;
}

}  // namespace

FramelessTitleBar::FramelessTitleBar(QWidget *parent, const Parts &parts)
{
    Widgets &built = widgets_;
    built.bar = new QWidget(parent);
    built.bar->setObjectName(QStringLiteral("widgetTitle"));
    built.bar->setMinimumHeight(partSize);
    // The bar is fixed vertically: it keeps its hinted height, at least partSize, however the
    // window's layout stretches.
    built.bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QHBoxLayout *bar = rowLayout(built.bar);

    built.icon = new QLabel(built.bar);
    built.icon->setObjectName(QStringLiteral("labIco"));
    built.icon->setMinimumWidth(partSize);
    built.icon->setAlignment(Qt::AlignCenter);
    bar->addWidget(built.icon);
    built.title = new QLabel(built.bar);
    built.title->setObjectName(QStringLiteral("labTitle"));
    built.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(built.title);
    // Only one label expands, which pushes the button row to the right edge; with a countdown, the
    // title keeps its preferred width.
    QLabel *filler = built.title;
    if (parts.countdown) {
        built.time = new QLabel(built.bar);
        built.time->setObjectName(QStringLiteral("labTime"));
        built.time->setAlignment(Qt::AlignCenter);
        bar->addWidget(built.time);
        filler = built.time;
    }
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    built.buttonRow = new QWidget(built.bar);
    built.buttonRow->setObjectName(QStringLiteral("widgetMenu"));
    QHBoxLayout *buttons = rowLayout(built.buttonRow);
    if (parts.buttons & MenuButton) {
        built.menu = addButton<QToolButton>(buttons, "btnMenu");
        built.menu->setPopupMode(QToolButton::InstantPopup);
    }
    if (parts.buttons & MinimiseButton) {
        built.minimise = addButton<QPushButton>(buttons, "btnMenu_Min");
    }
    if (parts.buttons & MaximiseButton) {
        built.maximise = addButton<QPushButton>(buttons, "btnMenu_Max");
    }
    if (parts.buttons & CloseButton) {
        built.close = addButton<QPushButton>(buttons, "btnMenu_Close");
    }
    // Only the push buttons are listed, so the menu's QToolButton keeps its own cursor and
    // flatness. A button left out of parts.buttons is null and skipped.
    for (QPushButton *button : {built.minimise, built.maximise, built.close}) {
        if (button) {
            button->setCursor(Qt::ArrowCursor);
            button->setFlat(parts.flatButtons);
        }
    }
    bar->addWidget(built.buttonRow);
}

void FramelessTitleBar::dress(QWidget *window, const Dress &dress) const
{
    // setWindowFlags replaces every flag, so any flag the window had before that is not listed
    // here is dropped.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    if (dress.staysOnTop) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    window->setWindowFlags(flags);
    // The style sheet picks the window by its "form" property and the bar by "form" being "title".
    // canMove is only ever set to true here, never cleared.
    window->setProperty("form", true);
    if (dress.movedByApplication) {
        window->setProperty("canMove", true);
    }
    widgets_.bar->setProperty("form", "title");

    IconHelper *icons = IconHelper::instance();
    if (!dress.iconGlyph.isNull()) {
        icons->setIcon(widgets_.icon, dress.iconGlyph, dress.iconSize);
    }
    const struct
    {
        Button button;
        QAbstractButton *widget;
        QChar glyph;
    } glyphs[] = {{MenuButton, widgets_.menu, menuGlyph},
                  {MinimiseButton, widgets_.minimise, minimiseGlyph},
                  {MaximiseButton, widgets_.maximise, AppConstants::maximizeGlyph},
                  {CloseButton, widgets_.close, AppConstants::closeGlyph}};
    for (const auto &glyph : glyphs) {
        // A glyph goes only on a button that was built and that buttonGlyphs names. With the
        // default Dress and all four buttons built, only close gets one.
        if (glyph.widget && (dress.buttonGlyphs & glyph.button)) {
            icons->setIcon(glyph.widget, glyph.glyph, buttonGlyphSize);
        }
    }
}
