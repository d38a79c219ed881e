/*
 * Tests the built updater end to end by copying it into "update/" of a fresh application folder,
 * with a shell script standing in for the client and a Patches.zip that holds only version.txt.
 * Each case starts the updater, then checks three things: version.txt arrived, the archive is
 * gone, and the script wrote its marker file. The waiting cases keep the client "running" in one
 * of two ways, either with a copy of sleep named Scan or by holding the shared memory segment
 * "QVScan". They then check that the updater neither unpacks nor restarts until that hold is
 * released.
 */
#include <JlCompress.h>

#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The built updater, started as the client starts it: from "update/" below an application
// directory whose path holds a blank.
class TestUpdateProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void installsThePatchAndRestartsTheClient_data();
    void installsThePatchAndRestartsTheClient();
    void waitsWhileTheClientRuns_data();
    void waitsWhileTheClientRuns();

private:
    void startUpdater();
    bool patchInstalled() const { return QFile::exists(appDir + "/version.txt"); }
    bool clientStarted() const { return QFile::exists(marker); }

    // Segment keys are files of the temporary folder: this one keeps ours apart.
    QTemporaryDir keyFiles;
    std::unique_ptr<QTemporaryDir> root;
    QString appDir;
    QString marker;
    std::unique_ptr<QProcess> update;
};

void TestUpdateProgram::initTestCase()
{
    QVERIFY(keyFiles.isValid());
    // Set before any segment exists, and inherited by the updater started later, so the test and
    // the updater look for segment key files in the same folder.
    qputenv("TMPDIR", QFile::encodeName(keyFiles.path()));
}

void TestUpdateProgram::init()
{
    // A new root for every row, so each row starts with its own archive and no marker; assigning
    // here deletes the previous row's folder.
    root = std::make_unique<QTemporaryDir>();
    appDir = root->filePath("Scan client");
    QVERIFY(QDir().mkpath(appDir + "/update"));
    const QString updater = appDir + "/update/Update";
    // SCAN_APP_DIR must name the directory of the built application; the copy fails if the updater
    // is not there.
    QVERIFY(QFile::copy(qEnvironmentVariable("SCAN_APP_DIR") + "/update/Update", updater));
    QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner);

    // The client stand-in records that it was started, and where from.
    marker = root->filePath("client-started");
    QFile client(appDir + "/Scan");
    QVERIFY(client.open(QIODevice::WriteOnly));
    // The script writes its working directory into the marker, single-quoted so the blank in the
    // path survives.
    client.write(QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(marker).toUtf8());
    client.close();
    client.setPermissions(client.permissions() | QFile::ExeOwner);

    // The staging folder is deleted when init returns, after compressDir has read it, so the
    // archive holds version.txt at its top level.
    QTemporaryDir staging;
    QFile payload(staging.filePath("version.txt"));
    QVERIFY(payload.open(QIODevice::WriteOnly));
    payload.write("1.2.1.7");
    payload.close();
    QVERIFY(JlCompress::compressDir(appDir + "/Patches.zip", staging.path()));
}

void TestUpdateProgram::startUpdater()
{
    update = std::make_unique<QProcess>();
    update->setProgram(appDir + "/update/Update");
    // The updater writes log.txt into its working directory, so this keeps the log out of the
    // application folder.
    update->setWorkingDirectory(root->path());
    update->start();
    QVERIFY(update->waitForStarted());
}

void TestUpdateProgram::installsThePatchAndRestartsTheClient_data()
{
    QTest::addColumn<bool>("withPatch");
    QTest::newRow("patch waiting") << true;
    QTest::newRow("no patch") << false;
}

void TestUpdateProgram::installsThePatchAndRestartsTheClient()
{
    QFETCH(bool, withPatch);
    if (!withPatch) {
        QVERIFY(QFile::remove(appDir + "/Patches.zip"));
    }

    startUpdater();
    QVERIFY(update->waitForFinished(15000));
    QCOMPARE(update->exitStatus(), QProcess::NormalExit);
    QCOMPARE(update->exitCode(), 0);

    QCOMPARE(patchInstalled(), withPatch);
    // Holds in both rows: the updater removes the archive it took, and the "no patch" row removed
    // it beforehand.
    QVERIFY(!QFile::exists(appDir + "/Patches.zip"));
    // QTRY_VERIFY retries, because the client is started detached and writes its marker on its own
    // time.
    QTRY_VERIFY(clientStarted());
}

void TestUpdateProgram::waitsWhileTheClientRuns_data()
{
    QTest::addColumn<bool>("byProcess");
    QTest::newRow("a process named like the client") << true;
    QTest::newRow("the client's segment held") << false;
}

void TestUpdateProgram::waitsWhileTheClientRuns()
{
    QFETCH(bool, byProcess);
    // The client still running: a program under its name, or its segment.
    QProcess client;
    // The key must match the one main passes to waitForClient.
    QSharedMemory segment(QStringLiteral("QVScan"));
    if (byProcess) {
        const QString named = root->filePath("bin/Scan");
        QVERIFY(QDir().mkpath(root->filePath("bin")));
        // A copy of sleep, so that a process runs under the client's name for 60 seconds.
        QVERIFY(QFile::copy(QStandardPaths::findExecutable("sleep"), named));
        client.start(named, {"60"});
        QVERIFY(client.waitForStarted());
    } else {
        QVERIFY2(segment.create(1), qPrintable(segment.errorString()));
    }

    startUpdater();
    // Long enough for an updater that does not wait to have unpacked and restarted.
    QVERIFY(!update->waitForFinished(1500));
    QVERIFY(!patchInstalled());
    QVERIFY(!clientStarted());

    if (byProcess) {
        client.kill();
        QVERIFY(client.waitForFinished());
    } else {
        QVERIFY(segment.detach());
    }
    // Once the hold ends, the updater's next 100 ms poll sees no client and goes on to install.
    QVERIFY(update->waitForFinished(15000));
    QCOMPARE(update->exitCode(), 0);
    QVERIFY(patchInstalled());
    QTRY_VERIFY(clientStarted());
}

QTEST_MAIN(TestUpdateProgram)
#include "tst_updateprogram.moc"
