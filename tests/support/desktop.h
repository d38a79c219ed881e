#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// The built programs' windows on the virtual screen, driven as a user drives them, through
// xdotool: found by title, clicked, typed into.
namespace Desktop {

struct Window
{
    QString id;
    QRect geometry;

    // A point given as an offset from the window's top left corner, or as fractions of its size.
    QPoint at(QPoint offset) const { return offset; }
    QPoint at(QPointF fraction) const
    {
        return QPoint(int(fraction.x() * geometry.width()), int(fraction.y() * geometry.height()));
    }
};

// What xdotool printed; empty when it failed or hung.
QString xdotool(const QStringList &arguments);

std::optional<Window> visibleWindow(const QString &title);

void click(const Window &window, QPoint offset);
void click(const Window &window, QPointF fraction);
void typeInto(const Window &window, QPointF field, const QString &text);

// Presses Return on a window as a user does: focused first, then a real key stroke. A key sent
// straight to an unfocused window leaves the X server accepting the next client's boxes by
// themselves.
void pressReturn(const QString &windowId);

// Whether a client holds the single-instance segment of this machine (or of this test's own
// IPC namespace).
bool clientRuns();

}  // namespace Desktop
