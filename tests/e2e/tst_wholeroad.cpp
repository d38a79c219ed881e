// The built client driven like a user on the virtual screen: log in against the local cloud,
// scan two stacks on a simulated scanner into one batch, end the scan, and find the pages and
// the batch archive on disk.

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

const QString mainTitle = QStringLiteral("Lumeqa-扫描APP");
const QString loginTitle = QStringLiteral("用户登录");
const QString courseTitle = QStringLiteral("选择扫描的科目");
const QString versionKey = QStringLiteral("QVScan1.2.1.6");

// Where the client's widgets lie in its windows, whatever the screen: offsets from a window's
// top left corner, or fractions of its size.
const QPoint startButton(359, 37);      // "开始扫描" / "继续扫描"
const QPoint singleSidedItem(363, 87);  // "单面扫描" in the button's menu
const QPoint endButton(444, 37);        // "结束扫描"
const QPointF userField(0.54, 0.23);
const QPointF passwordField(0.54, 0.506);
const QPointF loginButton(0.54, 0.786);

struct Window
{
    QString id;
    QRect geometry;

    QPoint at(QPoint offset) const { return offset; }
    QPoint at(QPointF fraction) const
    {
        return QPoint(int(fraction.x() * geometry.width()), int(fraction.y() * geometry.height()));
    }
};

QString xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished();
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

std::optional<Window> visibleWindow(const QString &title)
{
    const QString ids = xdotool({"search", "--onlyvisible", "--name",
                                 QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
    if (ids.isEmpty()) {
        return std::nullopt;
    }
    Window window{ids.split('\n').first(), QRect()};
    const QString shell = xdotool({"getwindowgeometry", "--shell", window.id});
    QHash<QString, int> values;
    for (const QString &line : shell.split('\n')) {
        values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
    }
    window.geometry =
        QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
    return window;
}

template <typename Where>
void click(const Window &window, Where where)
{
    const QPoint point = window.at(where);
    xdotool({"mousemove", "--window", window.id, QString::number(point.x()),
             QString::number(point.y()), "click", "1"});
}

void typeInto(const Window &window, QPointF field, const QString &text)
{
    click(window, field);
    QTest::qWait(200);
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "20", text});
}

bool clientRuns()
{
    QSharedMemory segment(versionKey);
    const bool attached = segment.attach(QSharedMemory::ReadOnly);
    if (attached) {
        segment.detach();
    }
    return attached;
}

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
    // Waits for a visible window, answering the message boxes that come up meanwhile.
    std::optional<Window> waitForWindow(const QString &title, int timeoutMs);
    bool waitForPages(int count, int timeoutMs);
    void dismissBoxes();
    QStringList pages() const;

    QString appDir;
    QTemporaryDir cloudData;
    QProcess cloud;
    QString cloudBase;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<QProcess> client;
    QString courseDayDir;
    QString batchDir;
    QStringList boxes;
    // The client rewrites the toolkit's settings and leaves its pages in the application
    // directory; other tests expect them as installed.
    QByteArray installedBaseIni;
    QStringList installedTempFiles;
};

void TestWholeRoad::initTestCase()
{
    appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(appDir + "/Scan").isExecutable(), qPrintable(appDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
    QFile baseIni(appDir + "/Setting/Base.ini");
    QVERIFY(baseIni.open(QIODevice::ReadOnly));
    installedBaseIni = baseIni.readAll();
    installedTempFiles = QDir(appDir + "/Temp").entryList(QDir::Files);

    cloud.setProgram(appDir + "/cloudsim");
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
    if (client) {
        client->kill();
        client->waitForFinished(5000);
        client.reset();
    }
    if (!courseDayDir.isEmpty()) {
        QDir(courseDayDir).removeRecursively();
        QDir().rmdir(QFileInfo(courseDayDir).path());  // the course folder, when empty
    }
    workDir.reset();
    boxes.clear();

    QFile baseIni(appDir + "/Setting/Base.ini");
    if (baseIni.open(QIODevice::ReadOnly) && baseIni.readAll() != installedBaseIni) {
        baseIni.close();
        QVERIFY(baseIni.open(QIODevice::WriteOnly | QIODevice::Truncate));
        baseIni.write(installedBaseIni);
    }
    QDir temp(appDir + "/Temp");
    for (const QString &name : temp.entryList(QDir::Files)) {
        if (!installedTempFiles.contains(name)) {
            temp.remove(name);
        }
    }
}

void TestWholeRoad::dismissBoxes()
{
    for (const QString &title : {QStringLiteral("错误"), QStringLiteral("提示")}) {
        if (const std::optional<Window> box = visibleWindow(title)) {
            boxes << title;
            qWarning("answering a box titled %s", qPrintable(title));
            // Focused first, then a real key stroke: a key sent straight to an unfocused
            // window leaves the X server accepting the next client's boxes by themselves.
            xdotool({"windowfocus", "--sync", box->id});
            xdotool({"key", "Return"});
        }
    }
}

std::optional<Window> TestWholeRoad::waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && client->state() == QProcess::Running) {
        if (const std::optional<Window> window = visibleWindow(title)) {
            return window;
        }
        dismissBoxes();
        QTest::qWait(200);
    }
    return std::nullopt;
}

QStringList TestWholeRoad::pages() const
{
    return QDir(batchDir).entryList({"*.jpg"}, QDir::Files, QDir::Name);
}

bool TestWholeRoad::waitForPages(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (pages().size() < count && !deadline.hasExpired()) {
        dismissBoxes();
        QTest::qWait(200);
    }
    // The scan call returns just after its last page; the next click must not come sooner.
    QTest::qWait(1000);
    return pages().size() == count;
}

void TestWholeRoad::scansTwoStacksIntoOneBatchArchive_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("course");
    QTest::addColumn<QPoint>("courseCell");  // column and row in the course picker

    QTest::newRow("Panasonic") << "panasonic.json" << QStringLiteral("地理") << QPoint(2, 2);
    QTest::newRow("Canon") << "canon.json" << QStringLiteral("历史") << QPoint(1, 2);
    QTest::newRow("HuaGo") << "huago.json" << QStringLiteral("生物") << QPoint(2, 1);
}

void TestWholeRoad::scansTwoStacksIntoOneBatchArchive()
{
    QFETCH(QString, scenario);
    QFETCH(QString, course);
    QFETCH(QPoint, courseCell);
    const QString today = QDate::currentDate().toString("yyyyMMdd");
    courseDayDir = QStringLiteral("%1/ScanFile/%2/%3").arg(appDir, course, today);
    batchDir = courseDayDir + "/1";
    QVERIFY(QDir(courseDayDir).removeRecursively());

    ScannerScenario scanner(quickScenario(scenario));
    QVERIFY(scanner.isValid());
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(workDir->path()).mkpath("Setting") && QDir(workDir->path()).mkpath("bin"));
    {
        QFile config(workDir->filePath("Setting/Config.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("[CONFIG]\nUSR_API_HOST=%1/api\nKTR_API_HOST=%1/api\n"
                                    "IMAGETYPENAME=.jpg\nIMAGETYPEINDEX=3\nDPI=200\n")
                         .arg(cloudBase)
                         .toUtf8());
    }
    // No file browser: the folder the client opens is noted instead.
    const QString opened = workDir->filePath("opened.txt");
    {
        QFile launcher(workDir->filePath("bin/xdg-open"));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(opened).toUtf8());
        launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner);
    }

    // Clients share their single-instance segment machine-wide.
    QDeadlineTimer othersGone(60000);
    while (clientRuns() && !othersGone.hasExpired()) {
        QTest::qWait(500);
    }
    QVERIFY2(!clientRuns(), "another client is running on this machine");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("SCAN_SCANNER_SCENARIO", scanner.path());
    environment.insert("SCAN_EXAM_WEB", cloudBase);
    environment.insert("SCAN_UPDATE_SERVER", cloudBase);
    environment.insert("SCAN_OSS_ENDPOINT", QUrl(cloudBase).authority());
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    environment.insert("PATH", workDir->filePath("bin") + ':' + environment.value("PATH"));
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
        environment.remove(desktop);
    }
    // A client that a test before this one killed may still be letting go of its segment,
    // which makes a new client take it for a running one and leave at once: one more start.
    std::optional<Window> login;
    for (int attempt = 0; attempt < 2 && !login; ++attempt) {
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(environment);
        client->setWorkingDirectory(workDir->path());
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client->start(appDir + "/Scan", QStringList());
        QVERIFY2(client->waitForStarted(), qPrintable(client->errorString()));
        login = waitForWindow(loginTitle, 30000);
        if (!login && client->state() != QProcess::Running) {
            qWarning("the client ended before its login dialog (exit status %d, code %d)",
                     int(client->exitStatus()), client->exitCode());
            QTest::qWait(2000);
        }
    }
    QVERIFY2(login, "no login dialog");
    typeInto(*login, userField, "13800138000");
    typeInto(*login, passwordField, "demo2024");
    click(*login, loginButton);
    QDeadlineTimer loggedIn(15000);
    while (visibleWindow(loginTitle) && !loggedIn.hasExpired()) {
        dismissBoxes();
        QTest::qWait(200);
    }
    QVERIFY2(!visibleWindow(loginTitle),
             qPrintable("still not logged in; boxes: " + boxes.join(", ")));

    // Single-sided from the scan menu; with no exam chosen the course picker opens.
    std::optional<Window> main = waitForWindow(mainTitle, 10000);
    QVERIFY(main);
    std::optional<Window> picker;
    for (int attempt = 0; attempt < 2 && !picker; ++attempt) {
        click(*main, startButton);
        QTest::qWait(500);
        click(*main, singleSidedItem);
        picker = waitForWindow(courseTitle, 5000);
    }
    QVERIFY2(picker, qPrintable("no course picker; boxes: " + boxes.join(", ")));
    const QSize cell(picker->geometry.width() / 3, picker->geometry.height() / 4);
    click(*picker, QPoint(cell.width() * courseCell.x() + cell.width() / 2,
                          cell.height() * courseCell.y() + cell.height() / 2));
    QVERIFY2(waitForPages(3, 20000),
             qPrintable(pages().join(", ") + "; boxes: " + boxes.join(", ")));

    // The next stack goes into the same batch.
    click(*main, startButton);
    QVERIFY2(waitForPages(6, 20000),
             qPrintable(pages().join(", ") + "; boxes: " + boxes.join(", ")));

    // End the scan: the batch is packed into one archive in its folder, which is then opened.
    click(*main, endButton);
    const QString archive = QStringLiteral("%1/A%2_批次1_单面.ZIP").arg(batchDir, course);
    QStringList entries;
    QDeadlineTimer packed(20000);
    while (entries.size() < 6 && !packed.hasExpired()) {
        dismissBoxes();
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
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 10000);
    QFile openedLog(opened);
    QVERIFY(openedLog.open(QIODevice::ReadOnly));
    QCOMPARE(QUrl(QString::fromUtf8(openedLog.readAll()).trimmed()).toLocalFile(), batchDir);
    QCOMPARE(boxes, QStringList());
    QCOMPARE(client->state(), QProcess::Running);
}

QTEST_MAIN(TestWholeRoad)
#include "tst_wholeroad.moc"
