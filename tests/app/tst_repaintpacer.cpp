#include "repaintpacer.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QWidget>
#include <QtTest>

namespace {

// A widget that tells how often it was painted, and the value it showed last.
class Counter : public QWidget
{
public:
    using QWidget::QWidget;

    int value = 0;
    int paints = 0;
    int shown = -1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        shown = value;
    }
};

}  // namespace

class TestRepaintPacer : public QObject
{
    Q_OBJECT

private slots:
    void pacedChangesArePaintedOncePerInterval();
    void unpacedChangesArePaintedEachTime();

private:
    // Changes the counter `changes` times, letting the event loop run a little after each.
    static void change(Counter &counter, int changes)
    {
        for (int i = 0; i < changes; ++i) {
            ++counter.value;
            counter.update();
            QTest::qWait(2);
        }
    }
};

void TestRepaintPacer::pacedChangesArePaintedOncePerInterval()
{
    QWidget window;
    auto *counter = new Counter(&window);
    counter->setGeometry(0, 0, 50, 50);
    const int intervalMs = 500;
    new RepaintPacer(
        &window, [] { return true; }, intervalMs);
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(counter->shown == 0);
    QTest::qWait(intervalMs);

    counter->paints = 0;
    QElapsedTimer clock;
    clock.start();
    const int changes = 20;
    change(*counter, changes);
    // The first change is painted at once, as the window was not repainted within the interval.
    const qint64 allowed = 1 + clock.elapsed() / intervalMs;
    QVERIFY2(counter->paints <= allowed && counter->paints < changes,
             qPrintable(QStringLiteral("%1 paints").arg(counter->paints)));

    // The repaint held back comes once the interval is over, and shows the last change.
    QTRY_COMPARE(counter->shown, counter->value);
}

void TestRepaintPacer::unpacedChangesArePaintedEachTime()
{
    QWidget window;
    auto *counter = new Counter(&window);
    counter->setGeometry(0, 0, 50, 50);
    new RepaintPacer(
        &window, [] { return false; }, 60000);
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);

    counter->paints = 0;
    change(*counter, 10);
    QTRY_COMPARE(counter->shown, counter->value);
    QCOMPARE(counter->paints, 10);
}

QTEST_MAIN(TestRepaintPacer)
#include "tst_repaintpacer.moc"
