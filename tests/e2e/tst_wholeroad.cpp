// The built client driven like a user on the virtual screen: log in against the local cloud,
// scan two stacks on a simulated scanner into one batch, end the scan, and find the pages and
// the batch archive on disk.

#include "builtclient.h"
#include "scannerscenario.h"

#include <JlCompress.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

using Desktop::click;
using Desktop::visibleWindow;

const QString mainTitle = QStringLiteral("Lumeqa-扫描APP");
const QString courseTitle = QStringLiteral("选择扫描的科目");

// Where the client's widgets lie in its windows, whatever the screen: offsets from a window's
// top left corner, or fractions of its size.
const QPoint startButton(359, 37);      // "开始扫描" / "继续扫描"
const QPoint singleSidedItem(363, 87);  // "单面扫描" in the button's menu
const QPoint endButton(444, 37);        // "结束扫描"

int drawnPageNumber(const QString &path)
{
    QImageReader reader(path);
    bool ok = false;
    const int number = reader.text(QStringLiteral("Page")).toInt(&ok);
    return ok ? number : -1;
}

// A ready scenario of the simulated scanners, quickened: three small pages a stack at once.
QJsonObject quickScenario(const QString &name)
{
    QFile file(QStringLiteral(SCENARIO_DIR "/%1").arg(name));
    if (!file.open(QIODevice::ReadOnly)) {
        return QJsonObject();
    }
    QJsonObject scenario = QJsonDocument::fromJson(file.readAll()).object();
    scenario.insert("pages",
                    QJsonObject{{"perStack", 3}, {"delayMs", 0}, {"dpi", 50}, {"color", "gray"}});
    return scenario;
}

}  // namespace

class TestWholeRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void scansTwoStacksIntoOneBatchArchive_data();
    void scansTwoStacksIntoOneBatchArchive();

private:
    // Waits until the library has ended `stacks` stacks with `pages` pages in the batch,
    // answering the boxes that come meanwhile.
    bool waitForStacks(const ScannerScenario &scanner, int stacks, int pages);
    QStringList pages() const;
    QString boxes() const { return client->boxes.join(", "); }

    QString builtDir;  // the build's application directory
    QTemporaryDir appCopy;
    QString appDir;  // the copy the clients run from
    QTemporaryDir cloudData;
    QProcess cloud;
    QString cloudBase;
    std::unique_ptr<BuiltClient> client;
    QString courseDayDir;
    QString batchDir;
    QString stackEndLog;  // the simulated library's record, and its call that ends a stack
    QString stackEndCall;
};

void TestWholeRoad::initTestCase()
{
    builtDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(builtDir + "/Scan").isExecutable(), qPrintable(builtDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
    QVERIFY(appCopy.isValid());
    appDir = appCopy.path();
    QVERIFY(BuiltClient::copyApplication(builtDir, appDir, {"cloudsim"}));

    cloud.setProgram(builtDir + "/cloudsim");
    cloud.setArguments({"--port", "0", "--data", cloudData.path(), "--fixture", CLOUD_FIXTURE});
    cloud.start();
    QVERIFY2(cloud.waitForStarted(), qPrintable(cloud.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(cloud.canReadLine() || cloud.state() != QProcess::Running, 10000);
    cloudBase = QString::fromUtf8(cloud.readLine()).trimmed();
    QVERIFY2(cloudBase.startsWith("http://"), qPrintable(cloud.readAllStandardError()));
}

void TestWholeRoad::cleanupTestCase()
{
    cloud.terminate();
    if (!cloud.waitForFinished(5000)) {
        cloud.kill();
        cloud.waitForFinished();
    }
}

void TestWholeRoad::cleanup()
{
    client.reset();
}

QStringList TestWholeRoad::pages() const
{
    return QDir(batchDir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
}

bool TestWholeRoad::waitForStacks(const ScannerScenario &scanner, int stacks, int pages)
{
    // The libraries record a stack's end as their scan call returns, or as their own thread
    // ends the stack: a click on the window after that finds the scan over.
    auto ended = [&] {
        return scanner.calls(stackEndLog, stackEndCall).size() >= stacks &&
               this->pages().size() >= pages;
    };
    QDeadlineTimer deadline(60000);
    while (!ended() && !deadline.hasExpired() && client->isRunning()) {
        client->dismissBoxes();
        QTest::qWait(100);
    }
    return ended() && this->pages().size() == pages;
}

void TestWholeRoad::scansTwoStacksIntoOneBatchArchive_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("course");
    QTest::addColumn<QPoint>("courseCell");  // column and row in the course picker
    QTest::addColumn<QString>("endLog");
    QTest::addColumn<QString>("endCall");

    QTest::newRow("Panasonic") << "panasonic.json" << QStringLiteral("地理") << QPoint(2, 2)
                               << "pacsaplif"
                               << "AplIFScanExec";
    QTest::newRow("Canon") << "canon.json" << QStringLiteral("历史") << QPoint(1, 2) << "cp3api"
                           << "CPAPIScanBatch";
    QTest::newRow("HuaGo") << "huago.json" << QStringLiteral("生物") << QPoint(2, 1)
                           << "hgscannersdk"
                           << "batch";
}

void TestWholeRoad::scansTwoStacksIntoOneBatchArchive()
{
    QFETCH(QString, scenario);
    QFETCH(QString, course);
    QFETCH(QPoint, courseCell);
    QFETCH(QString, endLog);
    QFETCH(QString, endCall);
    stackEndLog = endLog;
    stackEndCall = endCall;
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    courseDayDir = QStringLiteral("%1/ScanFile/%2/%3").arg(appDir, course, today);
    batchDir = courseDayDir + "/1";

    ScannerScenario scanner(quickScenario(scenario));
    QVERIFY(scanner.isValid());
    const QString api = cloudBase + QStringLiteral("/api");
    client = std::make_unique<BuiltClient>(
        appDir + "/Scan",
        BuiltClient::Services{api, api, cloudBase, QUrl(cloudBase).authority(), cloudBase});
    QVERIFY(client->isValid());
    client->setEnvironment(ScannerScenario::environmentVariable(), scanner.path());
    QVERIFY(client->start());
    QVERIFY2(client->logIn(), qPrintable("not logged in; boxes: " + boxes()));

    // Single-sided from the scan menu; with no exam chosen the course picker opens.
    std::optional<Desktop::Window> main = client->waitForWindow(mainTitle, 10000);
    QVERIFY(main);
    std::optional<Desktop::Window> picker;
    // A click on the menu item before the menu shows misses it: the next round tries again.
    for (int attempt = 0; attempt < 6 && !picker; ++attempt) {
        click(*main, startButton);
        QTest::qWait(500);
        click(*main, singleSidedItem);
        picker = client->waitForWindow(courseTitle, 5000);
    }
    QVERIFY2(picker, qPrintable("no course picker; boxes: " + boxes()));
    const QSize cell(picker->geometry.width() / 3, picker->geometry.height() / 4);
    click(*picker, QPoint(cell.width() * courseCell.x() + cell.width() / 2,
                          cell.height() * courseCell.y() + cell.height() / 2));
    QVERIFY2(waitForStacks(scanner, 1, 3), qPrintable(pages().join(", ") + "; boxes: " + boxes()));

    // The next stack goes into the same batch.
    click(*main, startButton);
    QVERIFY2(waitForStacks(scanner, 2, 6), qPrintable(pages().join(", ") + "; boxes: " + boxes()));

    // End the scan: the batch is packed into one archive in its folder, which is then opened.
    click(*main, endButton);
    const QString archive = QStringLiteral("%1/A%2_批次1_单面.ZIP").arg(batchDir, course);
    QStringList entries;
    QDeadlineTimer packed(60000);
    while (entries.size() < 6 && !packed.hasExpired()) {
        client->dismissBoxes();
        QTest::qWait(300);
        entries = QFile::exists(archive) ? JlCompress::getFileList(archive) : QStringList();
    }
    entries.sort();

    QStringList expected;
    for (int page = 1; page <= 6; ++page) {
        expected << QStringLiteral("QVLRN%1%2.jpg").arg(today).arg(page, 6, 10, QLatin1Char('0'));
    }
    QCOMPARE(pages(), expected);
    QCOMPARE(entries, expected);
    for (int page = 1; page <= 6; ++page) {
        QCOMPARE(drawnPageNumber(batchDir + '/' + expected.at(page - 1)), page);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!client->openedFolders().isEmpty(), 10000);
    QCOMPARE(QUrl(client->openedFolders().trimmed()).toLocalFile(), batchDir);
    QCOMPARE(client->boxes, QStringList());
    QVERIFY(client->isRunning());
}

QTEST_MAIN(TestWholeRoad)
#include "tst_wholeroad.moc"
