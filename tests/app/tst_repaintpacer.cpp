#include "repaintpacer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

// A widget that tells the value it showed when it was painted last.
class Counter : public QWidget
{
public:
    using QWidget::QWidget;

    int value = 0;
    int shown = -1;

protected:
    void paintEvent(QPaintEvent *) override { shown = value; }
};

// Counts the repaint requests that reach the window. Installed before the pacer, it sees only
// those the pacer lets through, and none of the paints the display asks for by itself.
class RepaintsLetThrough : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            ++count;
        }
        return false;
    }
};

}  // namespace

class TestRepaintPacer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changesWithinTheIntervalAreHeldBack();
    void heldBackRepaintShowsTheLastChange();
    void unpacedChangesArePaintedEachTime();

private:
    // Paces the shown window from now on, so that no repaint lies within the interval yet.
    void pace(bool paced, int intervalMs);
    // Changes the counter `changes` times, each change's repaint request handed to the window
    // at once.
    void change(int changes);

    std::unique_ptr<QWidget> window;
    Counter *counter = nullptr;
    RepaintsLetThrough repaints;
};

void TestRepaintPacer::init()
{
    window = std::make_unique<QWidget>();
    counter = new Counter(window.get());
    counter->setGeometry(0, 0, 50, 50);
    window->installEventFilter(&repaints);
    window->resize(100, 100);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(counter->shown, 0);
}

void TestRepaintPacer::cleanup()
{
    window.reset();
}

void TestRepaintPacer::pace(bool paced, int intervalMs)
{
    new RepaintPacer(
        window.get(), [paced] { return paced; }, intervalMs);
    repaints.count = 0;
}

void TestRepaintPacer::change(int changes)
{
    for (int i = 0; i < changes; ++i) {
        ++counter->value;
        counter->update();
        QCoreApplication::sendPostedEvents(window.get(), QEvent::UpdateRequest);
    }
}

void TestRepaintPacer::changesWithinTheIntervalAreHeldBack()
{
    // An interval no run of this test outlasts: whatever the machine's speed, the changes after
    // the first fall within it.
    pace(true, 60000);

    change(20);

    // The first change is painted at once, as the window was not repainted within the interval.
    QCOMPARE(repaints.count, 1);
}

void TestRepaintPacer::heldBackRepaintShowsTheLastChange()
{
    pace(true, 50);

    change(20);

    // The repaint held back comes once the interval is over, with no change after it.
    QTRY_VERIFY(repaints.count >= 2);
    QTRY_COMPARE(counter->shown, counter->value);
}

void TestRepaintPacer::unpacedChangesArePaintedEachTime()
{
    pace(false, 60000);

    change(10);

    QCOMPARE(repaints.count, 10);
    QCOMPARE(counter->shown, counter->value);
}

QTEST_MAIN(TestRepaintPacer)
#include "tst_repaintpacer.moc"
