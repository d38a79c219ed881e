// The object storage of the local cloud: V1 signatures checked against values that the
// openssl command line computes, every reason for a refusal, credential expiry, and uploads
// that are cut off.
#include "cloudsim.h"
#include "osssignature.h"
#include "simclient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// base64(HMAC-SHA1) by `openssl dgst -sha1 -hmac KEY -binary | base64`.
QByteArray opensslSignature(const QByteArray &secret, const QByteArray &stringToSign)
{
    QProcess openssl;
    QProcess base64;
    openssl.setStandardOutputProcess(&base64);
    openssl.start(QStringLiteral("openssl"),
                  {"dgst", "-sha1", "-hmac", QString::fromLatin1(secret), "-binary"});
    base64.start(QStringLiteral("base64"), QStringList());
    openssl.write(stringToSign);
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished() || !base64.waitForFinished()) {
        return {};
    }
    return base64.readAllStandardOutput().trimmed();
}

QByteArray httpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray xmlCode(const QByteArray &xml)
{
    const int start = xml.indexOf("<Code>");
    const int end = xml.indexOf("</Code>");
    return start < 0 || end < 0 ? QByteArray() : xml.mid(start + 6, end - start - 6);
}

// Everything a signed object request is made of; a test changes one part to break it.
struct ObjectRequest
{
    QByteArray verb = "PUT";
    QString key;
    QByteArray body;
    QByteArray contentType = "application/zip";
    QByteArray contentMd5;
    QByteArray date = httpDate(QDateTime::currentDateTimeUtc());
    QByteArray accessKeyId;
    QByteArray signingSecret;
    QByteArray securityToken;   // null: no x-oss-security-token header
    QByteArray host;            // empty: Qt's own, path style
    QByteArray signedResource;  // empty: "/kpqvlx/<key>"
    bool authorize = true;

    QByteArray stringToSign() const
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!securityToken.isNull()) {
            headers.append({"x-oss-security-token", securityToken});
        }
        return cloudsim::OssSignature::stringToSign(
            verb, contentMd5, contentType, date, headers,
            signedResource.isEmpty() ? "/kpqvlx/" + key.toUtf8() : signedResource);
    }
    SimClient::Headers headers() const
    {
        SimClient::Headers list{{"Date", date}, {"Content-Type", contentType}};
        if (!contentMd5.isEmpty()) {
            list.append({"Content-MD5", contentMd5});
        }
        if (!securityToken.isNull()) {
            list.append({"x-oss-security-token", securityToken});
        }
        if (!host.isEmpty()) {
            list.append({"Host", host});
        }
        if (authorize) {
            list.append(
                {"Authorization", "OSS " + accessKeyId + ':' +
                                      cloudsim::OssSignature::sign(signingSecret, stringToSign())});
        }
        return list;
    }
};

}  // namespace

class TestCloudSimOss : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signatureMatchesOpenssl_data();
    void signatureMatchesOpenssl();
    void refusals_data();
    void refusals();
    void expiredCredentialsAreRefused();
    void headAndGetReportTheObject();
    void cutOffUploadStoresNothing_data();
    void cutOffUploadStoresNothing();

private:
    ObjectRequest signedPut(const QString &key, const QByteArray &body) const;
    QUrl objectUrl(const QString &key) const;

    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<SimClient> client;
    StsCredentials credentials;
};

void TestCloudSimOss::init()
{
    CloudSim::Options options;
    options.fixturePath = QStringLiteral(CLOUDSIM_TEST_FIXTURE);
    sim = std::make_unique<CloudSim>(options);
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    client = std::make_unique<SimClient>();
    credentials = sim->issueCredentials();
}

void TestCloudSimOss::cleanup()
{
    client.reset();
    sim.reset();
}

ObjectRequest TestCloudSimOss::signedPut(const QString &key, const QByteArray &body) const
{
    ObjectRequest request;
    request.key = key;
    request.body = body;
    request.accessKeyId = credentials.accessKeyId.toLatin1();
    request.signingSecret = credentials.accessKeySecret.toLatin1();
    request.securityToken = credentials.securityToken.toLatin1();
    return request;
}

QUrl TestCloudSimOss::objectUrl(const QString &key) const
{
    return QUrl(QStringLiteral("http://%1/%2/%3").arg(sim->ossEndpoint(), sim->ossBucket(), key));
}

void TestCloudSimOss::signatureMatchesOpenssl_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withMd5");
    QTest::addColumn<bool>("virtualHost");

    QTest::newRow("path style, Content-MD5") << "ktr/ac/zip/sheet.ZIP" << true << false;
    QTest::newRow("Chinese key, percent-encoded on the wire")
        << "ktr/ac/zip/2024/11/01/e1/c1/s1/20241101083000123_语文.ZIP" << false << false;
    QTest::newRow("virtual-host style") << "ktr/ac/zip/virtual.ZIP" << true << true;
}

void TestCloudSimOss::signatureMatchesOpenssl()
{
    QFETCH(QString, key);
    QFETCH(bool, withMd5);
    QFETCH(bool, virtualHost);

    const QByteArray body = "PK answer sheet bytes \x01\x02\x03";
    const QByteArray md5 = QCryptographicHash::hash(body, QCryptographicHash::Md5);
    const QByteArray date = httpDate(QDateTime::currentDateTimeUtc());
    const QByteArray token = credentials.securityToken.toLatin1();
    const QByteArray contentMd5 = withMd5 ? md5.toBase64() : QByteArray();
    // Built by hand, as the storage protocol defines it; x-oss-meta-batch sorts first.
    const QByteArray stringToSign = "PUT\n" + contentMd5 + "\napplication/zip\n" + date +
                                    "\nx-oss-meta-batch:7\nx-oss-security-token:" + token +
                                    "\n/kpqvlx/" + key.toUtf8();
    const QByteArray signature =
        opensslSignature(credentials.accessKeySecret.toLatin1(), stringToSign);
    QVERIFY(!signature.isEmpty());
    QCOMPARE(cloudsim::OssSignature::sign(credentials.accessKeySecret.toLatin1(), stringToSign),
             signature);

    SimClient::Headers headers{
        {"Date", date},
        {"Content-Type", "application/zip"},
        {"x-oss-security-token", token},
        {"X-OSS-Meta-Batch", "7"},
        {"Authorization", "OSS " + credentials.accessKeyId.toLatin1() + ':' + signature}};
    if (withMd5) {
        headers.append({"Content-MD5", contentMd5});
    }
    QUrl url = objectUrl(key);
    if (virtualHost) {
        url = QUrl(QStringLiteral("http://%1/%2").arg(sim->ossEndpoint(), key));
        headers.append({"Host", "kpqvlx.localhost:" + QByteArray::number(sim->port())});
    }
    const auto reply = client->send("PUT", url, headers, body);
    QVERIFY2(reply.status == 200, reply.body.constData());
    QCOMPARE(reply.header("ETag"), '"' + md5.toHex().toUpper() + '"');
    QCOMPARE(sim->objectContent(key), body);
    QCOMPARE(sim->objectKeys(), QStringList{key});

    // The same signature does not fit another object.
    const auto moved = client->send("PUT", objectUrl(key + ".copy"), headers, body);
    QCOMPARE(moved.status, 403);
    QCOMPARE(xmlCode(moved.body), QByteArray("SignatureDoesNotMatch"));
}

void TestCloudSimOss::refusals_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");

    QTest::newRow("wrong secret") << "wrong secret" << 403 << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("resource of another key")
        << "other resource" << 403 << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("unknown key id") << "unknown key id" << 403 << QByteArray("InvalidAccessKeyId");
    QTest::newRow("token of other credentials")
        << "other token" << 403 << QByteArray("InvalidSecurityToken");
    QTest::newRow("no token") << "no token" << 403 << QByteArray("InvalidSecurityToken");
    QTest::newRow("Date 16 minutes behind")
        << "date -16" << 403 << QByteArray("RequestTimeTooSkewed");
    QTest::newRow("Date 16 minutes ahead")
        << "date +16" << 403 << QByteArray("RequestTimeTooSkewed");
    QTest::newRow("Date 14 minutes behind") << "date -14" << 200 << QByteArray();
    QTest::newRow("Date not a date") << "bad date" << 403 << QByteArray("AccessDenied");
    QTest::newRow("no Authorization") << "no authorization" << 403 << QByteArray("AccessDenied");
    QTest::newRow("Content-MD5 of other bytes") << "other md5" << 400 << QByteArray("BadDigest");
    QTest::newRow("Content-MD5 not a digest") << "bad md5" << 400 << QByteArray("InvalidDigest");
}

void TestCloudSimOss::refusals()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QByteArray, code);

    const QString key = QStringLiteral("ktr/ac/zip/refused.ZIP");
    ObjectRequest request = signedPut(key, "content");
    const StsCredentials other = sim->issueCredentials();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QMap<QString, std::function<void()>> changes{
        {"wrong secret", [&] { request.signingSecret = other.accessKeySecret.toLatin1(); }},
        {"other resource", [&] { request.signedResource = "/kpqvlx/ktr/ac/zip/other.ZIP"; }},
        {"unknown key id", [&] { request.accessKeyId = "STS.nobodyknowsthisone"; }},
        {"other token", [&] { request.securityToken = other.securityToken.toLatin1(); }},
        {"no token", [&] { request.securityToken = QByteArray(); }},
        {"date -16", [&] { request.date = httpDate(now.addSecs(-16 * 60)); }},
        {"date +16", [&] { request.date = httpDate(now.addSecs(16 * 60)); }},
        {"date -14", [&] { request.date = httpDate(now.addSecs(-14 * 60)); }},
        {"bad date", [&] { request.date = "yesterday"; }},
        {"no authorization", [&] { request.authorize = false; }},
        {"other md5",
         [&] {
             request.contentMd5 =
                 QCryptographicHash::hash("other", QCryptographicHash::Md5).toBase64();
         }},
        {"bad md5", [&] { request.contentMd5 = "bm90IGEgZGlnZXN0"; }},
    };
    QVERIFY(changes.contains(change));
    changes.value(change)();

    const auto reply = client->send("PUT", objectUrl(key), request.headers(), request.body);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QCOMPARE(sim->objectContent(key), QByteArray("content"));
        return;
    }
    QVERIFY(reply.header("Content-Type").startsWith("application/xml"));
    QVERIFY(reply.body.startsWith("<?xml"));
    QCOMPARE(xmlCode(reply.body), code);
    QVERIFY(!sim->hasObject(key));
    if (code == "SignatureDoesNotMatch") {
        QVERIFY(reply.body.contains("<StringToSign>"));
    }
}

void TestCloudSimOss::expiredCredentialsAreRefused()
{
    sim->setStsLifetime(std::chrono::milliseconds(600));
    credentials = sim->issueCredentials();

    const ObjectRequest fresh = signedPut("ktr/ac/zip/early.ZIP", "early");
    QCOMPARE(client->send("PUT", objectUrl(fresh.key), fresh.headers(), fresh.body).status, 200);

    QTest::qWait(800);
    QVERIFY(credentials.isExpired());
    const ObjectRequest late = signedPut("ktr/ac/zip/late.ZIP", "late");
    const auto reply = client->send("PUT", objectUrl(late.key), late.headers(), late.body);
    QCOMPARE(reply.status, 403);
    QCOMPARE(xmlCode(reply.body), QByteArray("SecurityTokenExpired"));
    QVERIFY(!sim->hasObject(late.key));

    // Fresh credentials work again.
    credentials = sim->issueCredentials();
    const ObjectRequest renewed = signedPut(late.key, "late");
    QCOMPARE(client->send("PUT", objectUrl(renewed.key), renewed.headers(), renewed.body).status,
             200);
}

void TestCloudSimOss::headAndGetReportTheObject()
{
    const QByteArray content(5000, 'z');
    QVERIFY(sim->putObject("ktr/ac/zip/there.ZIP", content));

    ObjectRequest head = signedPut("ktr/ac/zip/there.ZIP", {});
    head.verb = "HEAD";
    head.contentType.clear();
    const auto found = client->send("HEAD", objectUrl(head.key), head.headers());
    QCOMPARE(found.status, 200);
    QCOMPARE(found.header("Content-Length"), QByteArray("5000"));
    QCOMPARE(
        found.header("ETag"),
        '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper() + '"');
    QVERIFY(found.body.isEmpty());

    head.key = QStringLiteral("ktr/ac/zip/missing.ZIP");
    QCOMPARE(client->send("HEAD", objectUrl(head.key), head.headers()).status, 404);

    head.signingSecret = "wrong";
    head.key = QStringLiteral("ktr/ac/zip/there.ZIP");
    QCOMPARE(client->send("HEAD", objectUrl(head.key), head.headers()).status, 403);

    ObjectRequest get = signedPut("ktr/ac/zip/there.ZIP", {});
    get.verb = "GET";
    get.contentType.clear();
    const auto read = client->send("GET", objectUrl(get.key), get.headers());
    QCOMPARE(read.status, 200);
    QCOMPARE(read.body, content);
}

void TestCloudSimOss::cutOffUploadStoresNothing_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("new object") << QByteArray();
    QTest::newRow("object already stored") << QByteArray("the complete old archive");
}

void TestCloudSimOss::cutOffUploadStoresNothing()
{
    QFETCH(QByteArray, before);
    const QString key = QStringLiteral("ktr/ac/zip/2024/cut-off.ZIP");
    if (!before.isEmpty()) {
        QVERIFY(sim->putObject(key, before));
    }

    const QByteArray body(100000, 'x');
    const ObjectRequest put = signedPut(key, body);
    QByteArray head = "PUT /kpqvlx/" + key.toUtf8() +
                      " HTTP/1.1\r\nHost: " + sim->ossEndpoint().toLatin1() +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto &header : put.headers()) {
        head += header.first + ": " + header.second + "\r\n";
    }
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim->port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(head + "\r\n" + body.left(body.size() / 2));
    while (socket.bytesToWrite() > 0) {
        QVERIFY(socket.waitForBytesWritten(5000));
    }
    socket.disconnectFromHost();

    QTRY_COMPARE(sim->journal().size(), 1);
    const JournalEntry entry = sim->journal().first();
    QCOMPARE(entry.method, QStringLiteral("PUT"));
    QCOMPARE(entry.bodySize, qint64(body.size() / 2));
    QVERIFY(entry.status != 200);
    QCOMPARE(sim->hasObject(key), !before.isEmpty());
    QCOMPARE(sim->objectContent(key), before);
    QCOMPARE(sim->objectKeys().size(), before.isEmpty() ? 0 : 1);
    QVERIFY(QDir(sim->dataDir() + "/incoming").entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestCloudSimOss)
#include "tst_cloudsimoss.moc"
