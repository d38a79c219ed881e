// The `cloudsim` program: prints its base address, serves the fixture it was given and ends
// on SIGTERM.
#include "simclient.h"

#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

class TestCloudSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesUntilTerminated_data();
    void servesUntilTerminated();
    void unusableFixtureFails();

private:
    static QString firstLine(QProcess &process);
};

QString TestCloudSimProgram::firstLine(QProcess &process)
{
    for (int i = 0; i < 100 && !process.canReadLine(); ++i) {
        process.waitForReadyRead(100);
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

void TestCloudSimProgram::servesUntilTerminated_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestCloudSimProgram::servesUntilTerminated()
{
    QFETCH(bool, tls);
    QTemporaryDir data;
    QStringList arguments{"--port", "0", "--data", data.path(), "--fixture", CLOUDSIM_TEST_FIXTURE};
    if (tls) {
        arguments << "--tls";
    }
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());

    const QString base = firstLine(program);
    QVERIFY2(base.startsWith(tls ? "https://127.0.0.1:" : "http://127.0.0.1:"), qPrintable(base));

    SimClient client;
    if (tls) {
        const QString caPath = data.filePath("tls/ca.pem");
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromPath(caPath));
        QVERIFY2(!configuration.caCertificates().isEmpty(), qPrintable(caPath));
        client.setSslConfiguration(configuration);
    }
    const auto reply = client.get(QUrl(base + "/api/scanClient/getConfig"));
    QVERIFY2(reply.error == QNetworkReply::NoError, reply.body.constData());
    // "300" is the small fixture's, not the demo's.
    QCOMPARE(reply.json().value("data").toObject().value("defaultDpi").toString(),
             QStringLiteral("300"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestCloudSimProgram::unusableFixtureFails()
{
    QTemporaryDir data;
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  {"--port", "0", "--data", data.path(), "--fixture", data.filePath("none.json")});
    QVERIFY(program.waitForFinished(10000));
    QVERIFY(program.exitCode() != 0);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(program.readAllStandardError().contains("none.json"));
}

QTEST_GUILESS_MAIN(TestCloudSimProgram)
#include "tst_cloudsimprogram.moc"
