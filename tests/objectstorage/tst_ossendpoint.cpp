// Addressing: which URL a request for an object goes to, by the form of the endpoint.
#include "ossendpoint.h"

#include <QTest>

using namespace AlibabaCloud::OSS;

// Lets `Scheme` serve as a data column for `addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(AlibabaCloud::OSS::Scheme)

class TestOssEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void objectUrl_data();
    void objectUrl();
    void unusableEndpointsAreRefused_data();
    void unusableEndpointsAreRefused();
};

void TestOssEndpoint::objectUrl_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<Scheme>("defaultScheme");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("pathStyle");

    const QString key = QStringLiteral("ktr/ac/zip/a.ZIP");
    // A plain host name gets the bucket put in front of it as a subdomain, and the key becomes the
    // path.
    QTest::newRow("DNS name: virtual host, https")
        << "oss.example.com" << Scheme::Https << key
        << "https://kpqvlx.oss.example.com/ktr/ac/zip/a.ZIP" << false;
    QTest::newRow("configured http") << "oss.example.com" << Scheme::Http << key
                                     << "http://kpqvlx.oss.example.com/ktr/ac/zip/a.ZIP" << false;
    // A scheme written in the endpoint overrides the configured default, whichever way they
    // differ.
    QTest::newRow("endpoint's http wins")
        << "http://oss.example.com" << Scheme::Https << key
        << "http://kpqvlx.oss.example.com/ktr/ac/zip/a.ZIP" << false;
    // The scheme and host come out in lower case, and the trailing slash does not become an extra
    // path segment.
    QTest::newRow("endpoint's https wins, trailing slash")
        << "HTTPS://OSS.Example.com/" << Scheme::Http << key
        << "https://kpqvlx.oss.example.com/ktr/ac/zip/a.ZIP" << false;
    // A host with a port switches to path style, where the bucket is the first path segment and
    // the host stays as given.
    QTest::newRow("port: path style")
        << "oss.example.com:8080" << Scheme::Https << key
        << "https://oss.example.com:8080/kpqvlx/ktr/ac/zip/a.ZIP" << true;
    QTest::newRow("IPv4 with port") << "http://127.0.0.1:5000" << Scheme::Https << key
                                    << "http://127.0.0.1:5000/kpqvlx/ktr/ac/zip/a.ZIP" << true;
    QTest::newRow("IPv4") << "10.1.2.3" << Scheme::Https << key
                          << "https://10.1.2.3/kpqvlx/ktr/ac/zip/a.ZIP" << true;
    // `localhost` without a port counts as a name like any other, so the bucket becomes its
    // subdomain; the next row shows that adding a port makes it path style.
    QTest::newRow("localhost: a name, virtual host")
        << "localhost" << Scheme::Https << key << "https://kpqvlx.localhost/ktr/ac/zip/a.ZIP"
        << false;
    QTest::newRow("localhost with port: path style")
        << "localhost:8443" << Scheme::Https << key
        << "https://localhost:8443/kpqvlx/ktr/ac/zip/a.ZIP" << true;
    // A bracketed IPv6 address keeps its brackets and port and is addressed path style.
    QTest::newRow("IPv6") << "[::1]:9000" << Scheme::Https << key
                          << "https://[::1]:9000/kpqvlx/ktr/ac/zip/a.ZIP" << true;
    // Each character is encoded except `/` and the unreserved `~_-.`: the first character becomes
    // its three UTF-8 bytes `%E8%80%83`, the space becomes `%20`, and `+ % ? #` become `%2B %25
    // %3F %23`.
    QTest::newRow("key is percent-encoded as UTF-8")
        << "oss.example.com" << Scheme::Https << QStringLiteral("ktr/考试 1/a+b%c?d#e~_-.ZIP")
        << "https://kpqvlx.oss.example.com/ktr/%E8%80%83%E8%AF%95%201/a%2Bb%25c%3Fd%23e~_-.ZIP"
        << false;
}

void TestOssEndpoint::objectUrl()
{
    QFETCH(QString, endpoint);
    QFETCH(Scheme, defaultScheme);
    QFETCH(QString, key);
    QFETCH(QString, url);
    QFETCH(bool, pathStyle);

    // The default scheme applies only when the endpoint text carries none.
    const OssEndpoint address(endpoint.toStdString(), defaultScheme);
    QVERIFY(address.isValid());
    QCOMPARE(address.isPathStyle(), pathStyle);
    // `std::string` carries the key's UTF-8 bytes from `toStdString`, and the encoding seen in the
    // expected URL is applied to those bytes.
    QCOMPARE(QString::fromStdString(address.objectUrl("kpqvlx", key.toStdString())), url);
}

void TestOssEndpoint::unusableEndpointsAreRefused_data()
{
    QTest::addColumn<QString>("endpoint");
    // Each of these rows must fail at construction, whatever the default scheme.
    QTest::newRow("empty") << "";
    QTest::newRow("other scheme") << "ftp://oss.example.com";
    QTest::newRow("path") << "https://oss.example.com/bucket";
    // 70000 is above the largest port number, 65535.
    QTest::newRow("port out of range") << "oss.example.com:70000";
    QTest::newRow("empty port") << "oss.example.com:";
    QTest::newRow("user info") << "user@oss.example.com";
    // An opening bracket with no closing one cannot be split into address and port.
    QTest::newRow("unclosed IPv6") << "[::1:9000";
}

void TestOssEndpoint::unusableEndpointsAreRefused()
{
    QFETCH(QString, endpoint);
    // Only `isValid` is checked; no URL is asked of a refused endpoint.
    QVERIFY(!OssEndpoint(endpoint.toStdString(), Scheme::Https).isValid());
}

QTEST_GUILESS_MAIN(TestOssEndpoint)
#include "tst_ossendpoint.moc"
