// The pages of a stack in the main window, as the scanner backends post them: the record
// table, the page files, the page view, and the answer sheets they close.

#include "addscanrecordevent.h"
#include "appconstants.h"
#include "changenumberevent.h"
#include "globals.h"
#include "modalwatcher.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "scanmaintest.h"
#include "showimageevent.h"

#include <JlCompress.h>

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

#include <atomic>
#include <thread>

// Uses the window set up by ScanMainTest, made afresh for each test function; the page events are
// posted or sent as the scanner backends would.
class TestScanMainPages : public ScanMainTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void recordTableFollowsThePageEvents();
    void pagesFromAnotherThreadKeepTheirOrder();
    void aPageFileIsNeverWrittenOver();
    void sheetPacking_data();
    void sheetPacking();
    void rotationTurnsShownAndNewPages();
};

void TestScanMainPages::recordTableFollowsThePageEvents()
{
    // A 40 by 60 white JPEG is the source; the target is another name in the same temporary
    // folder, which goes away with it.
    QTemporaryDir pages;
    QImage page(40, 60, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString source = pages.filePath(QStringLiteral("library.jpg"));
    QVERIFY(page.save(source, "JPEG"));
    const QString target = pages.filePath(QStringLiteral("QVLRN20240105000007.jpg"));

    // A record without a preceding page count has no row to go to.
    AddScanRecordEvent orphan(ScanRecord("", target, target));
    // sendEvent handles the event at once, so the row count can be checked on the next line
    // without waiting.
    QCoreApplication::sendEvent(window.get(), &orphan);
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 0);

    // Events posted to one receiver are handled in posting order: the count makes the row, the
    // record fills it, the file is written to the target, and only then is the target shown.
    QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(1));
    QCoreApplication::postEvent(window.get(),
                                new AddScanRecordEvent(ScanRecord("A123", target, target)));
    QCoreApplication::postEvent(window.get(), new SaveFileEvent(source, target));
    QCoreApplication::postEvent(window.get(), new ShowImageEvent(target));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 1);
    // A pixmap appears only if the target could be read, so this also shows that the save ran
    // before the show.
    QTRY_VERIFY(!child<QLabel>("scanImgLabel")->pixmap(Qt::ReturnByValue).isNull());

    QTableWidget *table = child<QTableWidget>("tableWidget");
    // Column 0 holds the number from ChangeNumberEvent, column 2 the target's file name, column 3
    // its whole path and column 5 the record's first value.
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("QVLRN20240105000007.jpg"));
    QCOMPARE(table->item(0, 3)->text(), target);
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("A123"));
    QCOMPARE(table->item(0, 0)->textAlignment(), int(Qt::AlignHCenter | Qt::AlignVCenter));
    QCOMPARE(table->rowHeight(0), 24);
    QCOMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 1);
    QVERIFY(QFile::exists(target));

    ShowImageEvent show(target);
    ChangeNumberEvent number(2);
    // Called directly: the filter reports the show event as handled and lets the count event pass
    // on.
    QVERIFY(window->eventFilter(window.get(), &show));
    QVERIFY(!window->eventFilter(window.get(), &number));
}

void TestScanMainPages::pagesFromAnotherThreadKeepTheirOrder()
{
    // OwnThread posts the five pages from a thread of the scanner's own; waitForDelivery is called
    // before the rows are checked.
    installScanner(5, ScriptedScanner::Delivery::OwnThread);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("英语"));
    scanner->waitForDelivery();
    QTableWidget *table = child<QTableWidget>("tableWidget");
    QTRY_COMPARE(table->rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        // Row 0 must be page 1 and end in "000001.jpg", and row 4 page 5 and "000005.jpg", so the
        // order is kept across the thread.
        QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
        QVERIFY(table->item(row, 2)->text().endsWith(
            QStringLiteral("%1.jpg").arg(row + 1, 6, 10, QLatin1Char('0'))));
    }
}

void TestScanMainPages::aPageFileIsNeverWrittenOver()
{
    // The batch lives in a temporary folder, so files can be put at the targets' names before the
    // pages arrive.
    QTemporaryDir batch;
    ScanParam &param = currentScanner->param;
    param.batchDir = batch.path();
    param.packPairDir = batch.filePath(QStringLiteral("PACKPAIR"));
    QVERIFY(QDir().mkpath(param.packPairDir));
    // Two pages per sheet with the automatic upload make one sheet of pages 1 and 2 and one of
    // pages 3 and 4.
    setPagesPerSheet(QStringLiteral("2"));
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    QStringList tips;
    // The handler keeps the texts of the dialog's two labels as "label|label_2" and rejects the
    // dialog, so the events go on.
    watcher->setDialogHandler([&tips](QWidget *dialog) {
        tips << dialog->findChild<QLabel *>(QStringLiteral("label"))->text() + QLatin1Char('|') +
                    dialog->findChild<QLabel *>(QStringLiteral("label_2"))->text();
        static_cast<QDialog *>(dialog)->reject();
    });

    // Pages 2 and 3 find files of their names, one in each sheet.
    QStringList targets;
    for (int page = 1; page <= 4; ++page) {
        const QString source = batch.filePath(QStringLiteral("library%1.jpg").arg(page));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each source holds "page N", so a target's content shows which write reached it.
        file.write(QByteArray("page ") + QByteArray::number(page));
        targets << batch.filePath(
            QStringLiteral("QVLRN20240105%1.jpg").arg(page, 6, 10, QChar('0')));
        // The earlier files hold "earlier", which the checks below must still find after the
        // saves.
        if (page == 2 || page == 3) {
            QFile earlier(targets.last());
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        // Four events per page, in the order a backend posts them; PackingEvent comes last, after
        // the page's save.
        QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(page));
        QCoreApplication::postEvent(
            window.get(), new AddScanRecordEvent(ScanRecord("", targets.last(), targets.last())));
        QCoreApplication::postEvent(window.get(), new SaveFileEvent(source, targets.last()));
        QCoreApplication::postEvent(window.get(), new PackingEvent(page));
    }
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 4);
    // Waits for the tip, then for the archives, before the contents are read.
    QTRY_COMPARE(tips.size(), 1);
    QVERIFY(WindowHarness::waitForArchives(*window));

    QCOMPARE(contentOf(targets.at(0)), QByteArray("page 1"));
    QCOMPARE(contentOf(targets.at(1)), QByteArray("earlier"));
    QCOMPARE(contentOf(targets.at(2)), QByteArray("earlier"));
    QCOMPARE(contentOf(targets.at(3)), QByteArray("page 4"));
    // Told once for the batch; neither sheet is packed, since each would carry an earlier page.
    QCOMPARE(tips.size(), 1);
    // The tip's title comes first, and its text names page 2's target, the first one refused.
    QVERIFY2(tips.first().startsWith(QStringLiteral("扫描图像未保存|")), qPrintable(tips.first()));
    QVERIFY2(tips.first().contains(targets.at(1)), qPrintable(tips.first()));
    QVERIFY(QDir(param.packPairDir).entryList(QDir::Files).isEmpty());
}

// Each row gives the upload mode, the pages per sheet, the pages scanned and the archives
// expected, each as its pages in entry order. Pages that close no sheet, such as 5 and 6 with four
// per sheet, make no archive. A per-sheet value of "0" or "x" makes none at all.
void TestScanMainPages::sheetPacking_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("pagesPerSheet");
    QTest::addColumn<int>("pagesScanned");
    QTest::addColumn<QList<QList<int>>>("sheets");  // archive entries by page number
    QTest::newRow("two sheets of two") << true << "2" << 4 << QList<QList<int>>{{2, 1}, {4, 3}};
    QTest::newRow("sheet of four, six pages")
        << true << "4" << 6 << QList<QList<int>>{{4, 3, 2, 1}};
    QTest::newRow("manual mode") << false << "2" << 4 << QList<QList<int>>{};
    QTest::newRow("pages per sheet unset") << true << "0" << 4 << QList<QList<int>>{};
    QTest::newRow("pages per sheet not a number") << true << "x" << 4 << QList<QList<int>>{};
}

void TestScanMainPages::sheetPacking()
{
    QFETCH(bool, automatic);
    QFETCH(QString, pagesPerSheet);
    QFETCH(int, pagesScanned);
    QFETCH(QList<QList<int>>, sheets);

    setUploadTarget(pagesPerSheet);
    child<QCheckBox>("checkBoxUpload")->setChecked(automatic);
    installScanner(pagesScanned);

    // Every archive that shows up in the pack folder must already be whole.
    std::atomic<bool> watching{true};
    std::atomic<int> incomplete{0};
    QString packPair;
    std::thread observer;
    // Polls the pack folder without pause until watching goes false. It counts every sighting of
    // an archive whose entry list reads empty, which is how one written only in part would show.
    auto observe = [&] {
        while (watching) {
            const QDir dir(packPair);
            for (const QString &name : dir.entryList(QDir::Files)) {
                if (JlCompress::getFileList(dir.filePath(name)).isEmpty()) {
                    ++incomplete;
                }
            }
        }
    };

    // Double-sided here, unlike the other tests of the file.
    startSessionByPicker(AppConstants::textDoubleSided, QStringLiteral("物理"));
    packPair = currentScanner->param.packPairDir;
    // Started only once packPair holds the session's folder, so it never lists an empty path.
    observer = std::thread(observe);
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pagesScanned);
    QVERIFY(WindowHarness::waitForArchives(*window));
    // Stopped and joined before the count is read, so no sighting is still being added.
    watching = false;
    observer.join();
    QCOMPARE(incomplete.load(), 0);

    // Page names carry the day of the run as yyyyMMdd; page 3, for example, is "QVLRN", the eight
    // date digits, then "000003.jpg".
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    auto pageName = [&](int page) {
        return QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
    };
    QStringList expectedArchives;
    for (const QList<int> &sheet : sheets) {
        // An archive is named after the last entry of its list, the sheet's lowest page: {4, 3}
        // gives page 3's name plus ".ZIP", and its entries run from the newest page down.
        expectedArchives << pageName(sheet.last()) + QStringLiteral(".ZIP");
        QStringList entries;
        for (int page : sheet) {
            entries << pageName(page);
        }
        QCOMPARE(JlCompress::getFileList(packPair + QLatin1Char('/') + expectedArchives.last()),
                 entries);
    }
    // Sorted so the comparison does not rest on the folder's listing order; the expected names are
    // already ascending, and any extra archive makes the lists differ.
    QStringList archives = QDir(packPair).entryList(QDir::Files);
    archives.sort();
    QCOMPARE(archives, expectedArchives);
    QVERIFY(watcher->seen.isEmpty());
}

// The page is 40 by 80, so a quarter turn makes the shown pixmap wider than high, and a half turn
// makes it high again.
void TestScanMainPages::rotationTurnsShownAndNewPages()
{
    QTemporaryDir pages;
    QImage portrait(40, 80, QImage::Format_RGB32);
    portrait.fill(Qt::white);
    const QString path = pages.filePath(QStringLiteral("page.png"));
    QVERIFY(portrait.save(path));
    auto *view = child<QLabel>("scanImgLabel");
    auto *rotate = child<QLabel>("labelRotate");
    auto isLandscape = [view] {
        const QPixmap shown = view->pixmap(Qt::ReturnByValue);
        return shown.width() > shown.height();
    };

    auto showPage = [&] {
        ShowImageEvent event(path);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    showPage();
    QVERIFY(!isLandscape());
    QTest::mouseClick(rotate, Qt::LeftButton);  // 90: the shown page turns
    QVERIFY(isLandscape());

    // New pages arrive turned by the angle reached: 90, then 180, 270, 360.
    const QList<bool> landscapeAfterClick{true, false, true, false};
    // Click 0 adds no turn: it shows a new page at the 90 that the first click reached.
    for (int click = 0; click < landscapeAfterClick.size(); ++click) {
        if (click > 0) {
            QTest::mouseClick(rotate, Qt::LeftButton);
        }
        showPage();
        QCOMPARE(isLandscape(), landscapeAfterClick.at(click));
    }
    // The next click starts again at 90.
    QTest::mouseClick(rotate, Qt::LeftButton);
    showPage();
    QVERIFY(isLandscape());

    // A page shown from the record table is not turned.
    QTableWidget *table = child<QTableWidget>("tableWidget");
    // A row made current with the page's path in column 3 is what the table's click slot shows;
    // the angle is 90 at this point, yet the page stays portrait.
    table->insertRow(0);
    table->setItem(0, 3, new QTableWidgetItem(path));
    table->setCurrentCell(0, 3);
    QMetaObject::invokeMethod(window.get(), "on_tableWidget_clicked");
    QVERIFY(!isLandscape());
}

QTEST_MAIN(TestScanMainPages)
#include "tst_scanmainpages.moc"
