#include "addscanrecordevent.h"
#include "appconstants.h"
#include "changenumberevent.h"
#include "globals.h"
#include "iconhelper.h"
#include "modalwatcher.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "scanmain.h"
#include "scopedworkdir.h"
#include "scriptedscanner.h"
#include "showimageevent.h"
#include "wmessagebox.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// Records the folders the window asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestScanMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sessionFoldersAndBatchNumber_data();
    void sessionFoldersAndBatchNumber();
    void manualSessionPacksTheBatch();
    void endBeforeAnySessionPacksNothing();
    void recordTableFollowsThePageEvents();
    void pagesFromAnotherThreadKeepTheirOrder();
    void sheetPacking_data();
    void sheetPacking();
    void closeAndEscapeRefusedWhileScanning();
    void endRefusedWhileSheetsWaitForUpload();
    void titleBarAndFloatingButtons();
    void rotationTurnsShownAndNewPages();

private:
    ScriptedScanner *installScanner(
        int pagesPerStack,
        ScriptedScanner::Delivery delivery = ScriptedScanner::Delivery::CallingThread);
    void startSessionByPicker(const QString &modeText, const QString &course);
    QString todayCourseDir(const QString &course) const;
    template <typename T>
    T *child(const char *name) const
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        Q_ASSERT(widget);
        return widget;
    }

    std::unique_ptr<ScopedWorkDir> workDir;
    std::unique_ptr<ModalWatcher> watcher;
    std::unique_ptr<ScanMain> window;
    ScriptedScanner *scanner = nullptr;
    UrlRecorder urls;
};

ScriptedScanner *TestScanMain::installScanner(int pagesPerStack, ScriptedScanner::Delivery delivery)
{
    auto owned = std::make_unique<ScriptedScanner>(pagesPerStack, delivery);
    scanner = owned.get();
    currentScanner = std::move(owned);
    return scanner;
}

void TestScanMain::init()
{
    workDir = std::make_unique<ScopedWorkDir>();
    watcher = std::make_unique<ModalWatcher>();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    urls.opened.clear();
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile")).removeRecursively();
    installScanner(3);
    window = std::make_unique<ScanMain>();
    eventReceiver = window.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The settings request has no service to reach here; its error box is answered.
    QTRY_VERIFY(!watcher->seen.isEmpty());
    watcher->seen.clear();
}

void TestScanMain::cleanup()
{
    if (scanner) {
        scanner->waitForDelivery();
    }
    QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
    QCoreApplication::processEvents();
    window.reset();
    scanner = nullptr;
    eventReceiver = nullptr;
    watcher.reset();
    workDir.reset();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QString TestScanMain::todayCourseDir(const QString &course) const
{
    return QStringLiteral("%1/ScanFile/%2/%3")
        .arg(QCoreApplication::applicationDirPath(), course,
             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

void TestScanMain::startSessionByPicker(const QString &modeText, const QString &course)
{
    watcher->setDialogHandler([course](QWidget *dialog) {
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == course) {
                button->click();
                return;
            }
        }
        QFAIL("the course picker offers no such course");
    });
    QMenu *menu = child<QToolButton>("btnMain")->menu();
    QVERIFY(menu);
    for (QAction *action : menu->actions()) {
        if (action->text() == modeText) {
            action->trigger();
        }
    }
    watcher->setDialogHandler(nullptr);
    watcher->seen.clear();  // the picker itself
}

void TestScanMain::sessionFoldersAndBatchNumber_data()
{
    QTest::addColumn<QStringList>("existingBatches");
    QTest::addColumn<int>("expectedBatch");
    QTest::newRow("first of the day") << QStringList() << 1;
    QTest::newRow("numeric order") << QStringList{"1", "2", "10"} << 11;
    QTest::newRow("last is no number") << QStringList{"1", "abc"} << 1;
}

void TestScanMain::sessionFoldersAndBatchNumber()
{
    QFETCH(QStringList, existingBatches);
    QFETCH(int, expectedBatch);
    const QString courseDir = todayCourseDir(QStringLiteral("数学"));
    for (const QString &batch : existingBatches) {
        QVERIFY(QDir().mkpath(courseDir + QLatin1Char('/') + batch));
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
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(archive), 10000);
    QStringList entries = JlCompress::getFileList(archive);
    entries.sort();
    QStringList expected = pages + QStringList{QStringLiteral("extra.JPG")};
    expected.sort();
    QCOMPARE(entries, expected);

    QTRY_VERIFY(!child<QToolButton>("btnExit")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY(!WMessageBox::instance()->isVisible());
    QCOMPARE(urls.opened, QList<QUrl>{QUrl::fromLocalFile(param.batchDir)});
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

void TestScanMain::endBeforeAnySessionPacksNothing()
{
    child<QToolButton>("btnExit")->click();
    QTest::qWait(200);
    QVERIFY(urls.opened.isEmpty());
    QVERIFY(!WMessageBox::instance()->isVisible());
    QVERIFY(!child<QToolButton>("btnExit")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMain::recordTableFollowsThePageEvents()
{
    QTemporaryDir pages;
    QImage page(40, 60, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString source = pages.filePath(QStringLiteral("library.jpg"));
    QVERIFY(page.save(source, "JPEG"));
    const QString target = pages.filePath(QStringLiteral("QVLRN20240105000007.jpg"));

    // A record without a preceding page count has no row to go to.
    AddScanRecordEvent orphan(ScanRecord("", target, target));
    QCoreApplication::sendEvent(window.get(), &orphan);
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 0);

    QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(1));
    QCoreApplication::postEvent(window.get(),
                                new AddScanRecordEvent(ScanRecord("A123", target, target)));
    QCoreApplication::postEvent(window.get(), new SaveFileEvent(source, target));
    QCoreApplication::postEvent(window.get(), new ShowImageEvent(target));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 1);
    QTRY_VERIFY(!child<QLabel>("scanImgLabel")->pixmap(Qt::ReturnByValue).isNull());

    QTableWidget *table = child<QTableWidget>("tableWidget");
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
    QVERIFY(window->eventFilter(window.get(), &show));
    QVERIFY(!window->eventFilter(window.get(), &number));
}

void TestScanMain::pagesFromAnotherThreadKeepTheirOrder()
{
    installScanner(5, ScriptedScanner::Delivery::OwnThread);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("英语"));
    scanner->waitForDelivery();
    QTableWidget *table = child<QTableWidget>("tableWidget");
    QTRY_COMPARE(table->rowCount(), 5);
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(table->item(row, 0)->text(), QString::number(row + 1));
        QVERIFY(table->item(row, 2)->text().endsWith(
            QStringLiteral("%1.jpg").arg(row + 1, 6, 10, QLatin1Char('0'))));
    }
}

void TestScanMain::sheetPacking_data()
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

void TestScanMain::sheetPacking()
{
    QFETCH(bool, automatic);
    QFETCH(QString, pagesPerSheet);
    QFETCH(int, pagesScanned);
    QFETCH(QList<QList<int>>, sheets);

    QTableWidget *courses = child<QTableWidget>("tableWidgetCourse");
    courses->setColumnCount(4);
    courses->setRowCount(1);
    courses->setItem(0, 2, new QTableWidgetItem(pagesPerSheet));
    courses->setCurrentCell(0, 0);
    child<QCheckBox>("checkBoxUpload")->setChecked(automatic);
    installScanner(pagesScanned);

    // Every archive that shows up in the pack folder must already be whole.
    std::atomic<bool> watching{true};
    std::atomic<int> incomplete{0};
    QString packPair;
    std::thread observer;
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

    startSessionByPicker(AppConstants::textDoubleSided, QStringLiteral("物理"));
    packPair = currentScanner->param.packPairDir;
    observer = std::thread(observe);
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pagesScanned);
    QTRY_VERIFY_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount() == 0, 10000);
    QCoreApplication::processEvents();
    watching = false;
    observer.join();
    QCOMPARE(incomplete.load(), 0);

    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    auto pageName = [&](int page) {
        return QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
    };
    QStringList expectedArchives;
    for (const QList<int> &sheet : sheets) {
        expectedArchives << pageName(sheet.last()) + QStringLiteral(".ZIP");
        QStringList entries;
        for (int page : sheet) {
            entries << pageName(page);
        }
        QCOMPARE(JlCompress::getFileList(packPair + QLatin1Char('/') + expectedArchives.last()),
                 entries);
    }
    QStringList archives = QDir(packPair).entryList(QDir::Files);
    archives.sort();
    QCOMPARE(archives, expectedArchives);
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMain::closeAndEscapeRefusedWhileScanning()
{
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("语文"));
    QVERIFY(!currentScanner->needInit());

    QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_COMPARE(watcher->seen.size(), 2);
    for (const ModalWatcher::Seen &box : watcher->seen) {
        QCOMPARE(box.title, AppConstants::titleError);
        QCOMPARE(box.text, AppConstants::exitWhileScanningMessage);
    }
    QVERIFY(window->isVisible());
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
}

void TestScanMain::endRefusedWhileSheetsWaitForUpload()
{
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    QFile waiting(currentScanner->param.packPairDir + QStringLiteral("/waiting.ZIP"));
    QVERIFY(waiting.open(QIODevice::WriteOnly));
    waiting.close();

    child<QToolButton>("btnExit")->click();
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());

    // Once the upload has taken the archive away, the same click ends the session, unpacked.
    QVERIFY(waiting.remove());
    child<QToolButton>("btnExit")->click();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QVERIFY(currentScanner->needInit());
    QTest::qWait(100);
    QVERIFY(QDir(currentScanner->param.batchDir).entryList({"*.ZIP"}, QDir::Files).isEmpty());
}

void TestScanMain::titleBarAndFloatingButtons()
{
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(desk.width(), 1920);  // the tests run on a 1920 x 1080 virtual screen
    QTableWidget *table = child<QTableWidget>("tableWidget");
    QVERIFY(table->isColumnHidden(1));
    table->setColumnHidden(1, false);
    const QList<int> widths{54, 108, 144, 1080, 144};
    for (int column = 0; column < widths.size(); ++column) {
        QCOMPARE(table->columnWidth(column), widths.at(column));
    }

    window->resize(1000, 700);
    QTRY_COMPARE(child<QPushButton>("btnView")->pos(), QPoint(850, 630));
    QCOMPARE(child<QPushButton>("btnZoomIn")->pos(), QPoint(890, 630));
    QCOMPARE(child<QPushButton>("btnZoomOut")->pos(), QPoint(930, 630));

    const QRect normal = window->geometry();
    auto *maximize = child<QPushButton>("btnMenu_Max");
    QTest::mouseDClick(child<QWidget>("widgetTitle"), Qt::LeftButton);
    QCOMPARE(window->geometry(), desk);
    QCOMPARE(maximize->text(), QString(AppConstants::restoreGlyph));
    QVERIFY(!window->property("canMove").toBool());
    QTest::mouseDClick(child<QWidget>("widgetTitle"), Qt::LeftButton);
    QCOMPARE(window->geometry(), normal);
    QCOMPARE(maximize->text(), QString(AppConstants::maximizeGlyph));
    QVERIFY(window->property("canMove").toBool());
}

void TestScanMain::rotationTurnsShownAndNewPages()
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
    table->insertRow(0);
    table->setItem(0, 3, new QTableWidgetItem(path));
    table->setCurrentCell(0, 3);
    QMetaObject::invokeMethod(window.get(), "on_tableWidget_clicked");
    QVERIFY(!isLandscape());
}

QTEST_MAIN(TestScanMain)
#include "tst_scanmain.moc"
