// The simulated Panasonic toolkit, driven through its exports as the client's backend drives
// them, with base settings files like the installed one.

#include "pacsaplif.h"
#include "pageimage.h"
#include "scenariofile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QLibrary>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <cstring>

namespace {

// One call of onPage, with the toolkit folder's files sorted by name, the thread it ran on and the
// timer count at that moment.
struct Delivery
{
    QStringList folderFiles;  // the toolkit's folder when the page was announced
    bool onCallingThread;
    int timersFiredBefore;
};

// onPage is a plain function, so its inputs and outputs are globals. init resets the delivery
// list, the timer count and the answer.
QList<Delivery> deliveries;
int timersFired = 0;
QThread *callingThread = nullptr;
// What onPage returns to the toolkit. reportsDetailCodes sets it to -1 to stop a batch.
int eventAnswer = 1;
// The DirBase folder a test writes into the settings; onPage lists it.
QString watchedFolder;

int SCAN_VENDOR_API onPage(void *)
{
    deliveries << Delivery{QDir(watchedFolder).entryList(QDir::Files, QDir::Name),
                           QThread::currentThread() == callingThread, timersFired};
    return eventAnswer;
}

// Builds settings like the installed ones, with CR LF line ends, a comment in Chinese and GBK
// encoding. FileBase QVLRN, a count from 1 and 7 digits give names such as QVLRN0000001.jpg. The
// page resolution comes from Resolution=25.
QByteArray baseIni(const QString &dirBase, const QString &extension = "jpg")
{
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    const QString text = QStringLiteral(
                             "[SCANINFO]\r\n; 扫描设置\r\nTransMode=1\r\n[FILEINFO]\r\n"
                             "DirBase=%1\r\nFileBase=QVLRN\r\nFileInitCount=1\r\n"
                             "FileCountLen=7\r\nFileExtension=%2\r\n[SETTING -100]\r\n"
                             "PaperSource=ADF Simplex\r\nImageType=Gray 8bit\r\n"
                             "Resolution=25\r\n")
                             .arg(dirBase, extension);
    return gbk->fromUnicode(text);
}

}  // namespace

class TestPacsAplIfSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportsAllNames();
    void listsScannersEachFollowedByComma();
    void writesCountedPagesAndCallsBackOnTheCallingThread();
    void nextStackSkipsNamesInUseAndRestartsInAnEmptyFolder();
    void reportsDetailCodes_data();
    void reportsDetailCodes();
    void refusesAnotherThread();
    void installedSettingsDriveTheToolkit();

private:
    template <typename T>
    T entry(const char *name)
    {
        return reinterpret_cast<T>(library.resolve(name));
    }
    // Initialises, selects the first scanner and registers the event function.
    bool setUp();
    AplIFLong scanExec(const QString &base, const QString &custom, AplIFLong *detail);
    void writeSettings(const ScenarioFile &scenario, const QByteArray &base);

    QLibrary library;
};

void TestPacsAplIfSim::initTestCase()
{
    library.setFileName(ScenarioFile::libraryPath("PacsAplIF.dll"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    // Delivery threads are compared with this one, the thread that loads and calls the toolkit.
    callingThread = QThread::currentThread();
}

void TestPacsAplIfSim::init()
{
    deliveries.clear();
    timersFired = 0;
    eventAnswer = 1;
}

void TestPacsAplIfSim::cleanup()
{
    AplIFLong detail = 0;
    // Ends the instance after every test, whatever state the test left it in.
    entry<AplIFExitInstanceProc>("AplIFExitInstance")(&detail);
}

bool TestPacsAplIfSim::setUp()
{
    AplIFLong detail = 0;
    char list[aplIFScannerListSize];
    if (entry<AplIFInitInstanceProc>("AplIFInitInstance")("", nullptr, 0, &detail) != 0 ||
        entry<AplIFGetScannerListProc>("AplIFGetScannerList")(list, &detail) < 1) {
        return false;
    }
    // The list ends each name with a comma, so splitting "KV," gives "KV" and an empty item, and
    // the first item is used.
    const QByteArray first = QByteArray(list).split(',').first();
    return entry<AplIFScanSelectProc>("AplIFScanSelect")(0, first.constData(), &detail) == 0 &&
           entry<AplIFEntryEventFuncProc>("AplIFEntryEventFunc")(onPage, 0, &detail) == 0;
}

AplIFLong TestPacsAplIfSim::scanExec(const QString &base, const QString &custom, AplIFLong *detail)
{
    // Paths are passed in the local file-name encoding, with 0 as the third argument.
    return entry<AplIFScanExecProc>("AplIFScanExec")(
        QFile::encodeName(base).constData(), QFile::encodeName(custom).constData(), 0, detail);
}

void TestPacsAplIfSim::writeSettings(const ScenarioFile &scenario, const QByteArray &base)
{
    // A failing QVERIFY here returns only from this helper, and the calling test goes on.
    QFile baseFile(scenario.path("Base.ini"));
    QVERIFY(baseFile.open(QIODevice::WriteOnly));
    baseFile.write(base);
    QFile customFile(scenario.path("Cstm.ini"));
    QVERIFY(customFile.open(QIODevice::WriteOnly));
    // The custom file holds only a section header.
    customFile.write("[SCANINFO]\r\n");
}

void TestPacsAplIfSim::exportsAllNames()
{
    for (const char *name : aplIFExports) {
        QVERIFY2(library.resolve(name), name);
    }
}

void TestPacsAplIfSim::listsScannersEachFollowedByComma()
{
    ScenarioFile scenario(
        QJsonObject{{"panasonic", QJsonObject{{"scanners", QJsonArray{"KV-S1057C", "KV-S2087"}}}}});
    // Starts at -1 to prove a successful init writes 0.
    AplIFLong detail = -1;
    QCOMPARE(entry<AplIFInitInstanceProc>("AplIFInitInstance")("", nullptr, 0, &detail), 0);
    QCOMPARE(detail, 0);
    // A second initialisation is harmless.
    QCOMPARE(entry<AplIFInitInstanceProc>("AplIFInitInstance")("", nullptr, 0, &detail), 0);
    char list[aplIFScannerListSize];
    // The buffer is filled with 'x' first. QByteArray(list) stops at the first NUL, so an
    // unterminated list would show the filler.
    std::memset(list, 'x', sizeof(list));
    QCOMPARE(entry<AplIFGetScannerListProc>("AplIFGetScannerList")(list, &detail), 2);
    QCOMPARE(QByteArray(list), QByteArray("KV-S1057C,KV-S2087,"));
    // Selection wants the bare name: the comma-terminated form from the list fails.
    QCOMPARE(entry<AplIFScanSelectProc>("AplIFScanSelect")(0, "KV-S1057C,", &detail), aplIFFailure);
    QCOMPARE(entry<AplIFScanSelectProc>("AplIFScanSelect")(0, "KV-S2087", &detail), 0);
    QCOMPARE(scenario.calls("pacsaplif", "AplIFScanSelect").last().value("name").toString(),
             QStringLiteral("KV-S2087"));
}

void TestPacsAplIfSim::writesCountedPagesAndCallsBackOnTheCallingThread()
{
    ScenarioFile scenario(QJsonObject{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 30}}},
                                      {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV"}}}}});
    watchedFolder = scenario.path("Temp");
    writeSettings(scenario, baseIni(watchedFolder));
    QVERIFY(setUp());

    // Events posted to the caller are handled while the batch runs.
    QTimer timer;
    connect(&timer, &QTimer::timeout, [] { ++timersFired; });
    // Fires every 5 ms on the calling thread. A count that grows between deliveries shows events
    // are handled during AplIFScanExec.
    timer.start(5);
    AplIFLong detail = -1;
    QCOMPARE(scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &detail), 0);
    QCOMPARE(detail, 0);

    const QStringList names{"QVLRN0000001.jpg", "QVLRN0000002.jpg", "QVLRN0000003.jpg"};
    QCOMPARE(deliveries.size(), 3);
    for (int page = 0; page < 3; ++page) {
        QVERIFY(deliveries.at(page).onCallingThread);
        // At page k the folder holds pages 1 to k, so each file is on disk before its callback.
        QCOMPARE(deliveries.at(page).folderFiles, names.mid(0, page + 1));
        const QString path = QDir(watchedFolder).filePath(names.at(page));
        QCOMPARE(QImageReader(path).format(), QByteArray("jpeg"));
        QCOMPARE(PageImage::numberOfFile(path), page + 1);
    }
    QVERIFY(deliveries.at(1).timersFiredBefore > deliveries.at(0).timersFiredBefore);
    // The resolution comes from the settings file: A4 at 25 dpi.
    QCOMPARE(QImageReader(QDir(watchedFolder).filePath(names.first())).size(), QSize(207, 292));

    // What the toolkit read is kept, decoded from GBK.
    const QJsonObject seen = scenario.calls("pacsaplif", "AplIFScanExec").last();
    QVERIFY(seen.value("baseIniText").toString().contains(QStringLiteral("扫描设置")));
    QCOMPARE(seen.value("pages").toInt(), 3);
    // The toolkit keeps a byte-for-byte copy of the Base.ini it read, still in GBK.
    QFile kept(QDir(scenario.recordDir()).filePath("pacsaplif-Base.ini"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), baseIni(watchedFolder));
}

void TestPacsAplIfSim::nextStackSkipsNamesInUseAndRestartsInAnEmptyFolder()
{
    ScenarioFile scenario(QJsonObject{{"pages", QJsonObject{{"perStack", 2}, {"delayMs", 0}}},
                                      {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV"}}}}});
    watchedFolder = scenario.path("Temp");
    writeSettings(scenario, baseIni(watchedFolder));
    QVERIFY(setUp());
    AplIFLong detail = 0;
    QCOMPARE(scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &detail), 0);
    // The second stack of two goes on to 3 and 4 in the same folder.
    QCOMPARE(scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &detail), 0);
    QCOMPARE(deliveries.last().folderFiles.last(), QStringLiteral("QVLRN0000004.jpg"));
    QCOMPARE(PageImage::numberOfFile(QDir(watchedFolder).filePath("QVLRN0000004.jpg")), 4);

    QVERIFY(QDir(watchedFolder).removeRecursively());
    // After the folder is removed, file names start again at 0000001. The drawn numbers go on: the
    // second file of this third stack shows 6.
    QCOMPARE(scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &detail), 0);
    QCOMPARE(deliveries.last().folderFiles, (QStringList{"QVLRN0000001.jpg", "QVLRN0000002.jpg"}));
    QCOMPARE(PageImage::numberOfFile(QDir(watchedFolder).filePath("QVLRN0000002.jpg")), 6);
}

void TestPacsAplIfSim::reportsDetailCodes_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("eventAnswer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("detail");
    QTest::addColumn<int>("pages");
    // A jam at page 2 leaves one page, with the scenario's code as detail. An empty feeder or an
    // unknown extension leaves none.
    QTest::newRow("jam at page 2")
        << QJsonObject{{"error", QJsonObject{{"page", 2}, {"code", 229377}}}} << "jpg" << 1
        << int(aplIFFailure) << 229377 << 1;
    QTest::newRow("empty feeder") << QJsonObject{{"emptyFeeder", true}} << "jpg" << 1
                                  << int(aplIFFailure) << int(APLIF_DETAIL_SENSE_NO_PAPER) << 0;
    QTest::newRow("unknown extension") << QJsonObject{} << "tif" << 1 << int(aplIFFailure)
                                       << int(APLIF_DETAIL_INVALID_EXTENSION) << 0;
    // ".jpg" with a dot is accepted. An event function answering -1 stops after the first page
    // with status and detail both 0.
    QTest::newRow("event function stops") << QJsonObject{} << ".jpg" << -1 << 0 << 0 << 1;
}

void TestPacsAplIfSim::reportsDetailCodes()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, extension);
    QFETCH(int, eventAnswer);
    QFETCH(int, status);
    QFETCH(int, detail);
    QFETCH(int, pages);
    QJsonObject json{{"pages", QJsonObject{{"perStack", 3}, {"delayMs", 0}}},
                     {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV"}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        json.insert(it.key(), it.value());
    }
    ScenarioFile scenario(json);
    watchedFolder = scenario.path("Temp");
    writeSettings(scenario, baseIni(watchedFolder, extension));
    ::eventAnswer = eventAnswer;
    QVERIFY(setUp());
    AplIFLong code = -1;
    QCOMPARE(scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &code), status);
    QCOMPARE(code, detail);
    QCOMPARE(deliveries.size(), pages);
    // The folder holds one file per delivered page: no page is written without its callback.
    QCOMPARE(QDir(watchedFolder).entryList(QDir::Files).size(), pages);
}

void TestPacsAplIfSim::refusesAnotherThread()
{
    ScenarioFile scenario(QJsonObject{{"panasonic", QJsonObject{{"scanners", QJsonArray{"KV"}}}}});
    watchedFolder = scenario.path("Temp");
    writeSettings(scenario, baseIni(watchedFolder));
    QVERIFY(setUp());
    AplIFLong detail = 0;
    const AplIFLong status =
        QtConcurrent::run([&] {
            return scanExec(scenario.path("Base.ini"), scenario.path("Cstm.ini"), &detail);
        }).result();
    QCOMPARE(status, aplIFFailure);
    QCOMPARE(detail, APLIF_DETAIL_SYSTEM_ERROR);
    QVERIFY(deliveries.isEmpty());
}

void TestPacsAplIfSim::installedSettingsDriveTheToolkit()
{
    // The installed settings live under Setting next to the library.
    const QString installed = ScenarioFile::libraryPath("Setting/Base.ini");
    QFile file(installed);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Every line ends in CR LF, and every key the client rewrites is there.
    QVERIFY(content.endsWith("\r\n"));
    // Every "\n" belongs to a "\r\n", so no line ends in a bare LF.
    QCOMPARE(content.count('\n'), content.count("\r\n"));
    // Keys with "=" keep a longer key from matching. "Bright" alone would also match the
    // BrightBack line and count two.
    const QStringList keys{"DirBase",
                           "FileBase",
                           "FileInitCount",
                           "FileCountLen",
                           "TransMode",
                           "FileMakeMode",
                           "JpegQuality",
                           "PaperSource",
                           "ImageType",
                           "Resolution",
                           "AutoBrightAdjustment=",
                           "AutoBrightAdjustmentBack",
                           "Bright=",
                           "BrightBack",
                           "GrayBright=",
                           "GrayBrightBack",
                           "Contrast=",
                           "ContrastBack",
                           "GrayFBSameSetting",
                           "BinaryFBSameSetting",
                           "GrayPaperSideCheck",
                           "BinaryPaperSideCheck",
                           "Rotation",
                           "FileExtension="};
    const QList<QByteArray> lines = content.split('\n');
    for (const QString &key : keys) {
        // The key must open the line, so an indented or commented copy does not count.
        const auto starts = [&](const QByteArray &line) { return line.startsWith(key.toLatin1()); };
        QVERIFY2(std::count_if(lines.begin(), lines.end(), starts) == 1, qPrintable(key));
    }
    QVERIFY(QFileInfo::exists(ScenarioFile::libraryPath("Setting/Cstm.ini")));

    // The toolkit scans with it as installed: pages land in the relative folder.
    ScenarioFile scenario(
        QJsonObject{{"pages", QJsonObject{{"perStack", 1}, {"delayMs", 0}, {"dpi", 20}}},
                    {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV"}}}}});
    const QString previous = QDir::currentPath();
    // The installed DirBase is relative, so it is resolved against the scenario folder while this
    // is the current directory.
    QVERIFY(QDir::setCurrent(scenario.path(".")));
    watchedFolder = scenario.path("Temp");
    QVERIFY(setUp());
    AplIFLong detail = -1;
    const AplIFLong status =
        scanExec(installed, ScenarioFile::libraryPath("Setting/Cstm.ini"), &detail);
    // The old directory is restored before any QCOMPARE can return early and leave it changed.
    QDir::setCurrent(previous);
    QCOMPARE(status, 0);
    QCOMPARE(deliveries.size(), 1);
    QCOMPARE(deliveries.first().folderFiles, QStringList{"QVLRN0000001.jpg"});
}

QTEST_GUILESS_MAIN(TestPacsAplIfSim)
#include "tst_pacsaplifsim.moc"
