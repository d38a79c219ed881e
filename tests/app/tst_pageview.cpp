/*
 * Tests how the main window's page view shows pages that arrive as ShowImageEvent: turned by
 * clicks on the rotate label and scaled to fit nine tenths of the view. init gives each test a
 * fresh harness with a scanner installed and a shown ScanMain, and cleanup destroys them again.
 * initTestCase writes three JPEG pages that differ only in the shade of their corner block, so a
 * coarse comparison can tell which page, and which turn of it, is on screen. The expected pictures
 * are built from the file itself by expectedView and matched by looksLike on a 12x12 grid with a
 * tolerance.
 */
#include "modalwatcher.h"
#include "scanmain.h"
#include "showimageevent.h"
#include "windowharness.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTransform>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// A scanned page whose turn can be told: white, with a dark block in its top-left corner and
// a grey band along its top edge.
QImage pageImage(const QSize &size, int shade)
{
    // Grayscale keeps each page to one channel, so the three pages differ only in the block's
    // shade.
    QImage page(size, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    QPainter painter(&page);
    // The block covers only the top-left third by quarter, so each quarter turn moves it to a
    // different corner and the turn can be read from the coarse grid.
    painter.fillRect(0, 0, size.width() / 3, size.height() / 4, QColor(shade, shade, shade));
    painter.fillRect(0, 0, size.width(), size.height() / 20, Qt::gray);
    return page;
}

// Whether two pictures of a page look alike: same size and, at a coarse grid, the same shades.
bool looksLike(const QImage &shown, const QImage &expected)
{
    // Two null images are both 0x0 and so have equal sizes; the null check keeps a blank view from
    // matching a blank expectation.
    if (shown.size() != expected.size() || shown.isNull()) {
        return false;
    }
    // Shrinking both to 12x12 averages away JPEG noise and small scaling differences. A cell
    // inside the corner block differs by 64 between shades 128 and 64, well over the tolerance of
    // 24.
    const QImage a = shown.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = expected.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            if (qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24) {
                return false;
            }
        }
    }
    return true;
}

// Records what the page view holds each time a page event is about to reach the window.
class PageViewSpy : public QObject
{
public:
    explicit PageViewSpy(QLabel *view) : view(view) {}
    QList<QImage> beforeEachPage;

protected:
    // Installed on the window, this filter runs before the window handles the event, so each
    // recorded pixmap is what the view held before that page was processed.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == ShowImageEvent::staticType()) {
            beforeEachPage << view->pixmap(Qt::ReturnByValue).toImage();
        }
        // Returning false lets every page event go on to the window.
        return false;
    }

private:
    QLabel *view;
};

}  // namespace

class TestPageView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void showsThePageTurnedAndFitted_data();
    void showsThePageTurnedAndFitted();
    void showsOnlyTheNewestOfTheWaitingPages();
    void newestPageKeepsTheTurnReachedMeanwhile();
    void unreadablePageBlanksTheView();
    void previewShowsTheViewsPage();
    void hiddenViewShowsTheNewestPageOnceShown();

private:
    QLabel *view() const { return window->findChild<QLabel *>(QStringLiteral("scanImgLabel")); }
    // The fitting area the tests expect: a 600x800 view gives 540x720.
    QSize area() const
    {
        return QSize(static_cast<int>(0.9 * view()->width()),
                     static_cast<int>(0.9 * view()->height()));
    }
    QImage shown() const { return view()->pixmap(Qt::ReturnByValue).toImage(); }
    void clickRotate(int times);
    void show(const QString &path);
    // The page as the page view shows it: fully decoded, turned, smoothly scaled into the view.
    QImage expectedView(const QString &path, int angle) const;

    QTemporaryDir pages;
    QString portrait;
    QString darker;
    QString darkest;
    std::optional<WindowHarness> harness;
    std::unique_ptr<ScanMain> window;
};

void TestPageView::initTestCase()
{
    // About an A4 page at 150 dpi, in JPEG like the scanners' pages.
    const QSize a4(1240, 1754);
    // The files live in the QTemporaryDir, which is shared by all tests and deleted when the test
    // object is destroyed.
    portrait = pages.filePath(QStringLiteral("portrait.jpg"));
    darker = pages.filePath(QStringLiteral("darker.jpg"));
    darkest = pages.filePath(QStringLiteral("darkest.jpg"));
    QVERIFY(pageImage(a4, 128).save(portrait, "JPEG"));
    QVERIFY(pageImage(a4, 64).save(darker, "JPEG"));
    QVERIFY(pageImage(a4, 0).save(darkest, "JPEG"));
}

void TestPageView::init()
{
    WindowHarness::Options options;
    // The harness runs with no cloud service.
    options.cloud = std::nullopt;
    harness.emplace(options);
    harness->installScanner(3);
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
    // The settings request has no service to reach here; its error box is answered.
    QTRY_VERIFY(!harness->watcher()->seen.isEmpty());
    // An empty area would scale every expected page to nothing, so the tests would prove nothing.
    QVERIFY(!area().isEmpty());
}

void TestPageView::cleanup()
{
    // The window and harness are destroyed in the reverse of their creation in init.
    window.reset();
    harness.reset();
}

void TestPageView::clickRotate(int times)
{
    auto *rotate = window->findChild<QLabel *>(QStringLiteral("labelRotate"));
    for (int click = 0; click < times; ++click) {
        QTest::mouseClick(rotate, Qt::LeftButton);
    }
}

void TestPageView::show(const QString &path)
{
    QCoreApplication::postEvent(window.get(), new ShowImageEvent(path));
    // Only ShowImageEvents are flushed, so the page is handled before this returns while other
    // pending events stay queued.
    QCoreApplication::sendPostedEvents(window.get(), ShowImageEvent::staticType());
}

QImage TestPageView::expectedView(const QString &path, int angle) const
{
    // A 1240x1754 page turned 90 becomes 1754x1240; fitted into 540x720 with its aspect kept, it
    // becomes 540 wide and about 381 high.
    return QImage(path)
        .transformed(QTransform().rotate(angle), Qt::SmoothTransformation)
        .scaled(area(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void TestPageView::showsThePageTurnedAndFitted_data()
{
    QTest::addColumn<int>("rotateClicks");
    QTest::addColumn<bool>("fromRecordRow");
    QTest::addColumn<int>("angle");

    QTest::newRow("unturned") << 0 << false << 0;
    QTest::newRow("turned 90") << 1 << false << 90;
    QTest::newRow("turned 180") << 2 << false << 180;
    QTest::newRow("turned 270") << 3 << false << 270;
    // Four clicks make a full turn, so the page is expected exactly as stored.
    QTest::newRow("turned 360") << 4 << false << 360;
    // A page opened from the record table is expected unturned, even though the rotate label was
    // clicked once.
    QTest::newRow("record row while turned 90") << 1 << true << 0;
}

void TestPageView::showsThePageTurnedAndFitted()
{
    QFETCH(int, rotateClicks);
    QFETCH(bool, fromRecordRow);
    QFETCH(int, angle);
    clickRotate(rotateClicks);

    if (fromRecordRow) {
        QTableWidget *table = window->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        table->insertRow(0);
        // The path goes in column 3 and that cell is made current, where the slot is expected to
        // read it; the slot is invoked by name and QVERIFY fails if the call does not go through.
        table->setItem(0, 3, new QTableWidgetItem(portrait));
        table->setCurrentCell(0, 3);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_tableWidget_clicked"));
    } else {
        show(portrait);
    }

    const QImage expected = expectedView(portrait, angle);
    // The sizes are in the message because a size mismatch is the first thing looksLike rejects.
    QVERIFY2(looksLike(shown(), expected), qPrintable(QStringLiteral("shown %1x%2, expected %3x%4")
                                                          .arg(shown().width())
                                                          .arg(shown().height())
                                                          .arg(expected.width())
                                                          .arg(expected.height())));
}

void TestPageView::showsOnlyTheNewestOfTheWaitingPages()
{
    PageViewSpy spy(view());
    window->installEventFilter(&spy);

    // All three events are queued before any is delivered, so the window finds several pages
    // waiting at once.
    for (const QString &page : {portrait, darker, darkest}) {
        QCoreApplication::postEvent(window.get(), new ShowImageEvent(page));
    }
    QCoreApplication::sendPostedEvents(window.get(), ShowImageEvent::staticType());

    // Every page event arrived, and none of the older pages reached the view before the newest.
    QCOMPARE(spy.beforeEachPage.size(), 3);
    for (const QImage &before : spy.beforeEachPage) {
        // A null picture before every event means none of the older pages was drawn before the
        // newest.
        QVERIFY(before.isNull());
    }
    QVERIFY(looksLike(shown(), expectedView(darkest, 0)));
}

void TestPageView::newestPageKeepsTheTurnReachedMeanwhile()
{
    auto *rotate = window->findChild<QLabel *>(QStringLiteral("labelRotate"));
    const QPointF centre(rotate->width() / 2.0, rotate->height() / 2.0);
    QCoreApplication::postEvent(window.get(), new ShowImageEvent(darker));
    // The press is posted between the two pages; processEvents delivers in posting order, so the
    // turn happens after darker and before portrait.
    QCoreApplication::postEvent(
        rotate, new QMouseEvent(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton,
                                Qt::NoModifier));
    QCoreApplication::postEvent(window.get(), new ShowImageEvent(portrait));
    QCoreApplication::processEvents();

    QVERIFY(looksLike(shown(), expectedView(portrait, 90)));
}

void TestPageView::unreadablePageBlanksTheView()
{
    show(portrait);
    QVERIFY(!shown().isNull());

    // A path with no file must clear the view instead of leaving the previous page.
    show(pages.filePath(QStringLiteral("missing.jpg")));

    QVERIFY(shown().isNull());
}

void TestPageView::hiddenViewShowsTheNewestPageOnceShown()
{
    // The exam page takes the page view's place while sheets upload automatically.
    QWidget *frame = window->findChild<QWidget *>(QStringLiteral("frame"));
    show(portrait);
    frame->hide();
    clickRotate(1);
    const QImage turned = shown();
    show(darker);
    show(darkest);
    // An exact match: while the frame is hidden, neither new page may change the view.
    QCOMPARE(shown(), turned);

    frame->show();
    // Once the frame is shown again, the newest page appears with the 90 turn made while it was
    // hidden.
    QVERIFY(looksLike(shown(), expectedView(darkest, 90)));
}

void TestPageView::previewShowsTheViewsPage()
{
    clickRotate(1);
    show(portrait);
    const QImage page = shown();

    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_btnView_clicked"));

    QLabel *preview = nullptr;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // The preview is found by its 400x300 size and empty object name; if several labels match,
        // the last one wins.
        if (label->size() == QSize(400, 300) && label->objectName().isEmpty()) {
            preview = label;
        }
    }
    QVERIFY(preview);
    // As the view shows it: turned once, not a second time.
    const QImage expected = page.scaled(360, 270, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QVERIFY(looksLike(preview->pixmap(Qt::ReturnByValue).toImage(), expected));
}

QTEST_MAIN(TestPageView)
#include "tst_pageview.moc"
