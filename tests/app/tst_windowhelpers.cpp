/*
 * Tests the small window helpers: the icon-font setter, the one shared notice box and how its
 * label lays out text, and how the panel fills its grid. The helpers in the anonymous namespace
 * build mouse events by hand and read grid cells back from a layout. The notice tests all use the
 * same box instance, so each test that shows it closes it again before returning.
 */
#include "appconstants.h"
#include "iconhelper.h"
#include "noticelabel.h"
#include "panelwidget.h"
#include "wmessagebox.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QtTest>

namespace {

// Converts the global point to widget coordinates and delivers the event synchronously with
// sendEvent, so the widget's handlers have already run when this returns; no real cursor moves.
void sendMouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
               QPoint global)
{
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags from `from` by `by`, pressing on `target` (the box or one of its children).
void drag(QWidget *target, Qt::MouseButton button, QPoint from, QPoint by)
{
    // Moves carry NoButton as the triggering button but keep `button` in the held mask, as real
    // moves do; the halfway step gives a handler that tracks deltas one intermediate move, and the
    // release holds no buttons.
    sendMouse(target, QEvent::MouseButtonPress, button, button, from);
    sendMouse(target, QEvent::MouseMove, Qt::NoButton, button, from + by / 2);
    sendMouse(target, QEvent::MouseMove, Qt::NoButton, button, from + by);
    sendMouse(target, QEvent::MouseButtonRelease, button, Qt::NoButton, from + by);
}

QGridLayout *gridOf(PanelWidget &panel)
{
    // Returns null when frameMain is missing or its layout is not a grid, which is why callers
    // check the result before using it.
    auto *frame = panel.findChild<QFrame *>(QStringLiteral("frameMain"));
    return frame ? qobject_cast<QGridLayout *>(frame->layout()) : nullptr;
}

struct Cell
{
    int row = -1;
    int column = -1;
};

Cell cellOf(QGridLayout *grid, int index)
{
    Cell cell;
    int rowSpan = 0;
    int columnSpan = 0;
    // Spans are read only because getItemPosition writes all four outputs; callers use just the
    // row and column.
    grid->getItemPosition(index, &cell.row, &cell.column, &rowSpan, &columnSpan);
    return cell;
}

}  // namespace

class TestWindowHelpers : public QObject
{
    Q_OBJECT

private slots:
    void iconLabelsKeepTheirOwnSizes();
    void iconButtonGetsGlyphInIconFont();

    void noticeShowsTextAndStaysOpen();
    void noticeFitsTheBox_data();
    void noticeFitsTheBox();
    void noticeIsFramelessOnTopAndFixedSize();
    void noticeLeftDragMovesRightDragDoesNot();
    void noticeCloseHidesAndCanShowAgain();

    void panelGrid_data();
    void panelGrid();
    void panelSecondFillDeletesEarlierWidgets();
    void panelScrollAreaFollowsResize();
};

void TestWindowHelpers::iconLabelsKeepTheirOwnSizes()
{
    QLabel small;
    QLabel large;
    // Two labels with very different sizes through the same helper show that one call's size does
    // not carry over to the next.
    IconHelper::instance()->setIcon(&small, AppConstants::closeGlyph, 9);
    IconHelper::instance()->setIcon(&large, AppConstants::titleIconGlyph, 100);

    QCOMPARE(small.font().pointSize(), 9);
    QCOMPARE(large.font().pointSize(), 100);
    QCOMPARE(small.text(), QString(AppConstants::closeGlyph));
    QCOMPARE(large.text(), QString(AppConstants::titleIconGlyph));
    QCOMPARE(small.font().family(), QStringLiteral("FontAwesome"));
    // The helper is one instance, owned by the application object.
    QCOMPARE(IconHelper::instance(), IconHelper::instance());
    QCOMPARE(IconHelper::instance()->parent(), QCoreApplication::instance());
}

void TestWindowHelpers::iconButtonGetsGlyphInIconFont()
{
    QPushButton button;
    IconHelper::instance()->setIcon(&button, AppConstants::maximizeGlyph, 12);

    QCOMPARE(button.text(), QString(AppConstants::maximizeGlyph));
    QCOMPARE(button.font().pointSize(), 12);
    QCOMPARE(button.font().family(), QStringLiteral("FontAwesome"));
}

void TestWindowHelpers::noticeShowsTextAndStaysOpen()
{
    WMessageBox *box = WMessageBox::instance();
    QCOMPARE(WMessageBox::instance(), box);
    auto *label = box->findChild<QLabel *>(QStringLiteral("labInfo"));
    QVERIFY(label);
    QVERIFY(label->text().isEmpty());

    // Six copies make the text long enough to wrap, which is why the label must end narrower than
    // the fixed 370-pixel box.
    const QString longText = AppConstants::packingMessage.repeated(6);
    box->setMessage(longText, 0, 1);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));

    QCOMPARE(label->text(), longText);
    QVERIFY(label->wordWrap());
    // The box has no countdown of its own to wait for: the second it was given, and some more.
    QTest::qWait(1200);
    // The wait has passed the one second given above, and the box is still open at its fixed size.
    QVERIFY(box->isVisible());
    QCOMPARE(box->size(), QSize(370, 120));
    QVERIFY(label->width() < 370);

    // A second setMessage on the open box replaces the label text.
    box->setMessage(AppConstants::packingMessage, 0);
    QCOMPARE(label->text(), AppConstants::packingMessage);
    box->close();
}

void TestWindowHelpers::noticeFitsTheBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("lines");  // as the lines end, where it matters
    // Only this row pins the exact line breaks and the 18-point font; the other rows only check
    // that every line fits.
    QTest::newRow("packing") << AppConstants::packingMessage
                             << QStringList{QStringLiteral("  正在压缩扫描图像，"),
                                            QStringLiteral("请稍后。。。")};
    QTest::newRow("packing, three times")
        << AppConstants::packingMessage.repeated(3) << QStringList();
    QTest::newRow("long Chinese without punctuation")
        << QStringLiteral("扫描图像正在压缩请稍后再试").repeated(8) << QStringList();
    // Ends with a long path that has no spaces, so the lines must still fit even where there is no
    // natural place to break.
    QTest::newRow("long words") << QStringLiteral("Patches.zip ").repeated(12) +
                                       QStringLiteral(
                                           "ScanFile/数学/20240105/1/QVLRN20240105000001.jpg.ZIP")
                                << QStringList();
}

void TestWindowHelpers::noticeFitsTheBox()
{
    QFETCH(QString, message);
    QFETCH(QStringList, lines);
    WMessageBox *box = WMessageBox::instance();
    box->setMessage(message, 0);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const auto *label = box->findChild<NoticeLabel *>(QStringLiteral("labInfo"));
    QVERIFY(label);

    QCOMPARE(label->text(), message);
    QCOMPARE(box->size(), QSize(370, 120));
    // The label's rectangle, mapped into box coordinates, must lie wholly inside the box.
    QVERIFY(box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())));
    // Every line as drawn lies inside the label, and together they are the message.
    const NoticeLabel::Layout layout = label->layOut();
    const QFontMetricsF metrics(layout.font);
    const QRect area = label->contentsRect();
    // Joined back together, the lines equal the message, so the layout neither drops nor adds
    // characters, spaces included.
    QCOMPARE(layout.lines.join(QString()), message);
    QVERIFY2(layout.lines.size() * metrics.lineSpacing() <= area.height(),
             qPrintable(layout.lines.join(QLatin1Char('|'))));
    for (QString line : layout.lines) {
        while (!line.isEmpty() && line.back().isSpace()) {
            line.chop(1);  // blanks at a line's end take no room
        }
        QVERIFY2(metrics.horizontalAdvance(line) <= area.width(), qPrintable(line));
    }
    if (!lines.isEmpty()) {
        QCOMPARE(layout.lines, lines);
        QCOMPARE(layout.font.pointSize(), 18);
    }
    box->close();
}

void TestWindowHelpers::noticeIsFramelessOnTopAndFixedSize()
{
    WMessageBox *box = WMessageBox::instance();
    QCOMPARE(box->objectName(), QStringLiteral("WMessageBox"));
    QVERIFY(box->isWindow());
    QVERIFY(!box->parent());
    const int hints = 0x4E800;  // frameless, on top, system menu, minimize and maximize hints
    // Masking checks that all of these bits are set while allowing any further flags.
    QCOMPARE(int(box->windowFlags()) & hints, hints);
    // Equal minimum and maximum sizes fix the box at 370 by 120.
    QCOMPARE(box->minimumSize(), QSize(370, 120));
    QCOMPARE(box->maximumSize(), QSize(370, 120));
    QVERIFY(!box->isModal());
}

void TestWindowHelpers::noticeLeftDragMovesRightDragDoesNot()
{
    WMessageBox *box = WMessageBox::instance();
    box->setMessage(QStringLiteral("drag"), 0);
    box->move(200, 200);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTRY_COMPARE(box->pos(), QPoint(200, 200));

    // The points are global; the box sits at (200, 200), so the press at (250, 230) lands inside
    // it.
    drag(box, Qt::RightButton, {250, 230}, {40, 30});
    // Whatever the press and moves set going has come about once the display caught up.
    QGuiApplication::sync();
    QCOMPARE(box->pos(), QPoint(200, 200));

    drag(box, Qt::LeftButton, {250, 230}, {40, 30});
    // A left drag by (40, 30) moves the box from (200, 200) to (240, 230).
    QTRY_COMPARE(box->pos(), QPoint(240, 230));

    // The message label covers most of the box; a drag that starts on it moves the box too.
    auto *label = box->findChild<QLabel *>(QStringLiteral("labInfo"));
    drag(label, Qt::LeftButton, label->mapToGlobal(QPoint(5, 5)), {-20, 10});
    // From (240, 230), the drag by (-20, 10) that starts on the label moves the box to (220, 240).
    QTRY_COMPARE(box->pos(), QPoint(220, 240));
    box->close();
}

void TestWindowHelpers::noticeCloseHidesAndCanShowAgain()
{
    WMessageBox *box = WMessageBox::instance();
    box->setMessage(QStringLiteral("first"), 0);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));

    box->close();
    // Closing hides the box without destroying it, so instance() still returns the same object.
    QVERIFY(!box->isVisible());
    QCOMPARE(WMessageBox::instance(), box);

    box->show();
    QVERIFY(box->isVisible());
    // The message set before closing is still there after showing the box again.
    QCOMPARE(box->findChild<QLabel *>(QStringLiteral("labInfo"))->text(), QStringLiteral("first"));
    box->close();
}

void TestWindowHelpers::panelGrid_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<QPoint>>("cells");  // (column, row) of each widget in list order
    QTest::addColumn<int>("spacerRow");

    // Widget i goes to row i / columns and column i % columns; the spacer row is count / columns +
    // 1, so with 5 in 2 columns it is 5 / 2 + 1 = 3.
    QTest::newRow("5 in 2 columns")
        << 5 << 2 << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}} << 3;
    // With full rows, 4 / 2 + 1 = 3 leaves row 2 empty between the last widgets and the spacer.
    QTest::newRow("4 in 2 columns, rows full")
        << 4 << 2 << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}} << 3;
    QTest::newRow("3 in 3 columns") << 3 << 3 << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}} << 2;
    QTest::newRow("empty") << 0 << 2 << QList<QPoint>{} << 1;
    // With columns taken as 1, both widgets stack in column 0 and the spacer row is 2 / 1 + 1 = 3.
    QTest::newRow("column count 0 taken as 1") << 2 << 0 << QList<QPoint>{{0, 0}, {0, 1}} << 3;
}

void TestWindowHelpers::panelGrid()
{
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(QList<QPoint>, cells);
    QFETCH(int, spacerRow);

    PanelWidget panel;
    QList<QWidget *> widgets;
    for (int i = 0; i < count; ++i) {
        widgets << new QLabel(QString::number(i));
    }
    panel.setWidget(widgets, columns);

    QGridLayout *grid = gridOf(panel);
    QVERIFY(grid);
    // Each widget plus exactly one spacer, so an empty list still leaves one item.
    QCOMPARE(grid->count(), count + 1);
    for (int i = 0; i < count; ++i) {
        const int index = grid->indexOf(widgets.at(i));
        QVERIFY(index >= 0);
        const Cell cell = cellOf(grid, index);
        QCOMPARE(QPoint(cell.column, cell.row), cells.at(i));
    }
    int spacers = 0;
    for (int i = 0; i < grid->count(); ++i) {
        // spacerItem() is null for widget items, so only the spacer is counted and placed.
        if (QSpacerItem *spacer = grid->itemAt(i)->spacerItem()) {
            ++spacers;
            const Cell cell = cellOf(grid, i);
            QCOMPARE(cell.row, spacerRow);
            QCOMPARE(cell.column, 0);
            QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        }
    }
    QCOMPARE(spacers, 1);
}

void TestWindowHelpers::panelSecondFillDeletesEarlierWidgets()
{
    PanelWidget panel;
    QList<QPointer<QWidget>> first;
    QList<QWidget *> widgets;
    for (int i = 0; i < 5; ++i) {
        widgets << new QLabel(QString::number(i));
        first << widgets.last();
    }
    panel.setWidget(widgets, 2);
    // A child of a first-fill widget, which must go when its parent is deleted.
    QPointer<QWidget> nested = new QLabel(widgets.first());

    auto *newcomer = new QLabel(QStringLiteral("new"));
    panel.setWidget({newcomer}, 2);

    for (const QPointer<QWidget> &old : first) {
        // QPointer becomes null only when the widget is destroyed, so the second fill deletes the
        // earlier widgets rather than just taking them out of the grid.
        QVERIFY(old.isNull());
    }
    QVERIFY(nested.isNull());
    QGridLayout *grid = gridOf(panel);
    // The newcomer and the spacer; the grid starts again from row 0 rather than after the old
    // widgets.
    QCOMPARE(grid->count(), 2);
    QCOMPARE(cellOf(grid, grid->indexOf(newcomer)).row, 0);
}

void TestWindowHelpers::panelScrollAreaFollowsResize()
{
    PanelWidget panel;
    panel.resize(500, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    auto *scrollArea = panel.findChild<QScrollArea *>(QStringLiteral("scrollAreaMain"));
    QVERIFY(scrollArea);
    // QTRY polls because the scroll area's geometry follows the panel's size only once events have
    // been processed; it always sits at the origin and fills the panel.
    QTRY_COMPARE(scrollArea->geometry(), QRect(0, 0, 500, 400));
    panel.resize(320, 240);
    QTRY_COMPARE(scrollArea->geometry(), QRect(0, 0, 320, 240));
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
