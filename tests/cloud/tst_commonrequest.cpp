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

QTEST_MAIN(TestCommonRequest)
#include "tst_commonrequest.moc"
