// The object storage of the local cloud, against requests signed by the V1 rules as the
// protocol describes them (written here, not taken from the cloud or the client): signatures
// (also checked against the openssl command line) with their sub-resources, every reason for a
// refusal and the shape of its answer, the metadata of an object, the CRC-64 of what was
// stored, parts of an object by "Range", keys with empty segments, the cloud's clock,
// credential expiry, and uploads that are cut off.
#include "cloudsim.h"
#include "simclient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMap>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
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

QByteArray xmlElement(const QByteArray &xml, const QByteArray &name)
{
    const int start = xml.indexOf('<' + name + '>');
    const int end = xml.indexOf("</" + name + '>');
    return start < 0 || end < 0 ? QByteArray()
                                : xml.mid(start + name.size() + 2, end - start - name.size() - 2);
}

QByteArray xmlCode(const QByteArray &xml)
{
    return xmlElement(xml, "Code");
}

using Pairs = QList<QPair<QByteArray, QByteArray>>;

// The V1 string to sign: the verb, Content-MD5, Content-Type and Date, one line each; every
// x-oss-* header, its name in lower case, as "name:value" lines sorted by name; then the
// canonical resource "/bucket/key" (the key as it is, not encoded) and, after a "?", the
// request's sub-resources sorted by name, each "name" or "name=value", joined by "&".
QByteArray v1StringToSign(const QByteArray &verb, const QByteArray &contentMd5,
                          const QByteArray &contentType, const QByteArray &date,
                          const Pairs &headers, const QByteArray &bucket, const QByteArray &key,
                          Pairs subresources = {})
{
    QMap<QByteArray, QByteArray> ossHeaders;
    for (const auto &header : headers) {
        if (header.first.toLower().startsWith("x-oss-")) {
            ossHeaders.insert(header.first.toLower(), header.second.trimmed());
        }
    }
    QByteArray text = verb + '\n' + contentMd5 + '\n' + contentType + '\n' + date + '\n';
    for (auto header = ossHeaders.cbegin(); header != ossHeaders.cend(); ++header) {
        text += header.key() + ':' + header.value() + '\n';
    }
    text += '/' + bucket + '/' + key;
    std::sort(subresources.begin(), subresources.end());
    for (int i = 0; i < subresources.size(); ++i) {
        text += (i == 0 ? '?' : '&') + subresources.at(i).first;
        if (!subresources.at(i).second.isEmpty()) {
            text += '=' + subresources.at(i).second;
        }
    }
    return text;
}

QByteArray v1Signature(const QByteArray &secret, const QByteArray &stringToSign)
{
    return QMessageAuthenticationCode::hash(stringToSign, secret, QCryptographicHash::Sha1)
        .toBase64();
}

// CRC-64 of ECMA-182, reflected, bit by bit.
quint64 crc64(const QByteArray &bytes)
{
    quint64 crc = ~quint64(0);
    for (const char byte : bytes) {
        crc ^= static_cast<uchar>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
        }
    }
    return ~crc;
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
    QByteArray securityToken;  // null: no x-oss-security-token header
    QByteArray host;           // empty: Qt's own, path style
    QByteArray signedKey;      // empty: `key`
    Pairs subresources;        // signed, and sent as the query unless `query` is set
    QByteArray query;          // sent as it is
    bool authorize = true;

    QByteArray stringToSign() const
    {
        Pairs headers;
        if (!securityToken.isNull()) {
            headers.append({"x-oss-security-token", securityToken});
        }
        return v1StringToSign(verb, contentMd5, contentType, date, headers, "kpqvlx",
                              signedKey.isEmpty() ? key.toUtf8() : signedKey, subresources);
    }
    QByteArray queryString() const
    {
        if (!query.isNull()) {
            return query;
        }
        QByteArrayList items;
        for (const auto &item : subresources) {
            items.append(item.second.isEmpty() ? item.first : item.first + '=' + item.second);
        }
        return items.join('&');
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
            list.append({"Authorization",
                         "OSS " + accessKeyId + ':' + v1Signature(signingSecret, stringToSign())});
        }
        return list;
    }
};

}  // namespace

Q_DECLARE_METATYPE(Pairs)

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
    void rangedGetAnswersThePart_data();
    void rangedGetAnswersThePart();
    void rangedGetRefusalsComeWhole_data();
    void rangedGetRefusalsComeWhole();
    void objectMetaIsSignedAndAnswered_data();
    void objectMetaIsSignedAndAnswered();
    void emptyObjectAnnouncesItsLength_data();
    void emptyObjectAnnouncesItsLength();
    void keysWithEmptySegmentsAreKept_data();
    void keysWithEmptySegmentsAreKept();
    void datesAreCheckedByTheCloudClock();
    void cutOffUploadStoresNothing_data();
    void cutOffUploadStoresNothing();

private:
    ObjectRequest signedPut(const QString &key, const QByteArray &body) const;
    ObjectRequest signedHead(const QString &key) const;
    ObjectRequest signedGet(const QString &key) const;
    QUrl objectUrl(const QString &key, const QByteArray &query = {}) const;
    SimClient::Reply send(const ObjectRequest &request);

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

ObjectRequest TestCloudSimOss::signedHead(const QString &key) const
{
    ObjectRequest head = signedPut(key, {});
    head.verb = "HEAD";
    head.contentType.clear();
    return head;
}

ObjectRequest TestCloudSimOss::signedGet(const QString &key) const
{
    ObjectRequest get = signedHead(key);
    get.verb = "GET";
    return get;
}

QUrl TestCloudSimOss::objectUrl(const QString &key, const QByteArray &query) const
{
    QUrl url(QStringLiteral("http://%1/%2/").arg(sim->ossEndpoint(), sim->ossBucket()));
    url.setPath(url.path() + key);
    if (!query.isEmpty()) {
        url.setQuery(QString::fromLatin1(query));
    }
    return url;
}

SimClient::Reply TestCloudSimOss::send(const ObjectRequest &request)
{
    return client->send(request.verb, objectUrl(request.key, request.queryString()),
                        request.headers(), request.body);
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
    QCOMPARE(v1Signature(credentials.accessKeySecret.toLatin1(), stringToSign), signature);
    QCOMPARE(v1StringToSign("PUT", contentMd5, "application/zip", date,
                            {{"X-OSS-Security-Token", token}, {"x-oss-meta-batch", "7"}}, "kpqvlx",
                            key.toUtf8()),
             stringToSign);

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
    QCOMPARE(reply.header("x-oss-hash-crc64ecma"), QByteArray::number(crc64(body)));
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
    QTest::newRow("Content-MD5 of other bytes")
        << "other md5" << 400 << QByteArray("InvalidDigest");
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
        {"other resource", [&] { request.signedKey = "ktr/ac/zip/other.ZIP"; }},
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
    QVERIFY(QRegularExpression("^\\d{4}-\\d{8}$").match(xmlElement(reply.body, "EC")).hasMatch());
    QCOMPARE(reply.header("x-oss-ec"), xmlElement(reply.body, "EC"));
    QVERIFY(!reply.header("x-oss-request-id").isEmpty());
    QVERIFY(!sim->hasObject(key));
    if (code == "SignatureDoesNotMatch") {
        QVERIFY(reply.body.contains("<StringToSign>"));
    }
}

void TestCloudSimOss::expiredCredentialsAreRefused()
{
    credentials = sim->issueCredentials();
    const ObjectRequest fresh = signedPut("ktr/ac/zip/early.ZIP", "early");
    QCOMPARE(client->send("PUT", objectUrl(fresh.key), fresh.headers(), fresh.body).status, 200);

    // Credentials whose lifetime is over the moment they are issued.
    sim->setStsLifetime(std::chrono::milliseconds(0));
    credentials = sim->issueCredentials();
    QVERIFY(credentials.isExpired());
    const ObjectRequest late = signedPut("ktr/ac/zip/late.ZIP", "late");
    const auto reply = client->send("PUT", objectUrl(late.key), late.headers(), late.body);
    QCOMPARE(reply.status, 403);
    QCOMPARE(xmlCode(reply.body), QByteArray("SecurityTokenExpired"));
    QVERIFY(!sim->hasObject(late.key));

    // Fresh credentials work again.
    sim->setStsLifetime(std::chrono::hours(1));
    credentials = sim->issueCredentials();
    const ObjectRequest renewed = signedPut(late.key, "late");
    QCOMPARE(client->send("PUT", objectUrl(renewed.key), renewed.headers(), renewed.body).status,
             200);
}

void TestCloudSimOss::headAndGetReportTheObject()
{
    const QByteArray content(5000, 'z');
    QVERIFY(sim->putObject("ktr/ac/zip/there.ZIP", content));

    ObjectRequest head = signedHead("ktr/ac/zip/there.ZIP");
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

    const ObjectRequest get = signedGet("ktr/ac/zip/there.ZIP");
    const auto read = client->send("GET", objectUrl(get.key), get.headers());
    QCOMPARE(read.status, 200);
    QCOMPARE(read.body, content);
}

void TestCloudSimOss::rangedGetAnswersThePart_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("first");  // of the bytes answered
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("contentRange");

    QTest::newRow("first to last")
        << QByteArray("bytes=10-19") << 206 << 10 << 10 << QByteArray("bytes 10-19/5000");
    QTest::newRow("to the end") << QByteArray("bytes=4990-") << 206 << 4990 << 10
                                << QByteArray("bytes 4990-4999/5000");
    QTest::newRow("last bytes") << QByteArray("bytes=-64") << 206 << 4936 << 64
                                << QByteArray("bytes 4936-4999/5000");
    QTest::newRow("more last bytes than there are")
        << QByteArray("bytes=-65536") << 206 << 0 << 5000 << QByteArray("bytes 0-4999/5000");
    QTest::newRow("last past the end") << QByteArray("bytes=4000-9999") << 206 << 4000 << 1000
                                       << QByteArray("bytes 4000-4999/5000");
    QTest::newRow("first past the end")
        << QByteArray("bytes=5000-5100") << 416 << 0 << 0 << QByteArray("bytes */5000");
    QTest::newRow("no last bytes")
        << QByteArray("bytes=-0") << 416 << 0 << 0 << QByteArray("bytes */5000");
    // The service reads one span only; a list of them gets the whole object.
    QTest::newRow("several spans")
        << QByteArray("bytes=0-1,3-4") << 200 << 0 << 5000 << QByteArray();
}

void TestCloudSimOss::rangedGetAnswersThePart()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QByteArray, contentRange);
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7 + i / 251);
    }
    const QString key = QStringLiteral("ktr/ac/zip/ranged.ZIP");
    QVERIFY(sim->putObject(key, content));

    const ObjectRequest get = signedGet(key);
    const auto reply =
        client->send("GET", objectUrl(key), get.headers() + SimClient::Headers{{"Range", range}});
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Range"), contentRange);
    QCOMPARE(sim->journal('/' + sim->ossBucket() + '/' + key).last().header("range"), range);
    if (status == 416) {
        QCOMPARE(xmlCode(reply.body), QByteArray("InvalidRange"));
        QCOMPARE(reply.header("x-oss-ec"), xmlElement(reply.body, "EC"));
        return;
    }
    QCOMPARE(reply.body, content.mid(first, count));
    QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
    // What the whole object is, whatever part of it was asked for.
    QCOMPARE(reply.header("x-oss-hash-crc64ecma"), QByteArray::number(crc64(content)));
    QCOMPARE(
        reply.header("ETag"),
        '"' + QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper() + '"');
}

void TestCloudSimOss::rangedGetRefusalsComeWhole_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");

    QTest::newRow("missing object") << "missing" << 404 << QByteArray("NoSuchKey");
    QTest::newRow("wrong secret") << "wrong secret" << 403 << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("no token") << "no token" << 403 << QByteArray("InvalidSecurityToken");
    QTest::newRow("expired credentials") << "expired" << 403 << QByteArray("SecurityTokenExpired");
    QTest::newRow("fault set for GET") << "fault" << 503 << QByteArray("ServiceUnavailable");
}

void TestCloudSimOss::rangedGetRefusalsComeWhole()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    const QString key = QStringLiteral("ktr/ac/zip/guarded.ZIP");
    QVERIFY(sim->putObject(key, QByteArray(3000, 'g')));
    ObjectRequest get = signedGet(key);
    if (change == "missing") {
        get.key = QStringLiteral("ktr/ac/zip/none.ZIP");
    } else if (change == "wrong secret") {
        get.signingSecret = "wrong";
    } else if (change == "no token") {
        get.securityToken = QByteArray();
    } else if (change == "expired") {
        sim->setStsLifetime(std::chrono::milliseconds(0));
        credentials = sim->issueCredentials();
        get = signedGet(key);
    } else {
        CloudFault busy = CloudFault::httpStatus(
            503, "<?xml version=\"1.0\"?><Error><Code>ServiceUnavailable</Code></Error>");
        busy.contentType = "application/xml";
        busy.method = QStringLiteral("GET");
        sim->setFault('/' + sim->ossBucket() + '/' + key, busy);
        // Other methods are not the fault's.
        QCOMPARE(send(signedHead(key)).status, 200);
    }

    // A range that the error document is longer than: it still comes whole.
    const auto reply = client->send("GET", objectUrl(get.key),
                                    get.headers() + SimClient::Headers{{"Range", "bytes=2-5"}});
    QCOMPARE(reply.status, status);
    QVERIFY(reply.header("Content-Range").isEmpty());
    QVERIFY2(reply.body.startsWith("<?xml") && reply.body.trimmed().endsWith("</Error>"),
             reply.body.constData());
    QCOMPARE(xmlCode(reply.body), code);
}

void TestCloudSimOss::objectMetaIsSignedAndAnswered_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Pairs>("subresources");
    QTest::addColumn<QByteArray>("query");  // null: the sub-resources
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");

    const Pairs meta{{"objectMeta", ""}};
    QTest::newRow("there") << "ktr/ac/zip/there.ZIP" << meta << QByteArray() << 200 << QByteArray();
    QTest::newRow("missing") << "ktr/ac/zip/missing.ZIP" << meta << QByteArray() << 404
                             << QByteArray("NoSuchKey");
    QTest::newRow("sub-resource left out of the signature")
        << "ktr/ac/zip/there.ZIP" << Pairs() << QByteArray("objectMeta") << 403
        << QByteArray("SignatureDoesNotMatch");
    QTest::newRow("two sub-resources, sorted")
        << "ktr/ac/zip/there.ZIP" << Pairs{{"versionId", "v1"}, {"objectMeta", ""}} << QByteArray()
        << 200 << QByteArray();
    QTest::newRow("other query items are not signed")
        << "ktr/ac/zip/there.ZIP" << meta << QByteArray("trace=7&objectMeta") << 200
        << QByteArray();
}

void TestCloudSimOss::objectMetaIsSignedAndAnswered()
{
    QFETCH(QString, key);
    QFETCH(Pairs, subresources);
    QFETCH(QByteArray, query);
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    const QByteArray content(3000, 'm');
    QVERIFY(sim->putObject("ktr/ac/zip/there.ZIP", content));

    ObjectRequest head = signedHead(key);
    head.subresources = subresources;
    head.query = query;
    const SimClient::Reply reply = send(head);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.body.isEmpty());
    QVERIFY(!reply.header("Date").isEmpty());
    if (status == 200) {
        QCOMPARE(reply.header("Content-Length"), QByteArray("3000"));
        QCOMPARE(reply.header("ETag"),
                 '"' +
                     QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex().toUpper() +
                     '"');
        const QDateTime modified =
            QLocale::c().toDateTime(QString::fromLatin1(reply.header("Last-Modified")),
                                    QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        QVERIFY2(modified.isValid(), reply.header("Last-Modified").constData());
        return;
    }
    // No body for HEAD: the error document comes Base64-encoded in a header.
    const QByteArray xml = QByteArray::fromBase64(reply.header("x-oss-err"));
    QVERIFY2(xml.startsWith("<?xml"), reply.header("x-oss-err").constData());
    QCOMPARE(xmlCode(xml), code);
    QCOMPARE(reply.header("x-oss-ec"), xmlElement(xml, "EC"));
    QVERIFY(!xmlElement(xml, "EC").isEmpty());
}

void TestCloudSimOss::emptyObjectAnnouncesItsLength_data()
{
    QTest::addColumn<Pairs>("subresources");
    QTest::newRow("HEAD") << Pairs();
    QTest::newRow("HEAD ?objectMeta") << Pairs{{"objectMeta", ""}};
}

void TestCloudSimOss::emptyObjectAnnouncesItsLength()
{
    QFETCH(Pairs, subresources);
    const QString key = QStringLiteral("ktr/ac/zip/");  // a folder marker, 0 bytes
    QCOMPARE(send(signedPut(key, {})).status, 200);
    QVERIFY(sim->hasObject(key));

    ObjectRequest head = signedHead(key);
    head.subresources = subresources;
    const SimClient::Reply reply = send(head);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Length"), QByteArray("0"));
    QCOMPARE(std::count_if(
                 reply.headers.cbegin(), reply.headers.cend(),
                 [](const auto &header) { return header.first.toLower() == "content-length"; }),
             1L);
}

void TestCloudSimOss::keysWithEmptySegmentsAreKept_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("double slash") << "ktr//ac/zip.ZIP";
    QTest::newRow("trailing slash") << "ktr/ac/";
    QTest::newRow("segment that starts with %") << "ktr/%41/%/x.ZIP";
}

void TestCloudSimOss::keysWithEmptySegmentsAreKept()
{
    QFETCH(QString, key);
    const QString collapsed = QStringLiteral("ktr/ac/zip.ZIP");
    QVERIFY(sim->putObject(collapsed, "another object"));

    ObjectRequest put = signedPut(key, "kept as named");
    // On the wire the key is percent-encoded; it is signed as it is.
    const QUrl url(QStringLiteral("http://%1/kpqvlx/").arg(sim->ossEndpoint()) +
                   QString::fromLatin1(QUrl::toPercentEncoding(key, "/")));
    const auto reply = client->send("PUT", url, put.headers(), put.body);
    QVERIFY2(reply.status == 200, reply.body.constData());
    QCOMPARE(sim->objectKeys(), (QStringList{key, collapsed}));
    QCOMPARE(sim->objectContent(key), QByteArray("kept as named"));
    QCOMPARE(sim->objectContent(collapsed), QByteArray("another object"));
    QCOMPARE(client->send("HEAD", url, signedHead(key).headers()).status, 200);
}

void TestCloudSimOss::datesAreCheckedByTheCloudClock()
{
    sim->setClockOffset(std::chrono::minutes(20));
    credentials = sim->issueCredentials();
    const QDateTime cloudNow = QDateTime::currentDateTimeUtc().addSecs(20 * 60);

    ObjectRequest put = signedPut("ktr/ac/zip/clock.ZIP", "dated");
    const SimClient::Reply skewed = send(put);
    QCOMPARE(skewed.status, 403);
    QCOMPARE(xmlCode(skewed.body), QByteArray("RequestTimeTooSkewed"));
    QDateTime served = QLocale::c().toDateTime(QString::fromLatin1(skewed.header("Date")),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    served.setTimeSpec(Qt::UTC);
    QVERIFY2(qAbs(served.secsTo(cloudNow)) <= 5, skewed.header("Date").constData());

    put.date = skewed.header("Date");
    QCOMPARE(send(put).status, 200);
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
