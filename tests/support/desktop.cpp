/*
 * Drives the X display through xdotool, one process per call, waited for in turn. visibleWindow
 * turns a title into an id and a geometry, which click and typeInto use to place the pointer.
 * clientRuns checks the client's single-instance shared memory instead.
 */
#include "desktop.h"

#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QTest>

namespace Desktop {

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    // A hung xdotool is killed after ten seconds and reaped, so the caller gets the same empty
    // text as when nothing matched.
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

std::optional<Window> visibleWindow(const QString &title)
{
    // The title is escaped and anchored, so only an exact title matches; when several windows
    // match, the first one listed is taken.
    const QString ids = xdotool({"search", "--onlyvisible", "--name",
                                 QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    Window window{ids.split('\n').first(), QRect()};
    const QString shell = xdotool({"getwindowgeometry", "--shell", window.id});
    QHash<QString, int> values;
    for (const QString &line : shell.split('\n')) {
        // Each line reads KEY=value, and any key xdotool did not print reads as 0.
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    }
    window.geometry =
        QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    return window;
}

namespace {

void clickAt(const Window &window, QPoint point)
{
    xdotool({"mousemove", "--window", window.id, QString::number(point.x()),
             QString::number(point.y()), "click", "1"});
}

}  // namespace

void click(const Window &window, QPoint offset)
{
    clickAt(window, window.at(offset));
}

void click(const Window &window, QPointF fraction)
{
    clickAt(window, window.at(fraction));
}

void typeInto(const Window &window, QPointF field, const QString &text)
{
    click(window, field);
    // The pause lets the click's focus settle before ctrl+a selects what the field holds, so the
    // typed text replaces it.
    QTest::qWait(200);
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", text});
}

void pressReturn(const QString &windowId)
{
    xdotool({"windowfocus", "--sync", windowId});
    xdotool({"key", "Return"});
}

bool clientRuns()
{
    QSharedMemory segment(QStringLiteral("QVScan1.2.1.6"));
    const bool attached = segment.attach(QSharedMemory::ReadOnly);
    if (attached) {
        // Detaching at once keeps this check from staying attached to the segment.
        segment.detach();
    }
    return attached;
}

}  // namespace Desktop
