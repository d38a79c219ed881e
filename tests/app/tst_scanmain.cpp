// The scan session in the main window: its folders, its stacks and its end as the scanner
// stops; and the window's frame.

#include "appconstants.h"
#include "config.h"
#include "globals.h"
#include "hg.h"
#include "modalwatcher.h"
#include "scanmaintest.h"
#include "scannerscenario.h"
#include "scanrecordtable.h"
#include "scansession.h"
#include "scopedworkdir.h"
#include "wmessagebox.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QLCDNumber>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// The running number the simulated libraries draw on a page and keep in its text.
int drawnPageNumber(const QString &path)
{
    bool ok = false;
    const int number = QImageReader(path).text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

}  // namespace

class TestScanMain : public ScanMainTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void sessionFoldersAndBatchNumber_data();
    void sessionFoldersAndBatchNumber();
    void manualSessionPacksTheBatch();
    void endBeforeAnySessionDoesNothing_data();
    void endBeforeAnySessionDoesNothing();
    void endLetsThePagesOnTheirWayLand();
    void endDuringTheScanCallWaitsForIt();
    // Before any test opens a HuaGo device, which the library keeps for the whole run.
    void aSessionWithoutItsDeviceEnds();
    void aRefusedStopKeepsTheSessionOpen();
    void titleBarAndFloatingButtons();
    void doubleClickTogglesTheSizeOnce_data();
    void doubleClickTogglesTheSizeOnce();
    void dataButtonOpensTheBatchFolder_data();
    void dataButtonOpensTheBatchFolder();
};

void TestScanMain::sessionFoldersAndBatchNumber_data()
{
    QTest::addColumn<QStringList>("existingBatches");
    QTest::addColumn<QStringList>("existingFiles");
    QTest::addColumn<int>("expectedBatch");
    QTest::newRow("first of the day") << QStringList() << QStringList() << 1;
    QTest::newRow("numeric order") << QStringList{"1", "2", "10"} << QStringList() << 11;
    QTest::newRow("last is no number") << QStringList{"1", "abc"} << QStringList() << 2;
    QTest::newRow("only digits make a number")
        << QStringList{"3", "12a", "+9", "1.5", "-8"} << QStringList() << 4;
    QTest::newRow("a file holds the next number") << QStringList{"1"} << QStringList{"2"} << 3;
}

void TestScanMain::sessionFoldersAndBatchNumber()
{
    QFETCH(QStringList, existingBatches);
    QFETCH(QStringList, existingFiles);
    QFETCH(int, expectedBatch);
    const QString courseDir = todayCourseDir(QStringLiteral("数学"));
    QVERIFY(QDir().mkpath(courseDir));
    for (const QString &batch : existingBatches) {
        QVERIFY(QDir().mkpath(courseDir + QLatin1Char('/') + batch));
    }
    for (const QString &name : existingFiles) {
        QFile file(courseDir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("数学"));

    const ScanParam &param = currentScanner->param;
    QCOMPARE(param.sideMode, 3);
    QCOMPARE(param.scanModeText, AppConstants::textSingleSided);
    QCOMPARE(param.courseName, QStringLiteral("数学"));
    QCOMPARE(param.courseDir, courseDir);
    QCOMPARE(param.batchNumber, expectedBatch);
    QCOMPARE(param.batchDir, courseDir + QStringLiteral("/%1").arg(expectedBatch));
    for (const QString &pack : {QStringLiteral("PACKPAIR"), QStringLiteral("TRANSFERPACKPAIR"),
                                QStringLiteral("UPPACKPAIR")}) {
        QVERIFY2(QDir(param.batchDir + QLatin1Char('/') + pack).exists(), qPrintable(pack));
    }
    QCOMPARE(param.packPairDir, param.batchDir + QStringLiteral("/PACKPAIR"));
    QCOMPARE(scanner->initCalls, 1);
    QCOMPARE(scanner->openCalls, 1);
    QCOMPARE(scanner->scanCalls, 1);
    QVERIFY(!currentScanner->needInit());

    auto *scanButton = child<QToolButton>("btnMain");
    QCOMPARE(scanButton->text(), AppConstants::textContinueScan);
    QVERIFY(!scanButton->menu());
    for (const char *selection :
         {"comboBoxExams", "comboBoxCourse", "comboBoxSchool", "comboBoxPageNum"}) {
        QVERIFY2(!child<QComboBox>(selection)->isEnabled(), selection);
    }
    QVERIFY(!child<QCheckBox>("checkBoxUpload")->isEnabled());
}

void TestScanMain::manualSessionPacksTheBatch()
{
    startSessionByPicker(AppConstants::textDoubleSided, QStringLiteral("数学"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 3);

    // A second stack continues the batch and its numbering, without opening the device again.
    child<QToolButton>("btnMain")->click();
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 6);
    QCOMPARE(scanner->openCalls, 1);
    QCOMPARE(scanner->scanCalls, 2);

    const ScanParam &param = currentScanner->param;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QStringList pages;
    for (int page = 1; page <= 6; ++page) {
        pages << QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
        QTRY_VERIFY2(QFile::exists(param.batchDir + QLatin1Char('/') + pages.last()),
                     qPrintable(pages.last()));
    }
    // Upper-case pictures of the batch are packed too; the pack folders' files are not.
    QFile::copy(param.batchDir + QLatin1Char('/') + pages.first(), param.batchDir + "/extra.JPG");
    QFile::copy(param.batchDir + QLatin1Char('/') + pages.first(),
                param.packPairDir + "/sheet.jpg");

    child<QToolButton>("btnExit")->click();

    const QString archive =
        param.batchDir + QStringLiteral("/A数学_批次%1_双面.ZIP").arg(param.batchNumber);
    QVERIFY(WindowHarness::waitForArchives(*window));
    QVERIFY(QFile::exists(archive));
    QStringList entries = JlCompress::getFileList(archive);
    entries.sort();
    QStringList expected = pages + QStringList{QStringLiteral("extra.JPG")};
    expected.sort();
    QCOMPARE(entries, expected);

    QTRY_VERIFY(!child<QToolButton>("btnExit")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY(!WMessageBox::instance()->isVisible());
    QCOMPARE(urls->opened, QList<QUrl>{QUrl::fromLocalFile(param.batchDir)});
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 0);
    QTRY_COMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QVERIFY(child<QToolButton>("btnMain")->menu());
    QVERIFY(child<QComboBox>("comboBoxCourse")->isEnabled());
    QVERIFY(!child<QComboBox>("comboBoxPageNum")->isEnabled());
    QVERIFY(currentScanner->needInit());
    QCOMPARE(currentScanner->param.pageCount.loadAcquire(), 0);
    QCOMPARE(scanner->stopCalls, 1);
    QVERIFY(QDir(param.batchDir).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
}

void TestScanMain::endBeforeAnySessionDoesNothing_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("manual") << false;
    QTest::newRow("automatic: nothing is uploading") << true;
}

void TestScanMain::endBeforeAnySessionDoesNothing()
{
    QFETCH(bool, automatic);
    // The working directory holds files: none of them waits for an upload.
    QFile log(workDir->filePath(QStringLiteral("log.txt")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.close();
    child<QCheckBox>("checkBoxUpload")->setChecked(automatic);

    child<QToolButton>("btnExit")->click();
    QVERIFY(!session()->isPacking());
    QCoreApplication::sendPostedEvents(window.get());
    QVERIFY(urls->opened.isEmpty());
    QVERIFY(!WMessageBox::instance()->isVisible());
    QVERIFY(!child<QToolButton>("btnExit")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(watcher->seen.isEmpty());
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
}

void TestScanMain::endLetsThePagesOnTheirWayLand()
{
    // Pages come from the library's own thread; the second is still in the device when the
    // end comes, and only the stop brings it out.
    installScanner(5, ScriptedScanner::Delivery::OwnThread);
    scanner->pageDelayMs = 60000;
    scanner->pagesAfterStop = 1;
    startSessionByPicker(AppConstants::textDoubleSided, QStringLiteral("数学"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 1);
    const ScanParam &param = currentScanner->param;
    const QString batchDir = param.batchDir;

    child<QToolButton>("btnExit")->click();

    // Both pages are in the ended batch under their own numbers, and in its archive.
    const QStringList pages = pageNames(2);
    for (int page = 1; page <= 2; ++page) {
        QCOMPARE(contentOf(batchDir + QLatin1Char('/') + pages.at(page - 1)),
                 contentOf(scanner->sourceOf(page)));
    }
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files), pages);
    const QString archive =
        batchDir + QStringLiteral("/A数学_批次%1_双面.ZIP").arg(param.batchNumber);
    QVERIFY(WindowHarness::waitForArchives(*window));
    QVERIFY(QFile::exists(archive));
    QCOMPARE(JlCompress::getFileList(archive), pages);
    QCOMPARE(currentScanner->param.pageCount.loadAcquire(), 0);
    QTRY_COMPARE(child<QLCDNumber>("lcdNumber")->intValue(), 0);
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 0);
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMain::endDuringTheScanCallWaitsForIt()
{
    // The library delivers inside its scan call and keeps the window's events flowing, so the
    // end comes while the stack is still being scanned; one page is in the device by then.
    installScanner(5);
    scanner->pagesAfterStop = 1;
    scanner->afterPage = [this](int page) {
        if (page == 2) {
            child<QToolButton>("btnExit")->click();
            QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
        }
    };
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("英语"));
    const ScanParam &param = currentScanner->param;
    const QString batchDir = param.batchDir;

    // The session ended once the scan call had returned, with every page in its batch; the
    // scanner was stopped once, when the end was asked for.
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QVERIFY(currentScanner->needInit());
    QCOMPARE(scanner->stopCalls, 1);
    const QStringList pages = pageNames(3);
    for (int page = 1; page <= 3; ++page) {
        QCOMPARE(contentOf(batchDir + QLatin1Char('/') + pages.at(page - 1)),
                 contentOf(scanner->sourceOf(page)));
    }
    const QString archive =
        batchDir + QStringLiteral("/A英语_批次%1_单面.ZIP").arg(param.batchNumber);
    QVERIFY(WindowHarness::waitForArchives(*window));
    QVERIFY(QFile::exists(archive));
    QCOMPARE(JlCompress::getFileList(archive), pages);
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 0);
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMain::aSessionWithoutItsDeviceEnds()
{
    // No HuaGo device is found: the scan is told so, a further scan looks for it again, and
    // "结束扫描" shows the failed stop and ends the session.
    ScannerScenario scenario(QJsonObject{{"huago", QJsonObject{{"present", false}}}});
    QVERIFY(scenario.isValid());
    scanner = nullptr;
    currentScanner = std::make_unique<Hg>();
    // A course listed, so that the scan opens without the picker, whose handler would hold the
    // boxes of the scan back.
    setPagesPerSheet(QStringLiteral("2"));
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            action->trigger();
        }
    }
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QCOMPARE(watcher->seen.size(), 2);  // no device, so no scanner to set up

    child<QToolButton>("btnMain")->click();
    QCOMPARE(scenario.calls(QStringLiteral("hgscannersdk"), "HG_GetDevices").size(), 2);
    watcher->seen.clear();

    child<QToolButton>("btnExit")->click();
    const QList<QJsonObject> stops = scenario.calls(QStringLiteral("hgscannersdk"), "HG_StopScan");
    QCOMPARE(stops.size(), 1);
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
    QCOMPARE(watcher->seen.first().text, QString::number(stops.first().value("rc").toInt()));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    // Nothing holds the close button back.
    QVERIFY(!session()->isOpen());
    QVERIFY(!session()->isUnderWay());
}

void TestScanMain::aRefusedStopKeepsTheSessionOpen()
{
    // A HuaGo device goes on delivering on the library's thread when the library refuses the
    // first stop: those pages belong to the session, which stays open until it can end.
    ScannerScenario scenario(QJsonObject{
        {"pages", QJsonObject{{"perStack", 4}, {"delayMs", 150}, {"dpi", 50}}},
        {"huago", QJsonObject{{"present", true}, {"stopResult", 5}, {"stopFailures", 1}}}});
    QVERIFY(scenario.isValid());
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("IMAGETYPENAME"), QStringLiteral(".jpg"));
    scanner = nullptr;
    currentScanner = std::make_unique<Hg>();
    // However this ends, the library's batch is over before the window goes.
    const auto quiet = qScopeGuard([] {
        for (int stop = 0; stop < 2 && currentScanner; ++stop) {
            currentScanner->close();
        }
    });
    startSessionByPicker(AppConstants::textDoubleSided, QStringLiteral("数学"));
    QTRY_VERIFY(child<QTableWidget>("tableWidget")->rowCount() >= 1);
    const ScanParam &param = currentScanner->param;
    const QString batchDir = param.batchDir;

    child<QToolButton>("btnExit")->click();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleError);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("5"));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());

    // Every page lands under its own number; the next end stops the device and packs them all.
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 4);
    child<QToolButton>("btnExit")->click();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    const QStringList pages = pageNames(4);
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files), pages);
    for (int page = 1; page <= 4; ++page) {
        QCOMPARE(drawnPageNumber(batchDir + QLatin1Char('/') + pages.at(page - 1)), page);
    }
    const QString archive =
        batchDir + QStringLiteral("/A数学_批次%1_双面.ZIP").arg(param.batchNumber);
    QVERIFY(WindowHarness::waitForArchives(*window));
    QCOMPARE(JlCompress::getFileList(archive), pages);
    QCOMPARE(currentScanner->param.pageCount.loadAcquire(), 0);
    QCOMPARE(watcher->seen.size(), 1);
}

void TestScanMain::titleBarAndFloatingButtons()
{
    // Column widths are shares of the desktop's width less 120: on a desktop 1920 wide,
    // 54, 108, 144, 1080 and 144. On a small desktop the header keeps a column to its
    // smallest size, and the columns up to the names give way to them.
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    const int share = desk.width() - 120;
    auto *table = child<ScanRecordTable>("tableWidget");
    QVERIFY(table->isColumnHidden(1));
    table->showUploadState(true);
    const QHeaderView *header = table->horizontalHeader();
    const int smallest = header->minimumSectionSize();
    const QList<int> percents{3, 6, 8, 60, 8};
    for (int column = 0; column < percents.size(); ++column) {
        const int shareWidth = qMax(smallest, share * percents.at(column) / 100);
        if (column > 2) {
            QCOMPARE(table->columnWidth(column), shareWidth);
            continue;
        }
        // The number, state and name columns give way to the names where the pane is narrow,
        // but never below their titles.
        QVERIFY2(table->columnWidth(column) >= header->sectionSizeHint(column),
                 qPrintable(QString::number(column)));
        QVERIFY2(table->columnWidth(column) <= qMax(shareWidth, header->sectionSizeHint(column)),
                 qPrintable(QString::number(column)));
    }

    window->resize(1000, 700);
    QTRY_COMPARE(child<QPushButton>("btnView")->pos(), QPoint(850, 630));
    QCOMPARE(child<QPushButton>("btnZoomIn")->pos(), QPoint(890, 630));
    QCOMPARE(child<QPushButton>("btnZoomOut")->pos(), QPoint(930, 630));

    const QRect normal = window->geometry();
    auto *maximize = child<QPushButton>("btnMenu_Max");
    QTest::mouseDClick(child<QWidget>("widgetTitle"), Qt::LeftButton);
    QCOMPARE(window->geometry(), maximized(desk));
    QCOMPARE(maximize->text(), QString(AppConstants::restoreGlyph));
    QVERIFY(!window->property("canMove").toBool());
    QTest::mouseDClick(child<QWidget>("widgetTitle"), Qt::LeftButton);
    QCOMPARE(window->geometry(), normal);
    QCOMPARE(maximize->text(), QString(AppConstants::maximizeGlyph));
    QVERIFY(window->property("canMove").toBool());
}

void TestScanMain::doubleClickTogglesTheSizeOnce_data()
{
    // Widgets that do not take a double click pass it up to the window, some past the page
    // view's frame on their way.
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("title bar") << QByteArray("widgetTitle");
    QTest::newRow("page view") << QByteArray("scanImgLabel");
    QTest::newRow("page counter") << QByteArray("lcdNumber");
    QTest::newRow("rotate label") << QByteArray("labelRotate");
}

void TestScanMain::doubleClickTogglesTheSizeOnce()
{
    QFETCH(QByteArray, target);
    window->resize(1000, 700);
    const QRect normal = window->geometry();
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    auto *widget = child<QWidget>(target.constData());

    QTest::mouseDClick(widget, Qt::LeftButton);
    QCOMPARE(window->geometry(), maximized(desk));
    QCOMPARE(child<QPushButton>("btnMenu_Max")->text(), QString(AppConstants::restoreGlyph));
    QTest::mouseDClick(widget, Qt::LeftButton);
    QCOMPARE(window->geometry(), normal);
    QCOMPARE(child<QPushButton>("btnMenu_Max")->text(), QString(AppConstants::maximizeGlyph));
}

void TestScanMain::dataButtonOpensTheBatchFolder_data()
{
    QTest::addColumn<bool>("afterSession");
    // Before any session there is no batch folder: the file browser opens at the top.
    QTest::newRow("before any session") << false;
    QTest::newRow("after a session") << true;
}

void TestScanMain::dataButtonOpensTheBatchFolder()
{
    QFETCH(bool, afterSession);
    QUrl folder(QStringLiteral("file:///"));
    if (afterSession) {
        startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("数学"));
        QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 3);
        folder = QUrl::fromLocalFile(currentScanner->param.batchDir);
    }

    child<QToolButton>("btnData")->click();
    QCOMPARE(urls->opened, QList<QUrl>{folder});
}

QTEST_MAIN(TestScanMain)
#include "tst_scanmain.moc"
