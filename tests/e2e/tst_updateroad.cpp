// The update hand-over with the built programs: a copy of the application directory, a client
// that finds a newer version on the local cloud, downloads its patch and ends, and the updater
// that unpacks the patch over the copy and starts the copied client again.

#include "cloudsim.h"
#include "scannerscenario.h"

#include <JlCompress.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <QtGui/private/qzipwriter_p.h>

#include <signal.h>

#include <memory>
#include <optional>

namespace {

const QString versionKey = QStringLiteral("QVScan1.2.1.6");
const QString patchName = QStringLiteral("Patches.zip");
const QString patchedName = QStringLiteral("patched.txt");
const QByteArray patchedContent = "installed by the patch\n";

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

// Presses Return on a box as a user does: focused first, then a real key stroke. A key event sent
// straight to an unfocused window (xdotool's --window) leaves the X server in a state in which
// the next client's boxes are accepted by themselves.
void pressReturn(const QString &window)
{
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "Return"});
}

QString visibleWindow(const QString &title)
{
    const QString ids = xdotool({"search", "--onlyvisible", "--name",
                                 QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
    return ids.isEmpty() ? QString() : ids.split('\n').first();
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

// Live processes started from `executable`; zombies have no executable left and are skipped.
QList<qint64> processesOf(const QString &executable)
{
    QList<qint64> pids;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (isPid &&
            QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).symLinkTarget() == executable) {
            pids << pid;
        }
    }
    return pids;
}

bool copyTree(const QString &from, const QString &to, const QStringList &skipped)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        if (skipped.contains(relative)) {
            continue;
        }
        const QString target = to + '/' + relative;
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

QByteArray patchArchive(const QString &folder)
{
    const QString source = folder + '/' + patchedName;
    const QString archive = folder + "/patch.zip";
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(patchedContent) != patchedContent.size()) {
        return QByteArray();
    }
    file.close();
    if (!JlCompress::compressFile(archive, source)) {
        return QByteArray();
    }
    QFile zip(archive);
    return zip.open(QIODevice::ReadOnly) ? zip.readAll() : QByteArray();
}

}  // namespace

class TestUpdateRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void installsPatchAndRestartsClient();
    void refusesPatchWhoseDigestDiffers();
    void unsoundPatchLeavesTheInstallationAsItWas();

private:
    // Starts the copied client; true once it runs past its single-instance check.
    bool startClient();
    // Waits, generously, for a copied client other than `firstClient` to run.
    bool waitForRestartedClient(qint64 firstClient);
    // Waits for a box with `title`, skipping the login dialog; empty when none came.
    QString waitForBox(const QString &title, int timeoutMs);
    QList<qint64> updaters() const { return processesOf(copyDir + "/update/Update"); }
    QList<qint64> copiedClients() const { return processesOf(copyDir + "/Scan"); }

    QString appDir;
    std::unique_ptr<QTemporaryDir> copyRoot;
    QString copyDir;
    std::unique_ptr<QTemporaryDir> workDir;
    std::unique_ptr<ScannerScenario> scanner;
    CloudSim cloud;
    QByteArray patch;
    std::unique_ptr<QProcess> client;
};

void TestUpdateRoad::initTestCase()
{
    appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(appDir + "/Scan").isExecutable(), qPrintable(appDir));
    QVERIFY2(QFileInfo(appDir + "/update/Update").isExecutable(), qPrintable(appDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");

    // A blank in the path: the updater must start the client from it all the same.
    copyRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/update road-XXXXXX");
    QVERIFY(copyRoot->isValid());
    copyDir = QFileInfo(copyRoot->path()).canonicalFilePath() + "/app dir";
    QVERIFY(copyTree(appDir, copyDir, {"cloudsim"}));
    QVERIFY(QFileInfo(copyDir + "/update/Update").isExecutable());

    patch = patchArchive(copyRoot->path());
    QVERIFY(!patch.isEmpty());
    QVERIFY2(cloud.start(), qPrintable(cloud.errorString()));

    QFile scenarioFile(QStringLiteral(SCENARIO_DIR "/panasonic.json"));
    QVERIFY(scenarioFile.open(QIODevice::ReadOnly));
    scanner =
        std::make_unique<ScannerScenario>(QJsonDocument::fromJson(scenarioFile.readAll()).object());
    QVERIFY(scanner->isValid());
}

void TestUpdateRoad::init()
{
    // Each client gets a working folder of its own: what one leaves there must not steer the next.
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(workDir->path()).mkpath("Setting") && QDir(workDir->path()).mkpath("bin"));
    QFile config(workDir->filePath("Setting/Config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[CONFIG]\nUSR_API_HOST=%1\nKTR_API_HOST=%2\n"
                                "IMAGETYPENAME=.jpg\nIMAGETYPEINDEX=3\nDPI=200\n")
                     .arg(cloud.userServiceUrl(), cloud.examServiceUrl())
                     .toUtf8());
    config.close();
    // No file browser or web browser opens on the test screen.
    QFile launcher(workDir->filePath("bin/xdg-open"));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\nexit 0\n");
    launcher.setPermissions(launcher.permissions() | QFileDevice::ExeOwner);
}

void TestUpdateRoad::cleanup()
{
    if (client) {
        client->kill();
        client->waitForFinished(5000);
        client.reset();
    }
    // The updater and the client it started are no children of ours.
    for (const qint64 pid : updaters() + copiedClients()) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    QTRY_VERIFY_WITH_TIMEOUT((updaters() + copiedClients()).isEmpty(), 10000);
    QFile::remove(copyDir + '/' + patchName);
    QFile::remove(copyDir + '/' + patchedName);
    QFile::remove(copyDir + "/lnk");
    cloud.setUpdate(QStringLiteral("1.2.1.6"), patch);
    cloud.clearJournal();
}

bool TestUpdateRoad::startClient()
{
    // Clients share their single-instance segment machine-wide.
    QDeadlineTimer othersGone(60000);
    while (clientRuns() && !othersGone.hasExpired()) {
        QTest::qWait(500);
    }
    if (clientRuns()) {
        qWarning("another client is running on this machine");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(ScannerScenario::environmentVariable(), scanner->path());
    environment.insert("SCAN_UPDATE_SERVER", cloud.updateServerUrl());
    environment.insert("SCAN_EXAM_WEB", cloud.examWebFrontEnd());
    environment.insert("SCAN_OSS_ENDPOINT", cloud.ossEndpoint());
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    environment.insert("PATH", workDir->filePath("bin") + ':' + environment.value("PATH"));
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
        environment.remove(desktop);
    }
    // A client killed just before may still be letting go of its segment, which makes the
    // next one take it for a running client and leave at once: one more start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(environment);
        client->setWorkingDirectory(workDir->path());
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client->start(copyDir + "/Scan", QStringList());
        if (!client->waitForStarted()) {
            qWarning("%s", qPrintable(client->errorString()));
            return false;
        }
        if (!client->waitForFinished(3000)) {
            return true;
        }
        qWarning("the client ended at once (exit code %d)", client->exitCode());
        QTest::qWait(2000);
    }
    return false;
}

bool TestUpdateRoad::waitForRestartedClient(qint64 firstClient)
{
    // The updater waits for every client on the machine.
    QDeadlineTimer deadline(90000);
    while (!deadline.hasExpired()) {
        QList<qint64> restarted = copiedClients();
        restarted.removeAll(firstClient);
        if (!restarted.isEmpty()) {
            return true;
        }
        QTest::qWait(200);
    }
    return false;
}

QString TestUpdateRoad::waitForBox(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && client->state() == QProcess::Running) {
        const QString id = visibleWindow(title);
        if (!id.isEmpty()) {
            return id;
        }
        QTest::qWait(200);
    }
    return QString();
}

void TestUpdateRoad::installsPatchAndRestartsClient()
{
    cloud.setUpdate(QStringLiteral("1.2.1.7"), patch, patchName);
    QFile(copyDir + '/' + patchedName).remove();
    QVERIFY(startClient());
    const qint64 firstClient = client->processId();

    const QString box = waitForBox(QStringLiteral("提示"), 30000);
    QVERIFY2(!box.isEmpty(), "no box after the download");
    // The restarted client must find nothing newer, or it would update once more.
    cloud.setUpdate(QStringLiteral("1.2.1.6"), patch, patchName);
    // A box titled so after a saved patch is the hand-over's: the other two come before saving.
    QCOMPARE(cloud.journal(QStringLiteral("/client/update/qvlx/") + patchName).size(), 1);
    {
        QFile saved(copyDir + '/' + patchName);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), patch);
    }
    // The hand-over waits for the user.
    QVERIFY(updaters().isEmpty());
    QCOMPARE(client->state(), QProcess::Running);

    pressReturn(box);
    QVERIFY2(client->waitForFinished(10000), "the client did not end after the box");
    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);

    QVERIFY2(waitForRestartedClient(firstClient), "the copied client was not started again");
    QFile patched(copyDir + '/' + patchedName);
    QVERIFY(patched.open(QIODevice::ReadOnly));
    QCOMPARE(patched.readAll(), patchedContent);
    QVERIFY(!QFile::exists(copyDir + '/' + patchName));
    QVERIFY(QFileInfo(copyDir + "/Scan").isExecutable());
    // The updater has left once the client runs again.
    QTRY_VERIFY_WITH_TIMEOUT(updaters().isEmpty(), 10000);
}

void TestUpdateRoad::refusesPatchWhoseDigestDiffers()
{
    const QString wrongDigest =
        QCryptographicHash::hash(patch + "x", QCryptographicHash::Md5).toHex();
    const QJsonObject version{{"Url", cloud.patchUrl()},
                              {"Name", patchName},
                              {"Md5", wrongDigest},
                              {"Version", "1.2.1.7"}};
    cloud.setVersionFile(QJsonDocument(version).toJson(QJsonDocument::Compact));
    QVERIFY(startClient());

    const QString box = waitForBox(QStringLiteral("错误"), 30000);
    QVERIFY2(!box.isEmpty(), "no error box after the download");
    // The patch came whole, yet nothing was kept: the digest refused it.
    QCOMPARE(cloud.journal(QStringLiteral("/client/update/qvlx/") + patchName).size(), 1);
    QVERIFY(!QFile::exists(copyDir + '/' + patchName));

    pressReturn(box);
    QTRY_VERIFY_WITH_TIMEOUT(visibleWindow(QStringLiteral("错误")).isEmpty(), 5000);
    // Give a wrongly started hand-over its time to show.
    QTest::qWait(2000);
    QCOMPARE(client->state(), QProcess::Running);
    QVERIFY(updaters().isEmpty());
    QVERIFY(!QFile::exists(copyDir + '/' + patchName));
    QVERIFY(!QFile::exists(copyDir + '/' + patchedName));
    QCOMPARE(QDir(copyDir).entryList({"*.zip"}, QDir::Files), QStringList());
}

void TestUpdateRoad::unsoundPatchLeavesTheInstallationAsItWas()
{
    // A whole archive with the announced digest, but one of its entries is a link out of the
    // installation.
    const QString archive = copyRoot->filePath("linked.zip");
    {
        QZipWriter writer(archive);
        writer.addFile(patchedName, patchedContent);
        writer.addSymLink(QStringLiteral("lnk"), QStringLiteral("/"));
        writer.close();
        QCOMPARE(writer.status(), QZipWriter::NoError);
    }
    QFile linked(archive);
    QVERIFY(linked.open(QIODevice::ReadOnly));
    cloud.setUpdate(QStringLiteral("1.2.1.7"), linked.readAll(), patchName);
    QVERIFY(startClient());
    const qint64 firstClient = client->processId();

    const QString box = waitForBox(QStringLiteral("提示"), 30000);
    QVERIFY2(!box.isEmpty(), "no box after the download");
    cloud.setUpdate(QStringLiteral("1.2.1.6"), patch, patchName);
    QVERIFY(QFile::exists(copyDir + '/' + patchName));
    pressReturn(box);
    QVERIFY2(client->waitForFinished(10000), "the client did not end after the box");

    // The client is started again all the same, over the installation as it was.
    QVERIFY2(waitForRestartedClient(firstClient), "the copied client was not started again");
    QVERIFY(!QFileInfo(copyDir + "/lnk").isSymLink());
    QVERIFY(!QFile::exists(copyDir + '/' + patchedName));
    QVERIFY(!QFile::exists(copyDir + '/' + patchName));
    QVERIFY(QFileInfo(copyDir + "/Scan").isExecutable());
    // Nothing of the attempt is left beside the installation.
    QCOMPARE(
        QDir(copyDir).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
    QFile log(workDir->filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(
        "Warning: Patch Patches.zip not installed: lnk is not a plain file or folder"));
    QTRY_VERIFY_WITH_TIMEOUT(updaters().isEmpty(), 10000);
}

QTEST_MAIN(TestUpdateRoad)
#include "tst_updateroad.moc"
