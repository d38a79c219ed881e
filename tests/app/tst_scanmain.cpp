#include "addscanrecordevent.h"
#include "appconstants.h"
#include "changenumberevent.h"
#include "config.h"
#include "examselection.h"
#include "globals.h"
#include "heldthreadpool.h"
#include "hg.h"
#include "iconhelper.h"
#include "modalwatcher.h"
#include "packingevent.h"
#include "savefileevent.h"
#include "scanmain.h"
#include "scannerscenario.h"
#include "scanrecordtable.h"
#include "scansession.h"
#include "scopedworkdir.h"
#include "scriptedscanner.h"
#include "showimageevent.h"
#include "urlsink.h"
#include "windowharness.h"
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
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLCDNumber>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Set while the client must not end: a std::exit there would otherwise end the test run with
// status 0, as if it had passed.
std::atomic<bool> endingIsAFault{false};

void failWhenEndedTooEarly()
{
    if (endingIsAFault) {
        std::fputs("FAIL!  : the client ended while it had to stay\n", stderr);
        std::_Exit(1);
    }
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The running number the simulated libraries draw on a page and keep in its text.
int drawnPageNumber(const QString &path)
{
    bool ok = false;
    const int number = QImageReader(path).text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

}  // namespace

class TestScanMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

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
    void recordTableFollowsThePageEvents();
    void pagesFromAnotherThreadKeepTheirOrder();
    void aPageFileIsNeverWrittenOver();
    void sheetPacking_data();
    void sheetPacking();
    void escapeLeavesTheIdleWindowOpen();
    void closeRefusedAndEscapeIgnoredWhileScanning();
    void closeAndEscapeRefusedWhileTheBatchIsPacked();
    void endRefusedWhileSheetsWaitForUpload();
    void endRefusedWhileTheLastSheetIsPacked();
    void pagesWithoutASheetAreTold_data();
    void pagesWithoutASheetAreTold();
    void titleBarAndFloatingButtons();
    void doubleClickTogglesTheSizeOnce_data();
    void doubleClickTogglesTheSizeOnce();
    void dataButtonOpensTheBatchFolder_data();
    void dataButtonOpensTheBatchFolder();
    void rotationTurnsShownAndNewPages();

private:
    ScriptedScanner *installScanner(
        int pagesPerStack,
        ScriptedScanner::Delivery delivery = ScriptedScanner::Delivery::CallingThread);
    // The window's geometry when it fills `desk`: never below its smallest size.
    QRect maximized(const QRect &desk) const
    {
        return QRect(desk.topLeft(), desk.size().expandedTo(window->minimumSize()));
    }
    void startSessionByPicker(const QString &modeText, const QString &course);
    QString todayCourseDir(const QString &course) const;
    QStringList pageNames(int count) const;
    void setPagesPerSheet(const QString &pages);
    // As setPagesPerSheet, in an exam with one school chosen, for a logged-in user: what an
    // automatic session's sheets are filed under.
    void setUploadTarget(const QString &pages);
    ScanSession *session() const { return window->findChild<ScanSession *>(); }
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ScopedWorkDir *workDir = nullptr;  // the harness's
    ModalWatcher *watcher = nullptr;   // the harness's
    std::unique_ptr<ScanMain> window;
    ScriptedScanner *scanner = nullptr;
    std::optional<UrlSink> urls;
};

ScriptedScanner *TestScanMain::installScanner(int pagesPerStack, ScriptedScanner::Delivery delivery)
{
    scanner = harness->installScanner(pagesPerStack, delivery);
    return scanner;
}

void TestScanMain::initTestCase()
{
    std::atexit(failWhenEndedTooEarly);
}

void TestScanMain::init()
{
    WindowHarness::Options options;
    options.cloud = std::nullopt;
    harness.emplace(options);
    workDir = harness->workDir();
    watcher = harness->watcher();
    urls.emplace();
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile")).removeRecursively();
    installScanner(3);
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
    // The settings request has no service to reach here; its error box is answered.
    QTRY_VERIFY(!watcher->seen.isEmpty());
    watcher->seen.clear();
}

void TestScanMain::cleanup()
{
    if (scanner) {
        scanner->waitForDelivery();
    }
    // An archive still being written would outlive the window in the next test's folders.
    QVERIFY(WindowHarness::waitForArchives(*window));
    window.reset();
    scanner = nullptr;
    harness.reset();
    urls.reset();
}

QString TestScanMain::todayCourseDir(const QString &course) const
{
    return QStringLiteral("%1/ScanFile/%2/%3")
        .arg(QCoreApplication::applicationDirPath(), course,
             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

QStringList TestScanMain::pageNames(int count) const
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QStringList names;
    for (int page = 1; page <= count; ++page) {
        names << QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
    }
    return names;
}

void TestScanMain::setPagesPerSheet(const QString &pages)
{
    // The exam service lists one course with these pages, as a number unless they are none.
    bool isNumber = false;
    const int number = pages.toInt(&isNumber);
    const QJsonObject course{{"courseName", "化学"},
                             {"courseId", "C1"},
                             {"pageNumber", isNumber ? QJsonValue(number) : QJsonValue(pages)},
                             {"id", "R1"}};
    const QJsonObject reply{{"code", "success"},
                            {"data", QJsonObject{{"examCourseList", QJsonArray{course}}}}};
    ExamSelection *selection = window->findChild<ExamSelection *>();
    selection->handleReply(QString::fromUtf8(QJsonDocument(reply).toJson()),
                           QStringLiteral("/api/acUpload/getExamAcInfo"));
    QCOMPARE(selection->courseRow(), 0);
}

void TestScanMain::setUploadTarget(const QString &pages)
{
    // Sheets are uploaded only for a login that has named its user.
    accessToken = QStringLiteral("token-of-U100");
    userId = QStringLiteral("U100");
    ExamSelection *selection = window->findChild<ExamSelection *>();
    const QJsonObject exams{{"code", "success"},
                            {"data", QJsonArray{QJsonObject{{"id", "E1"}, {"examName", "期中"}}}}};
    selection->handleReply(QString::fromUtf8(QJsonDocument(exams).toJson()),
                           QStringLiteral("/api/userTodo/getList"));
    QVERIFY(selection->chooseExam(0));
    setPagesPerSheet(pages);
    const QJsonObject school{{"schoolId", "S1"}, {"schoolName", "第一中学"}, {"id", "cas-1"}};
    const QJsonObject schools{{"code", "success"},
                              {"data", QJsonObject{{"examCasAcStatusList", QJsonArray{school}}}}};
    selection->handleReply(QString::fromUtf8(QJsonDocument(schools).toJson()),
                           QStringLiteral("/api/acUpload/getExamAcInfo"));
    QVERIFY(selection->current().isComplete());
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

void TestScanMain::aPageFileIsNeverWrittenOver()
{
    QTemporaryDir batch;
    ScanParam &param = currentScanner->param;
    param.batchDir = batch.path();
    param.packPairDir = batch.filePath(QStringLiteral("PACKPAIR"));
    QVERIFY(QDir().mkpath(param.packPairDir));
    setPagesPerSheet(QStringLiteral("2"));
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    QStringList tips;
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
        file.write(QByteArray("page ") + QByteArray::number(page));
        targets << batch.filePath(
            QStringLiteral("QVLRN20240105%1.jpg").arg(page, 6, 10, QChar('0')));
        if (page == 2 || page == 3) {
            QFile earlier(targets.last());
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(page));
        QCoreApplication::postEvent(
            window.get(), new AddScanRecordEvent(ScanRecord("", targets.last(), targets.last())));
        QCoreApplication::postEvent(window.get(), new SaveFileEvent(source, targets.last()));
        QCoreApplication::postEvent(window.get(), new PackingEvent(page));
    }
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 4);
    QTRY_COMPARE(tips.size(), 1);
    QVERIFY(WindowHarness::waitForArchives(*window));

    QCOMPARE(contentOf(targets.at(0)), QByteArray("page 1"));
    QCOMPARE(contentOf(targets.at(1)), QByteArray("earlier"));
    QCOMPARE(contentOf(targets.at(2)), QByteArray("earlier"));
    QCOMPARE(contentOf(targets.at(3)), QByteArray("page 4"));
    // Told once for the batch; neither sheet is packed, since each would carry an earlier page.
    QCOMPARE(tips.size(), 1);
    QVERIFY2(tips.first().startsWith(QStringLiteral("扫描图像未保存|")), qPrintable(tips.first()));
    QVERIFY2(tips.first().contains(targets.at(1)), qPrintable(tips.first()));
    QVERIFY(QDir(param.packPairDir).entryList(QDir::Files).isEmpty());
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

    setUploadTarget(pagesPerSheet);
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
    QVERIFY(WindowHarness::waitForArchives(*window));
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

void TestScanMain::escapeLeavesTheIdleWindowOpen()
{
    QVERIFY(currentScanner->needInit());
    endingIsAFault = true;
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Also when a part of the window has the focus, which passes the key on.
    QTest::keyClick(child<QTableWidget>("tableWidget"), Qt::Key_Escape);
    QCoreApplication::processEvents();
    endingIsAFault = false;

    QVERIFY(window->isVisible());
    QVERIFY(watcher->seen.isEmpty());
}

void TestScanMain::closeRefusedAndEscapeIgnoredWhileScanning()
{
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("语文"));
    QVERIFY(!currentScanner->needInit());

    QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
    window->close();  // as the window system closes it
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(watcher->seen.size(), 2);
    for (const ModalWatcher::Seen &box : watcher->seen) {
        QCOMPARE(box.title, AppConstants::titleError);
        QCOMPARE(box.text, AppConstants::exitWhileScanningMessage);
    }
    QVERIFY(window->isVisible());
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
}

void TestScanMain::closeAndEscapeRefusedWhileTheBatchIsPacked()
{
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("语文"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 3);
    const ScanParam &param = currentScanner->param;
    const QString archive =
        param.batchDir + QStringLiteral("/A语文_批次%1_单面.ZIP").arg(param.batchNumber);
    HeldThreadPool pool;  // the archive waits to be written

    child<QToolButton>("btnExit")->click();
    QVERIFY(currentScanner->needInit());
    QVERIFY(WMessageBox::instance()->isVisible());

    endingIsAFault = true;
    QTest::keyClick(window.get(), Qt::Key_Escape);
    window->close();
    QMetaObject::invokeMethod(window.get(), "on_btnMenu_Close_clicked");
    QCoreApplication::processEvents();
    endingIsAFault = false;
    QVERIFY(window->isVisible());

    pool.release();
    QVERIFY(WindowHarness::waitForArchives(*window));
    QVERIFY(QFile::exists(archive));
    QCOMPARE(JlCompress::getFileList(archive), pageNames(3));
    QTRY_VERIFY(!WMessageBox::instance()->isVisible());
}

void TestScanMain::endRefusedWhileSheetsWaitForUpload()
{
    setUploadTarget(QStringLiteral("4"));  // no sheet of the three pages closes
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    QFile waiting(currentScanner->param.packPairDir + QLatin1Char('/') + pageNames(1).first() +
                  AppConstants::zipSuffix);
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
    QVERIFY(!session()->isPacking());
    QVERIFY(QDir(currentScanner->param.batchDir).entryList({"*.ZIP"}, QDir::Files).isEmpty());
}

void TestScanMain::endRefusedWhileTheLastSheetIsPacked()
{
    setUploadTarget(QStringLiteral("2"));
    child<QCheckBox>("checkBoxUpload")->setChecked(true);
    installScanner(2);
    HeldThreadPool pool;  // the sheet's archive waits to be written
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 2);
    const QString packPair = currentScanner->param.packPairDir;
    QCOMPARE(QDir(packPair).entryList(QDir::Files), QStringList());

    child<QToolButton>("btnExit")->click();
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());
    QCOMPARE(child<QTableWidget>("tableWidget")->rowCount(), 2);

    pool.release();
    QVERIFY(WindowHarness::waitForArchives(*window));
    QCOMPARE(QDir(packPair).entryList(QDir::Files),
             QStringList{pageNames(1).first() + AppConstants::zipSuffix});
}

void TestScanMain::pagesWithoutASheetAreTold_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("pagesPerSheet");
    QTest::addColumn<int>("pagesScanned");
    QTest::addColumn<QStringList>("told");  // title|text of the boxes
    QTest::newRow("a page of a sheet of two")
        << true << "2" << 1
        << QStringList{"提示|第 1 页不足一份答题卡（每份 2 页），未上传，请检查后重新扫描。"};
    QTest::newRow("three pages of a sheet of four")
        << true << "4" << 3
        << QStringList{"提示|第 1-3 页不足一份答题卡（每份 4 页），未上传，请检查后重新扫描。"};
    QTest::newRow("manual mode, the batch is packed whole") << false << "4" << 3 << QStringList{};
}

void TestScanMain::pagesWithoutASheetAreTold()
{
    QFETCH(bool, automatic);
    QFETCH(QString, pagesPerSheet);
    QFETCH(int, pagesScanned);
    QFETCH(QStringList, told);
    setUploadTarget(pagesPerSheet);
    child<QCheckBox>("checkBoxUpload")->setChecked(automatic);
    installScanner(pagesScanned);
    startSessionByPicker(AppConstants::textSingleSided, QStringLiteral("化学"));
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), pagesScanned);
    const QString batchDir = currentScanner->param.batchDir;

    child<QToolButton>("btnExit")->click();
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher->seen) {
        seen << box.title + QLatin1Char('|') + box.text;
    }
    QCOMPARE(seen, told);
    // The pages stay where they are.
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files),
             pageNames(pagesScanned));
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
