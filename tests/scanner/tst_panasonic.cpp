/*
 * Drives the scanner backend under test against a scripted ScannerScenario and checks what each
 * scan leaves behind: events in the ScanEventLog installed as eventReceiver, files in the batch
 * and Temp folders, and the toolkit calls the scenario records. init copies fresh Base.ini and
 * Cstm.ini into the executable's Setting folder and writes the CONFIG values. It then creates the
 * backend with a temporary batch folder and clears the log. cleanup closes the backend before
 * resetting anything, so the next test's scenario is read afresh. Tests that reach the toolkit
 * build their scenario before calling the scanner's init, and process posted events before reading
 * the log.
 */
#include "addscanrecordevent.h"
#include "appconstants.h"
#include "config.h"
#include "fileutil.h"
#include "globals.h"
#include "modalwatcher.h"
#include "panasonic.h"
#include "savefileevent.h"
#include "scaneventlog.h"
#include "scannerscenario.h"
#include "scopedworkdir.h"
#include "showimageevent.h"
#include "tipevent.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Default scenario: one listed scanner and stacks of three 50-dpi pages with no delay. Each
// top-level key of extra replaces the default's whole entry rather than merging into it, so
// overriding pages must restate perStack, delayMs and dpi together.
QJsonObject panasonicScenario(const QJsonObject &extra = QJsonObject())
{
    QJsonObject scenario{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 0}, {"dpi", 50}}},
                         {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV-S1057C"}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        scenario.insert(it.key(), it.value());
    }
    return scenario;
}

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

// Name a page takes in the batch folder: the running page number formatted by
// FileUtil::makeFileName after the QVLRN prefix.
QString pagePath(const QString &batchDir, int count)
{
    return QStringLiteral("%1/QVLRN%2.jpg")
        .arg(batchDir, FileUtil::instance()->makeFileName(count));
}

// Name the toolkit writes under Temp: its own counter zero-padded to seven digits, e.g. 3 gives
// QVLRN0000003.jpg, matching fileCountLen 7 and fileInitCount 1 in rewritesBaseIniForTheToolkit.
QString toolkitFile(int counter)
{
    return QStringLiteral("%1/Temp/QVLRN%2.jpg")
        .arg(appDir())
        .arg(counter, 7, 10, QLatin1Char('0'));
}

// Reads the Page text key embedded in the image. A missing key, a non-numeric value or an
// unreadable file gives -1, which never equals a real page number.
int drawnPageNumber(const QString &path)
{
    QImageReader reader(path);
    bool ok = false;
    const int number = reader.text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

}  // namespace

class TestPanasonic : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // pages
    void savesEachPageWithItsEventsInOrder();
    void numbersTheNextStackOnFromTheLast();
    void takesTheNewestPageWhereTheToolkitSkippedAName();
    void countsNoPageWhenTheToolkitLeftNoFile();

    // the settings the toolkit reads
    void rewritesBaseIniForTheToolkit_data();
    void rewritesBaseIniForTheToolkit();

    // device and errors
    void selectsTheFirstListedScanner();
    void neitherSelectsNorScansWithoutAScanner();
    void reportsTheToolkitsDetailCodes_data();
    void reportsTheToolkitsDetailCodes();
    void reportsAToolkitThatDoesNotStart();
    void callsNothingOfAToolkitItHasClosed();

private:
    // The installed settings files, fresh for every test, in the application directory.
    void installSettings();

    // Created in init after the settings are installed and reset in cleanup after the scanner.
    std::unique_ptr<ScopedWorkDir> workDir;
    // Given to the scanner as param.batchDir; destroyed only after the scanner is gone.
    std::unique_ptr<QTemporaryDir> batchDir;
    // Receives every event the scanner posts, because init makes it the eventReceiver.
    ScanEventLog log;
    // Base.ini as copied in, before any scan rewrites it; used for the line-by-line comparison.
    QByteArray installedBaseIni;
};

void TestPanasonic::init()
{
    installSettings();
    workDir = std::make_unique<ScopedWorkDir>();
    batchDir = std::make_unique<QTemporaryDir>();
    const QString group = QStringLiteral("CONFIG");
    writeConfig(group, QStringLiteral("IMAGETYPENAME"), QStringLiteral(".jpg"));
    writeConfig(group, QStringLiteral("IMAGETYPEINDEX"), QStringLiteral("3"));
    writeConfig(group, QStringLiteral("DPI"), QStringLiteral("200"));
    // Replaces the global backend for each test; its param is then pointed at this test's batch
    // folder.
    currentScanner = std::make_unique<Panasonic>();
    currentScanner->param.batchDir = batchDir->path();
    // sideMode 3 is the single-sided case: the ini rows map 3 to ADF Simplex and 4 to ADF Duplex.
    currentScanner->param.sideMode = 3;
    eventReceiver = &log;
    // Cleared so nothing logged by an earlier test is counted here.
    log.clear();
}

void TestPanasonic::cleanup()
{
    // Ends the toolkit, so that the next test's init reads its scenario.
    currentScanner->close();
    // The receiver is dropped before the scanner is destroyed, and the scanner before the folders
    // its param points into.
    eventReceiver = nullptr;
    currentScanner.reset();
    batchDir.reset();
    workDir.reset();
}

void TestPanasonic::installSettings()
{
    // The source files come from SCAN_APP_DIR. The copies go beside the executable, where exec is
    // told to find baseIni and customIni.
    const QString installed = qEnvironmentVariable("SCAN_APP_DIR") + QStringLiteral("/Setting");
    const QString setting = appDir() + QStringLiteral("/Setting");
    QVERIFY(QDir().mkpath(setting));
    for (const QString &name : {QStringLiteral("Base.ini"), QStringLiteral("Cstm.ini")}) {
        // QFile::copy does not overwrite an existing file, so the copy the previous test rewrote
        // is removed first.
        QFile::remove(setting + '/' + name);
        QVERIFY2(QFile::copy(installed + '/' + name, setting + '/' + name),
                 qPrintable(installed + '/' + name));
    }
    // Read now, before any run rewrites the file.
    QFile base(setting + QStringLiteral("/Base.ini"));
    QVERIFY(base.open(QIODevice::ReadOnly));
    installedBaseIni = base.readAll();
}

void TestPanasonic::savesEachPageWithItsEventsInOrder()
{
    ScannerScenario scenario(panasonicScenario());
    QCOMPARE(currentScanner->init(), 0);

    // run returns 1 after a scan; the scenario delivers all three pages during this call.
    QCOMPARE(currentScanner->run(), 1);
    // The scanner posts its events, so they reach the log only once the event loop runs.
    QCoreApplication::processEvents();

    QCOMPARE(log.outline(), ScanEventLog::pageOutline(1, 3));
    const QList<ScanEventLog::Entry> records = log.ofType(AddScanRecordEvent::staticType());
    const QList<ScanEventLog::Entry> saves = log.ofType(SaveFileEvent::staticType());
    const QList<ScanEventLog::Entry> shown = log.ofType(ShowImageEvent::staticType());
    // The displayed image is the toolkit's Temp file, not the batch copy. On the first stack the
    // Temp counter and the batch number coincide, so page n pairs counter n with batch name n.
    for (int page = 1; page <= 3; ++page) {
        const QString target = pagePath(batchDir->path(), page);
        QCOMPARE(records.at(page - 1).path, target);
        QCOMPARE(records.at(page - 1).source, target);
        QCOMPARE(records.at(page - 1).barcode, QString());
        QCOMPARE(saves.at(page - 1).source, toolkitFile(page));
        QCOMPARE(saves.at(page - 1).path, target);
        QCOMPARE(shown.at(page - 1).path, toolkitFile(page));
        QCOMPARE(drawnPageNumber(toolkitFile(page)), page);
    }
    // Every page was delivered inside the scan call, on this thread.
    for (const QJsonObject &event : scenario.calls(QStringLiteral("pacsaplif"), "event")) {
        QVERIFY(event.value("onInitThread").toBool());
    }
}

void TestPanasonic::numbersTheNextStackOnFromTheLast()
{
    ScannerScenario scenario(panasonicScenario());
    currentScanner->init();
    currentScanner->run();
    QCoreApplication::processEvents();
    currentScanner->stop();  // changes nothing
    // Cleared so the outline covers only the second stack.
    log.clear();

    currentScanner->run();
    QCoreApplication::processEvents();

    QCOMPARE(log.outline(), ScanEventLog::pageOutline(4, 6));
    // The toolkit counts its files afresh in an emptied folder; the batch goes on.
    const QList<ScanEventLog::Entry> saves = log.ofType(SaveFileEvent::staticType());
    // The Temp counter restarts at 1 while the batch number continues at 4. The Page key of 4
    // shows this file is the new stack's first page, not a leftover from the first stack.
    QCOMPARE(saves.first().source, toolkitFile(1));
    QCOMPARE(saves.first().path, pagePath(batchDir->path(), 4));
    QCOMPARE(drawnPageNumber(saves.first().source), 4);
    // Exactly three files means the first stack's files are no longer in Temp.
    QCOMPARE(QDir(appDir() + QStringLiteral("/Temp")).entryList(QDir::Files).size(), 3);
    // The scanner is selected once over both runs: the second run skips open and setParams because
    // needInit is already cleared.
    QCOMPARE(scenario.calls(QStringLiteral("pacsaplif"), "AplIFScanSelect").size(), 1);
    // The stack before is removed beside the temp folder, in the background.
    QTRY_COMPARE(QDir(appDir()).entryList({QStringLiteral("Temp.*")}, QDir::Dirs), QStringList());
}

void TestPanasonic::takesTheNewestPageWhereTheToolkitSkippedAName()
{
    // Four pages per stack, so after one skipped name the toolkit's counters run up to 5.
    ScannerScenario scenario(
        panasonicScenario({{"pages", QJsonObject{{"perStack", 4}, {"delayMs", 0}, {"dpi", 50}}}}));
    currentScanner->init();
    // A file that takes the toolkit's next name while the first page is handled: the toolkit
    // goes on past it, and the pages after it are still the newest files.
    log.onEvent = [](const ScanEventLog::Entry &entry) {
        // When counter 1 is being saved, a copy is put under counter 2's name, so the toolkit must
        // write its second page as counter 3.
        if (entry.type == SaveFileEvent::staticType() && entry.source == toolkitFile(1)) {
            QVERIFY(QFile::copy(entry.source, toolkitFile(2)));
        }
    };

    currentScanner->run();
    QCoreApplication::processEvents();
    // Dropped so that no later test's events trigger the copy.
    log.onEvent = nullptr;

    QCOMPARE(log.outline(), ScanEventLog::pageOutline(1, 4));
    const QList<ScanEventLog::Entry> saves = log.ofType(SaveFileEvent::staticType());
    // Counter 2 is the injected copy and must be passed over. Checking the Page key tells a real
    // page from that copy, which would read 1.
    const QList<int> toolkitCounters{1, 3, 4, 5};
    for (int page = 1; page <= 4; ++page) {
        QCOMPARE(saves.at(page - 1).source, toolkitFile(toolkitCounters.at(page - 1)));
        QCOMPARE(drawnPageNumber(saves.at(page - 1).source), page);
    }
}

void TestPanasonic::countsNoPageWhenTheToolkitLeftNoFile()
{
    // With the Temp folder gone, the callback finds no file to take.
    FileUtil::instance()->deleteDirectory(Panasonic::tempDirPath());
    ModalWatcher watcher;

    // Called directly, with no toolkit running. It still returns 1, but shows one error box,
    // counts no page and posts nothing.
    QCOMPARE(Panasonic::aplEventCallback(nullptr), 1);

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("无效的图像"));
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(log.outline(), QStringList());
}

void TestPanasonic::rewritesBaseIniForTheToolkit_data()
{
    // config holds key=value pairs written to CONFIG over init's values. lines are entries the
    // rewritten Base.ini must contain.
    QTest::addColumn<QStringList>("config");
    QTest::addColumn<int>("sideMode");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("paperSource");
    QTest::addColumn<QString>("imageType");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("gray, single-sided")
        << QStringList{} << 3 << 200 << "ADF Simplex"
        << "Gray 8bit" << QStringList{"JpegQuality=80", "Bright=128", "GrayBright= 128"};
    // GDPI 300 overrides init's DPI 200 as the resolution. IMAGETYPEINDEX 4 gives Black&White
    // where init's 3 gives Gray 8bit.
    QTest::newRow("black and white, double-sided, imposed resolution")
        << QStringList{"IMAGETYPEINDEX=4", "GDPI=300"} << 4 << 300 << "ADF Duplex"
        << "Black&White" << QStringList{"JpegQuality=80"};
    // An explicit brightness turns AutoBrightAdjustment off and goes to the front, back and gray
    // keys. Contrast goes to front and back, and COMPRESSRATIO becomes JpegQuality.
    QTest::newRow("compression, brightness and contrast")
        << QStringList{"COMPRESSRATIO=70", "IMAGEBRIGHT=150", "IMAGECONTRAST=40"} << 3 << 200
        << "ADF Simplex"
        << "Gray 8bit" << QStringList{"JpegQuality=70", "AutoBrightAdjustment=OFF", "Bright=150",
                                      "BrightBack=150", "GrayBright=150",           "Contrast=40",
                                      "ContrastBack=40"};
}

void TestPanasonic::rewritesBaseIniForTheToolkit()
{
    QFETCH(QStringList, config);
    QFETCH(int, sideMode);
    QFETCH(int, resolution);
    QFETCH(QString, paperSource);
    QFETCH(QString, imageType);
    QFETCH(QStringList, lines);
    for (const QString &pair : config) {
        // section splits at the first '=': the key is what comes before it and the value
        // everything after.
        writeConfig(QStringLiteral("CONFIG"), pair.section('=', 0, 0), pair.section('=', 1));
    }
    currentScanner->param.sideMode = sideMode;
    ScannerScenario scenario(panasonicScenario());
    currentScanner->init();

    // Only the recorded toolkit calls are checked, so no events need processing.
    currentScanner->run();

    const QList<QJsonObject> execs = scenario.calls(QStringLiteral("pacsaplif"), "AplIFScanExec");
    QCOMPARE(execs.size(), 1);
    const QJsonObject exec = execs.first();
    QCOMPARE(exec.value("baseIni").toString(), appDir() + QStringLiteral("/Setting/Base.ini"));
    QCOMPARE(exec.value("customIni").toString(), appDir() + QStringLiteral("/Setting/Cstm.ini"));
    QCOMPARE(exec.value("mode").toInt(), 0);
    QCOMPARE(exec.value("dirBase").toString(), appDir() + QStringLiteral("/Temp"));
    QCOMPARE(exec.value("fileBase").toString(), QStringLiteral("QVLRN"));
    QCOMPARE(exec.value("fileInitCount").toInt(), 1);
    QCOMPARE(exec.value("fileCountLen").toInt(), 7);
    QCOMPARE(exec.value("resolution").toInt(), resolution);
    QCOMPARE(exec.value("paperSource").toString(), paperSource);
    QCOMPARE(exec.value("imageType").toString(), imageType);
    QCOMPARE(exec.value("rc").toInt(), 0);

    // Line by line, with the installed file's line ends; lines without a rule stay.
    const QStringList read = exec.value("baseIniText").toString().split(QStringLiteral("\r\n"));
    const QStringList installed =
        QString::fromLatin1(installedBaseIni).split(QStringLiteral("\r\n"));
    QCOMPARE(read.size(), installed.size());
    // Lines no rule touches must come through unchanged.
    for (const QString &kept :
         {QStringLiteral("[SCANINFO]"), QStringLiteral("ScannerName=KV-S1057C"),
          QStringLiteral("FileExtension=jpg"), QStringLiteral("PaperSize=A4")}) {
        QVERIFY2(read.contains(kept), qPrintable(kept));
    }
    for (const QString &line : lines) {
        QVERIFY2(read.contains(line), qPrintable(line));
    }
    // The scanner keeps the image type name and resolution it used for the ini, the latter as a
    // decimal string.
    QCOMPARE(currentScanner->imageTypeName, QStringLiteral(".jpg"));
    QCOMPARE(currentScanner->resolution, QString::number(resolution));
}

void TestPanasonic::selectsTheFirstListedScanner()
{
    // Two scanners are listed; open must take index 0 rather than searching for a known model.
    ScannerScenario scenario(panasonicScenario(
        {{"panasonic", QJsonObject{{"scanners", QJsonArray{"KV-S2087", "KV-S1057C"}}}}}));
    currentScanner->init();

    QCOMPARE(currentScanner->open(), 0);

    const QList<QJsonObject> selected =
        scenario.calls(QStringLiteral("pacsaplif"), "AplIFScanSelect");
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().value("index").toInt(), 0);
    QCOMPARE(selected.first().value("name").toString(), QStringLiteral("KV-S2087"));
}

void TestPanasonic::neitherSelectsNorScansWithoutAScanner()
{
    ScannerScenario scenario(
        panasonicScenario({{"panasonic", QJsonObject{{"scanners", QJsonArray{}}}}}));
    currentScanner->init();

    // With an empty scanner list, open returns 1 and selects nothing.
    QCOMPARE(currentScanner->open(), 1);
    currentScanner->setParams();
    // The cast reaches scanExec directly. It returns -1 and never reaches the toolkit's exec.
    QCOMPARE(static_cast<Panasonic &>(*currentScanner).scanExec(), -1);
    QCOMPARE(currentScanner->scan(), 1);

    QCOMPARE(scenario.calls(QStringLiteral("pacsaplif"), "AplIFScanSelect").size(), 0);
    QCOMPARE(scenario.calls(QStringLiteral("pacsaplif"), "AplIFScanExec").size(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(log.outline(), QStringList());
}

void TestPanasonic::reportsTheToolkitsDetailCodes_data()
{
    // extra is merged into the default scenario. pagesBefore is how many pages are saved before
    // the tip.
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<int>("pagesBefore");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // The error comes at page 2 of stack 1, so exactly one page is saved first.
    QTest::newRow("jam at page 2")
        << QJsonObject{{"error", QJsonObject{{"stack", 1}, {"page", 2}, {"code", 229377}}}} << 1
        << QStringLiteral("发生卡纸或双页进纸。")
        << QStringLiteral("请打开上门盖，将纸取出后继续扫描。");
    QTest::newRow("empty feeder") << QJsonObject{{"emptyFeeder", true}} << 0
                                  << QStringLiteral("没有检测到放纸，请放纸后再扫描。") << "";
    // A code with no known message gets the generic title and the code itself as its text.
    QTest::newRow("unknown sense code at page 3")
        << QJsonObject{{"error", QJsonObject{{"stack", 1}, {"page", 3}, {"code", 229381}}}} << 2
        << QStringLiteral("未知错误。") << "229381";
}

void TestPanasonic::reportsTheToolkitsDetailCodes()
{
    QFETCH(QJsonObject, extra);
    QFETCH(int, pagesBefore);
    QFETCH(QString, title);
    QFETCH(QString, text);
    ScannerScenario scenario(panasonicScenario(extra));
    currentScanner->init();

    QCOMPARE(currentScanner->run(), 1);
    QCoreApplication::processEvents();

    // Saved pages 1 to pagesBefore are followed by one Tip; with pagesBefore 0 the outline is just
    // the tip.
    QCOMPARE(log.outline(), ScanEventLog::pageOutline(1, pagesBefore) + QStringList{"Tip"});
    QCOMPARE(log.entries.last().title, title);
    QCOMPARE(log.entries.last().text, text);
}

void TestPanasonic::reportsAToolkitThatDoesNotStart()
{
    // The scenario makes the toolkit fail to start with the given detail.
    ScannerScenario scenario(panasonicScenario({{"panasonic", QJsonObject{{"initDetail", 161}}}}));

    // A failed start makes init negative and posts one tip instead of a dialog.
    QVERIFY(currentScanner->init() < 0);

    QCoreApplication::processEvents();
    QCOMPARE(log.outline(), QStringList{"Tip"});
    QCOMPARE(log.entries.first().title, QStringLiteral("Library 初始化失败。"));
}

void TestPanasonic::callsNothingOfAToolkitItHasClosed()
{
    ScannerScenario scenario(panasonicScenario());
    auto &panasonic = static_cast<Panasonic &>(*currentScanner);
    panasonic.init();
    panasonic.open();

    // The first close reaches the toolkit and returns 0.
    QCOMPARE(panasonic.close(), 0);

    // The library is gone, and with it everything it exported.
    QCOMPARE(panasonic.close(), -1);
    QCOMPARE(panasonic.open(), 1);
    QCOMPARE(panasonic.scanExec(), -1);
    // Only the first close called the toolkit's exit.
    QCOMPARE(scenario.calls(QStringLiteral("pacsaplif"), "AplIFExitInstance").size(), 1);
}

QTEST_MAIN(TestPanasonic)
#include "tst_panasonic.moc"
