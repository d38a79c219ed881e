#pragma once

#include <QChar>
#include <QFlags>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

// The title bar of a frameless window: "widgetTitle" with the window's icon ("labIco"), its
// title ("labTitle"), a countdown ("labTime") where the window has one, and the menu, minimise,
// maximise and close buttons in "widgetMenu". It builds the bar of a dialog made in code, or
// takes the one of a Designer form, and dresses the window with it: the frameless window flags,
// the style sheet's "form" properties and the icon font's glyphs.
//
// A value that hands out the bar's widgets; they belong to the window, and the window keeps
// dragging and maximising itself. GUI thread only.
class FramelessTitleBar
{
public:
    enum Button {
        MenuButton = 0x1,
        MinimiseButton = 0x2,
        MaximiseButton = 0x4,
        CloseButton = 0x8,
        AllButtons = MenuButton | MinimiseButton | MaximiseButton | CloseButton
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    // What the bar holds; null where a part is missing.
    struct Widgets
    {
        QWidget *bar = nullptr;
        QLabel *icon = nullptr;
        QLabel *title = nullptr;
        QLabel *time = nullptr;
        QWidget *buttonRow = nullptr;
        QToolButton *menu = nullptr;
        QPushButton *minimise = nullptr;
        QPushButton *maximise = nullptr;
        QPushButton *close = nullptr;
    };

    // What a bar made in code has.
    struct Parts
    {
        Buttons buttons = CloseButton;
        // The countdown takes the room between the title and the buttons; else the title does.
        bool countdown = false;
        bool flatButtons = false;
    };

    // How the window wears its bar.
    struct Dress
    {
        QChar iconGlyph;  // none when null
        int iconSize = 0;
        Buttons buttonGlyphs = CloseButton;  // the buttons that show their glyph
        bool staysOnTop = false;
        // The application's event filter drags the window, told by its "canMove" property;
        // without it the window drags itself.
        bool movedByApplication = false;
    };

    FramelessTitleBar() = default;
    // Builds the bar as a child of `parent`; the caller lays `widgets().bar` out.
    FramelessTitleBar(QWidget *parent, const Parts &parts);
    // The bar of a Designer form.
    explicit FramelessTitleBar(const Widgets &widgets) : widgets_(widgets) {}

    const Widgets &widgets() const { return widgets_; }

    void dress(QWidget *window, const Dress &dress) const;

private:
    Widgets widgets_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FramelessTitleBar::Buttons)
