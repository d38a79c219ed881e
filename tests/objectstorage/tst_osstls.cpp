// HTTPS: the server certificate is verified by default, a CA file makes the local cloud's
// certificate trusted, and an endpoint without a scheme speaks HTTPS.
#include "cloudsim.h"
#include "ossclient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sstream>

using namespace AlibabaCloud::OSS;

class TestOssTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void certificateVerification_data();
    void certificateVerification();

private:
    std::unique_ptr<CloudSim> sim;
    StsCredentials credentials;
    // Holds ca.pem. QTemporaryDir removes the folder when the test object is destroyed.
    QTemporaryDir files;
    QString caFile;
};

void TestOssTls::initTestCase()
{
    // Initialised once here and shut down in cleanupTestCase, so every row runs with the SDK
    // active.
    InitializeSdk();
    QVERIFY(files.isValid());
    CloudSim::Options options;
    options.tls = true;
    sim = std::make_unique<CloudSim>(options);
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    credentials = sim->issueCredentials();

    // Writes the simulator's CA certificate in PEM form. Only the "CA trusted" row points caFile
    // at it.
    caFile = files.filePath(QStringLiteral("ca.pem"));
    QFile ca(caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    QVERIFY(!sim->caCertificatePem().isEmpty());
    ca.write(sim->caCertificatePem());
}

void TestOssTls::cleanupTestCase()
{
    sim.reset();
    ShutdownSdk();
}

void TestOssTls::certificateVerification_data()
{
    QTest::addColumn<bool>("trustCa");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("stored");
    // stored is the expected result. Only the row with verification on and no CA given blocks the
    // upload.
    QTest::newRow("CA trusted") << true << true << true;
    QTest::newRow("CA not trusted") << false << true << false;
    QTest::newRow("verification off") << false << false << true;
}

void TestOssTls::certificateVerification()
{
    QFETCH(bool, trustCa);
    QFETCH(bool, verify);
    QFETCH(bool, stored);

    ClientConfiguration configuration;
    // Verification is on by default. A row can only turn it off.
    QVERIFY(configuration.verifySSL);
    configuration.verifySSL = verify;
    if (trustCa) {
        configuration.caFile = caFile.toStdString();
    }
    sim->clearJournal();
    const OssClient oss(sim->ossEndpoint().toStdString(), credentials.accessKeyId.toStdString(),
                        credentials.accessKeySecret.toStdString(),
                        credentials.securityToken.toStdString(), configuration);
    // The data tag in the key keeps each row's object apart, so hasObject never sees an earlier
    // row's upload.
    const QString key = QStringLiteral("ktr/tls/%1.ZIP").arg(QTest::currentDataTag());

    const PutObjectOutcome outcome = oss.PutObject(PutObjectRequest(
        "kpqvlx", key.toStdString(), std::make_shared<std::stringstream>("sealed")));
    QCOMPARE(outcome.isSuccess(), stored);
    QCOMPARE(sim->hasObject(key), stored);
    QCOMPARE(oss.DoesObjectExist("kpqvlx", key.toStdString()), stored);
    if (!stored) {
        QCOMPARE(outcome.error().Code(), std::string(OssError::NetworkError));
        QVERIFY(sim->journal().isEmpty());  // refused in the handshake, before any request
    }
}

QTEST_GUILESS_MAIN(TestOssTls)
#include "tst_osstls.moc"
