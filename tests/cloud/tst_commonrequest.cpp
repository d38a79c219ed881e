#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "globals.h"
#include "scopedworkdir.h"
#include "serviceendpoints.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrlQuery>
#include <QtTest>

class TestCommonRequest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { accessToken.clear(); }

    void requestCarriesTokenAndJson_data();
    void requestCarriesTokenAndJson();
    void serverCertificateIsVerified();
    void endpointFollowsTheConfiguration_data();
    void endpointFollowsTheConfiguration();
    void queryKeepsItsOrder();
    void replyBodies_data();
    void replyBodies();
    void loggedAddressesKeepNoSecret_data();
    void loggedAddressesKeepNoSecret();
};

void TestCommonRequest::requestCarriesTokenAndJson_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("nobody logged in") << QString() << QByteArray("bearer ");
    QTest::newRow("token") << QStringLiteral("a1b2.c3") << QByteArray("bearer a1b2.c3");
    QTest::newRow("outside Latin-1") << QStringLiteral("t€k") << QByteArray("bearer t?k");
}

void TestCommonRequest::requestCarriesTokenAndJson()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, authorization);
    accessToken = token;
    const QUrl url(QStringLiteral("https://ktr.example/api/oss/getOssStsToken"));
    const QNetworkRequest request = getCommonRequestHeader(url);
    QCOMPARE(request.url(), url);
    QCOMPARE(request.rawHeader("Authorization"), authorization);
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(),
             QStringLiteral("application/json;charset=UTF-8"));
}

void TestCommonRequest::serverCertificateIsVerified()
{
    const QUrl url(QStringLiteral("https://usr.example/api/usr/basic/login"));
    for (const QNetworkRequest &request : {getCommonRequestHeader(url), secureRequest(url)}) {
        QCOMPARE(request.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
        QCOMPARE(request.sslConfiguration().protocol(), QSsl::SecureProtocols);
    }
    // The login request goes without the JSON and token headers.
    QVERIFY(!secureRequest(url).hasRawHeader("Authorization"));
    QVERIFY(!secureRequest(url).header(QNetworkRequest::ContentTypeHeader).isValid());
}

void TestCommonRequest::endpointFollowsTheConfiguration_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("answered");  // a reply to that path is routed to the endpoint
    QTest::newRow("base with /api") << "https://ktr.example/api"
                                    << "/api/acUpload/receive" << true;
    QTest::newRow("trailing slash doubles") << "https://ktr.example/api/"
                                            << "/api//acUpload/receive" << false;
    QTest::newRow("no configuration") << ""
                                      << "/acUpload/receive" << false;
}

void TestCommonRequest::endpointFollowsTheConfiguration()
{
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(bool, answered);
    ScopedWorkDir workDir;
    if (!host.isEmpty()) {
        writeConfig("CONFIG", "KTR_API_HOST", host);
    }
    const QUrl url = ServiceEndpoints::uploadReport.url();
    QCOMPARE(url.path(), path);
    QCOMPARE(url.host(), host.isEmpty() ? QString() : QStringLiteral("ktr.example"));
    QCOMPARE(ServiceEndpoints::uploadReport.answers(url.path()), answered);
}

void TestCommonRequest::queryKeepsItsOrder()
{
    QUrl url(QStringLiteral("https://ktr.example/api/acUpload/getExamAcInfo"));
    QUrlQuery query;
    query.addQueryItem("examId", "7");
    query.addQueryItem("courseId", "3");
    query.addQueryItem("pageNum", "2");
    url.setQuery(query);
    QCOMPARE(getCommonRequestHeader(url).url().query(),
             QStringLiteral("examId=7&courseId=3&pageNum=2"));
}

void TestCommonRequest::replyBodies_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<bool>("hasData");
    QTest::newRow("empty object") << QByteArray("{}") << true << false;
    QTest::newRow("cut at NUL") << QByteArray("{\"data\":[]}\0{broken", 20) << true << true;
    QTest::newRow("NUL inside") << QByteArray("{\"data\":\0[]}", 12) << false << false;
    QTest::newRow("array") << QByteArray("[1,2]") << false << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << false << false;
    QTest::newRow("chinese text") << QByteArray("{\"data\":\"考试\"}") << true << true;
}

void TestCommonRequest::replyBodies()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isObject);
    QFETCH(bool, hasData);
    const std::optional<QJsonObject> object = CloudReply::object(CloudReply::body(bytes));
    QCOMPARE(object.has_value(), isObject);
    if (object) {
        QCOMPARE(object->contains("data"), hasData);
    }
}

void TestCommonRequest::loggedAddressesKeepNoSecret_data()
{
    QTest::addColumn<QString>("text");  // as the network layer or a library words a failure
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QStringList>("kept");  // what the log still needs to tell the story
    QTest::newRow("login")
        << "Error transferring https://usr.example.cn/api/usr/basic/login?userName=138&password="
           "c82b37b330d4697a4015c1f08b8c7199&applicationId=SIM - server replied: Forbidden"
        << QStringList{"c82b37b330d4697a4015c1f08b8c7199"}
        << QStringList{"/api/usr/basic/login", "userName=138", "applicationId=SIM", "Forbidden"};
    QTest::newRow("exam web page")
        << "https://www.example.cn/ktr/main/page?examId=E1&access_token=abc.def.ghi"
        << QStringList{"abc.def.ghi"} << QStringList{"examId=E1", "/ktr/main/page"};
    QTest::newRow("signed storage address")
        << "http://oss.example.cn/kpqvlx/k?OSSAccessKeyId=STS.id&Signature=c2ln%2B&"
           "security-token=CAIS0&x-oss-security-token=CAIS1&accessKeySecret=s3"
        << QStringList{"c2ln", "CAIS0", "CAIS1", "s3"}
        << QStringList{"OSSAccessKeyId=STS.id", "/kpqvlx/k"};
    QTest::newRow("credentials in the address")
        << "failed at ftp://staff:hunter2@files.example.cn/x and "
           "http://h/a?Authorization=bearer%20tok1"
        << QStringList{"hunter2", "staff", "tok1"}
        << QStringList{"files.example.cn/x", "http://h/a"};
}

void TestCommonRequest::loggedAddressesKeepNoSecret()
{
    QFETCH(QString, text);
    QFETCH(QStringList, secrets);
    QFETCH(QStringList, kept);
    const QString logged = CloudReply::redacted(text);
    for (const QString &secret : secrets) {
        QVERIFY2(!logged.contains(secret), qPrintable(logged));
    }
    for (const QString &part : kept) {
        QVERIFY2(logged.contains(part), qPrintable(logged));
    }
}

QTEST_MAIN(TestCommonRequest)
#include "tst_commonrequest.moc"
