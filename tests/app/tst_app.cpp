/*
 * Checks the application singleton: its start-up values, its mouse handling that drags windows
 * marked with a "canMove" property, its desktop size, and how it centres forms. The frameless
 * Window records which mouse events reach it. send and its three wrappers build events at global
 * points and deliver them through QApplication, so any application-wide filter sees them before
 * the widget does. init makes a fresh marked window at (100, 100) for every test. Each test then
 * compares the recorded events and the final position of the window.
 */
#include "app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QtTest>

namespace {

// A frameless window that records which mouse events reach it.
class Window : public QWidget
{
public:
    // Tracking on, so that moves without a button reach the widget when the filter lets them.
    Window() : QWidget(nullptr, Qt::FramelessWindowHint) { setMouseTracking(true); }

    // Event names in order of arrival. An event consumed before it reaches the widget leaves no
    // entry, which is how the tests tell consumed events from passed ones.
    QStringList received;

protected:
    void mousePressEvent(QMouseEvent *event) override { record("press", event); }
    void mouseReleaseEvent(QMouseEvent *event) override { record("release", event); }
    void mouseMoveEvent(QMouseEvent *event) override { record("move", event); }

private:
    void record(const char *what, QMouseEvent *event)
    {
        received << QLatin1String(what);
        event->accept();
    }
};

// Delivers a mouse event through the application, as the window system would.
void send(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
          QPoint global)
{
    // The local position is taken from the global one at send time, so the two still agree after
    // an earlier drag has moved the window.
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void press(QWidget *w, Qt::MouseButton b, QPoint g)
{
    // A press lists its own button among the held buttons as well.
    send(w, QEvent::MouseButtonPress, b, b, g);
}

void moveHeld(QWidget *w, Qt::MouseButtons held, QPoint g)
{
    // A move carries no button of its own, only the buttons held, which may be Qt::NoButton.
    send(w, QEvent::MouseMove, Qt::NoButton, held, g);
}

void release(QWidget *w, Qt::MouseButton b, QPoint g)
{
    // After a release nothing is held any more.
    send(w, QEvent::MouseButtonRelease, b, Qt::NoButton, g);
}

}  // namespace

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void leftDragMovesByTheDisplacementAndIsConsumed();
    void rightPressReachesWidgetAndItsReleaseIsConsumed();
    void movesWithoutButtonOrAfterReleaseMoveNothing();
    void unmarkedWidgetsGetEverythingAndStayPut_data();
    void unmarkedWidgetsGetEverythingAndStayPut();

    void desktopIsThePrimaryScreensAvailableArea();
    void setFormInCenter_data();
    void setFormInCenter();

private:
    std::unique_ptr<Window> window;
};

void TestApp::initTestCase()
{
    // start runs before anything else, because the version and path checks below depend on it.
    App::instance()->start();
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.2.1.6"));
    QCOMPARE(App::instance()->appPath(), QCoreApplication::applicationDirPath());
}

void TestApp::init()
{
    window = std::make_unique<Window>();
    // The marker that makes this window draggable; unmarkedWidgetsGetEverythingAndStayPut
    // overrides it per row.
    window->setProperty("canMove", true);
    window->resize(300, 200);
    window->move(100, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Polled because the window system may apply the move only after the window is shown.
    QTRY_COMPARE(window->pos(), QPoint(100, 100));
}

void TestApp::leftDragMovesByTheDisplacementAndIsConsumed()
{
    press(window.get(), Qt::LeftButton, {150, 130});
    moveHeld(window.get(), Qt::LeftButton, {180, 170});
    // The press at (150, 130) and the move to (180, 170) give a displacement of (30, 40), so the
    // window goes from (100, 100) to (130, 140).
    QTRY_COMPARE(window->pos(), QPoint(130, 140));
    moveHeld(window.get(), Qt::LeftButton, {140, 125});
    // The displacement is measured from the press point, not from the previous move: (140, 125)
    // minus (150, 130) is (-10, -5), so the window ends at (90, 95).
    QTRY_COMPARE(window->pos(), QPoint(90, 95));
    release(window.get(), Qt::LeftButton, {140, 125});

    // The press, both moves and the release were all consumed.
    QCOMPARE(window->received, QStringList());
}

void TestApp::rightPressReachesWidgetAndItsReleaseIsConsumed()
{
    press(window.get(), Qt::RightButton, {150, 130});
    moveHeld(window.get(), Qt::RightButton, {200, 200});
    release(window.get(), Qt::RightButton, {200, 200});

    // The right press and its move pass through; only the release is missing, so only the release
    // is consumed.
    QCOMPARE(window->received, (QStringList{"press", "move"}));
    // Whatever the press and moves set going has come about once the display caught up.
    QGuiApplication::sync();
    QCOMPARE(window->pos(), QPoint(100, 100));
}

void TestApp::movesWithoutButtonOrAfterReleaseMoveNothing()
{
    press(window.get(), Qt::LeftButton, {150, 130});
    moveHeld(window.get(), Qt::NoButton, {190, 190});
    release(window.get(), Qt::LeftButton, {150, 130});
    moveHeld(window.get(), Qt::LeftButton, {220, 220});
    moveHeld(window.get(), Qt::NoButton, {250, 250});

    // Whatever the press and moves set going has come about once the display caught up.
    QGuiApplication::sync();
    QCOMPARE(window->pos(), QPoint(100, 100));
    // The left press and its release are consumed. The three moves pass: the buttonless one, the
    // left-held one after the release, and the last one. None of them move the window.
    QCOMPARE(window->received, (QStringList{"move", "move", "move"}));
}

void TestApp::unmarkedWidgetsGetEverythingAndStayPut_data()
{
    // A QVariant column, so one row can leave the property absent and another can set it to false.
    QTest::addColumn<QVariant>("canMove");

    QTest::newRow("no property") << QVariant();
    QTest::newRow("false") << QVariant(false);
}

void TestApp::unmarkedWidgetsGetEverythingAndStayPut()
{
    QFETCH(QVariant, canMove);
    window->setProperty("canMove", canMove);

    press(window.get(), Qt::LeftButton, {150, 130});
    moveHeld(window.get(), Qt::LeftButton, {180, 170});
    release(window.get(), Qt::LeftButton, {180, 170});

    QCOMPARE(window->received, (QStringList{"press", "move", "release"}));
    // Whatever the press and moves set going has come about once the display caught up.
    QGuiApplication::sync();
    QCOMPARE(window->pos(), QPoint(100, 100));
}

void TestApp::desktopIsThePrimaryScreensAvailableArea()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(!available.isEmpty());
    QCOMPARE(App::instance()->deskWidth(), available.width());
    QCOMPARE(App::instance()->deskHeight(), available.height());
}

void TestApp::setFormInCenter_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("halfSize");  // what is taken off half the desktop, truncated

    QTest::newRow("odd") << QSize(801, 601) << QSize(400, 300);
    QTest::newRow("even") << QSize(800, 600) << QSize(400, 300);
    QTest::newRow("tiny") << QSize(1, 1) << QSize(0, 0);
    // Half of 4001 x 3001 exceeds most desktops, so the expected position is negative: the form is
    // centred, not clamped to the desktop.
    QTest::newRow("larger than the desktop") << QSize(4001, 3001) << QSize(2000, 1500);
}

void TestApp::setFormInCenter()
{
    QFETCH(QSize, size);
    QFETCH(QSize, halfSize);
    // On a desktop of 1920 x 1040, a widget of 801 x 601 goes to (560, 220).
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget widget;
    widget.resize(size);
    // Confirms the resize held before centring, since the expected position is computed from this
    // size.
    QCOMPARE(widget.size(), size);
    App::instance()->setFormInCenter(&widget);
    QCOMPARE(widget.pos(),
             QPoint(desk.width() / 2 - halfSize.width(), desk.height() / 2 - halfSize.height()));
}

QTEST_MAIN(TestApp)
#include "tst_app.moc"
