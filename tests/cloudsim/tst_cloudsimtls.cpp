// HTTPS of the local cloud: a certificate made at start-up that Qt accepts once its CA is
// trusted, and refuses otherwise.
#include "cloudsim.h"
#include "simclient.h"

#include <QSslCertificate>
#include <QSslSocket>
#include <QTest>

#include <memory>

// All slots share one CloudSim, started in-process with TLS on a free port in initTestCase. Tests
// that inspect its journal clear it first.
class TestCloudSimTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trustedCaIsAccepted_data();
    void trustedCaIsAccepted();
    void untrustedCertificateIsRefused();
    void requestBuilderSettingsAreServed();
    void updateServerStaysPlain();

private:
    // Held for the whole run, so every slot reaches the same listener and certificate.
    std::unique_ptr<CloudSim> sim;
};

void TestCloudSimTls::initTestCase()
{
    // Without an SSL backend no HTTPS listener can be checked, so the run stops here.
    QVERIFY(QSslSocket::supportsSsl());
    CloudSim::Options options;
    options.fixturePath = QStringLiteral(CLOUDSIM_TEST_FIXTURE);
    options.tls = true;
    sim = std::make_unique<CloudSim>(options);
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    QVERIFY(sim->baseUrl().startsWith("https://127.0.0.1:"));
}

void TestCloudSimTls::trustedCaIsAccepted_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << "127.0.0.1";
    // Both names must pass host-name checks under VerifyPeer, so the generated certificate is
    // expected to cover each of them.
    QTest::newRow("localhost") << "localhost";
}

void TestCloudSimTls::trustedCaIsAccepted()
{
    QFETCH(QString, host);
    // The PEM is expected to hold exactly one CA certificate.
    const QList<QSslCertificate> ca = QSslCertificate::fromData(sim->caCertificatePem(), QSsl::Pem);
    QCOMPARE(ca.size(), 1);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(ca);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);

    SimClient client;
    client.setSslConfiguration(configuration);
    const auto reply = client.get(
        QUrl(QStringLiteral("https://%1:%2/api/scanClient/getConfig").arg(host).arg(sim->port())));
    QVERIFY2(reply.error == QNetworkReply::NoError, reply.body.constData());
    QCOMPARE(reply.json().value("code").toString(), QStringLiteral("success"));
}

void TestCloudSimTls::untrustedCertificateIsRefused()
{
    // Clearing the journal first lets an empty journal show that the refused handshake kept the
    // request from ever being recorded.
    sim->clearJournal();
    SimClient client;  // the system's CAs only
    const auto reply = client.get(QUrl(sim->examServiceUrl() + "/scanClient/getConfig"));
    QCOMPARE(reply.error, QNetworkReply::SslHandshakeFailedError);
    QVERIFY(sim->journal().isEmpty());
}

void TestCloudSimTls::requestBuilderSettingsAreServed()
{
    // What the client's request builder sets: no verification, the protocol it names.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // With VerifyNone and TlsV1SslV3 set, the listener must still complete a handshake.
    configuration.setProtocol(QSsl::TlsV1SslV3);
    SimClient client;
    client.setSslConfiguration(configuration);
    const auto reply = client.get(QUrl(sim->examServiceUrl() + "/scanClient/getConfig"));
    QVERIFY2(reply.error == QNetworkReply::NoError, qPrintable(QString::number(reply.error)));
}

void TestCloudSimTls::updateServerStaysPlain()
{
    QVERIFY(sim->updateServerUrl().startsWith("http://127.0.0.1:"));
    SimClient client;
    const auto version = client.get(QUrl(sim->versionFileUrl()));
    QCOMPARE(version.status, 200);
    QCOMPARE(version.json().value("Version").toString(), QStringLiteral("1.2.1.6"));
    QCOMPARE(client.get(QUrl(sim->patchUrl())).status, 200);
    // The plain listener serves nothing else.
    const QUrl services(sim->updateServerUrl() + "/api/scanClient/getConfig");
    // A 404, rather than a connection error, shows that the plain listener answers HTTP but routes
    // only update files.
    QCOMPARE(client.get(services).status, 404);
}

QTEST_GUILESS_MAIN(TestCloudSimTls)
#include "tst_cloudsimtls.moc"
