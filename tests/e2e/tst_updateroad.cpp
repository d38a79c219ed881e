// The update hand-over with the built programs: a copy of the application directory, a client
// that finds a newer version on the local cloud, downloads its patch and ends, and the updater
// that unpacks the patch over the copy and starts the copied client again.

#include "builtclient.h"
#include "cloudsim.h"
#include "scannerscenario.h"

#include <JlCompress.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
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

const QString patchName = QStringLiteral("Patches.zip");
const QString patchedName = QStringLiteral("patched.txt");
const QByteArray patchedContent = "installed by the patch\n";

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
    // Waits, generously, for a copied client other than `firstClient` to run.
    bool waitForRestartedClient(qint64 firstClient);
    // Waits for a box with `title`, skipping the login dialog; empty when none came.
    QString waitForBox(const QString &title, int timeoutMs);
    QList<qint64> updaters() const { return processesOf(copyDir + "/update/Update"); }
    QList<qint64> copiedClients() const { return processesOf(copyDir + "/Scan"); }

    QString appDir;
    std::unique_ptr<QTemporaryDir> copyRoot;
    QString copyDir;
    std::unique_ptr<ScannerScenario> scanner;
    CloudSim cloud;
    QByteArray patch;
    std::unique_ptr<BuiltClient> client;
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
    QVERIFY(BuiltClient::copyApplication(appDir, copyDir, {"cloudsim"}));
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
    client = std::make_unique<BuiltClient>(
        copyDir + "/Scan", BuiltClient::Services{cloud.userServiceUrl(), cloud.examServiceUrl(),
                                                 cloud.examWebFrontEnd(), cloud.ossEndpoint(),
                                                 cloud.updateServerUrl()});
    QVERIFY(client->isValid());
    client->setEnvironment(ScannerScenario::environmentVariable(), scanner->path());
}

void TestUpdateRoad::cleanup()
{
    client.reset();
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
    while (!deadline.hasExpired() && client->isRunning()) {
        if (const std::optional<Desktop::Window> box = Desktop::visibleWindow(title)) {
            return box->id;
        }
        QTest::qWait(200);
    }
    return QString();
}

void TestUpdateRoad::installsPatchAndRestartsClient()
{
    cloud.setUpdate(QStringLiteral("1.2.1.7"), patch, patchName);
    QFile(copyDir + '/' + patchedName).remove();
    QVERIFY(client->start());
    const qint64 firstClient = client->process().processId();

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
    QVERIFY(client->isRunning());

    Desktop::pressReturn(box);
    QVERIFY2(client->process().waitForFinished(10000), "the client did not end after the box");
    QCOMPARE(client->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->process().exitCode(), 0);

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
    QVERIFY(client->start());

    const QString box = waitForBox(QStringLiteral("错误"), 30000);
    QVERIFY2(!box.isEmpty(), "no error box after the download");
    // The patch came whole, yet nothing was kept: the digest refused it.
    QCOMPARE(cloud.journal(QStringLiteral("/client/update/qvlx/") + patchName).size(), 1);
    QVERIFY(!QFile::exists(copyDir + '/' + patchName));

    Desktop::pressReturn(box);
    QTRY_VERIFY_WITH_TIMEOUT(!Desktop::visibleWindow(QStringLiteral("错误")), 30000);
    // Give a wrongly started hand-over its time to show.
    QTest::qWait(2000);
    QVERIFY(client->isRunning());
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
    QVERIFY(client->start());
    const qint64 firstClient = client->process().processId();

    const QString box = waitForBox(QStringLiteral("提示"), 30000);
    QVERIFY2(!box.isEmpty(), "no box after the download");
    cloud.setUpdate(QStringLiteral("1.2.1.6"), patch, patchName);
    QVERIFY(QFile::exists(copyDir + '/' + patchName));
    Desktop::pressReturn(box);
    QVERIFY2(client->process().waitForFinished(10000), "the client did not end after the box");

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
    QFile log(client->workDir() + "/log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(
        "Warning: Patch Patches.zip not installed: lnk is not a plain file or folder"));
    QTRY_VERIFY_WITH_TIMEOUT(updaters().isEmpty(), 10000);
}

QTEST_MAIN(TestUpdateRoad)
#include "tst_updateroad.moc"
