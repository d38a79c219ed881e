#include <JlCompress.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The built updater, started as the client starts it: from "update/" below an application
// directory whose path holds a blank.
class TestUpdateProgram : public QObject
{
    Q_OBJECT

private slots:
    void installsThePatchAndRestartsTheClient_data();
    void installsThePatchAndRestartsTheClient();
};

void TestUpdateProgram::installsThePatchAndRestartsTheClient_data()
{
    QTest::addColumn<bool>("withPatch");
    QTest::newRow("patch waiting") << true;
    QTest::newRow("no patch") << false;
}

void TestUpdateProgram::installsThePatchAndRestartsTheClient()
{
    QFETCH(bool, withPatch);
    QTemporaryDir root;
    const QString appDir = root.filePath("Scan client");
    QVERIFY(QDir().mkpath(appDir + "/update"));
    const QString updater = appDir + "/update/Update";
    QVERIFY(QFile::copy(qEnvironmentVariable("SCAN_APP_DIR") + "/update/Update", updater));
    QFile::setPermissions(updater, QFile::permissions(updater) | QFile::ExeOwner);

    // The client stand-in records that it was started, and where from.
    const QString marker = root.filePath("client-started");
    QFile client(appDir + "/Scan");
    QVERIFY(client.open(QIODevice::WriteOnly));
    client.write(QStringLiteral("#!/bin/sh\npwd > '%1'\n").arg(marker).toUtf8());
    client.close();
    client.setPermissions(client.permissions() | QFile::ExeOwner);

    if (withPatch) {
        QTemporaryDir staging;
        QFile payload(staging.filePath("version.txt"));
        QVERIFY(payload.open(QIODevice::WriteOnly));
        payload.write("1.2.1.7");
        payload.close();
        QVERIFY(JlCompress::compressDir(appDir + "/Patches.zip", staging.path()));
    }

    QProcess update;
    update.setProgram(updater);
    update.setWorkingDirectory(root.path());
    update.start();
    QVERIFY(update.waitForFinished(15000));
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QCOMPARE(update.exitCode(), 0);

    QCOMPARE(QFile::exists(appDir + "/version.txt"), withPatch);
    QVERIFY(!QFile::exists(appDir + "/Patches.zip"));
    QTRY_VERIFY(QFile::exists(marker));
}

QTEST_MAIN(TestUpdateProgram)
#include "tst_updateprogram.moc"
