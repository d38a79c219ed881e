// Fault injection of the local cloud: each kind of fault does what it says, on the endpoint
// it is set for and for as many requests as it is told.
#include "cloudsim.h"
#include "simclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(CloudFault)

class TestCloudSimFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void httpStatusReplacesAnswerBeforeAuthentication();
    void failuresBeforeSuccess();
    void delayHoldsTheAnswer();
    void droppedConnectionAnswersNothing();
    void bodiesThatAreNoObject_data();
    void bodiesThatAreNoObject();
    void wrongDataKindKeepsTheRest_data();
    void wrongDataKindKeepsTheRest();
    void prefixAndMethodSelectObjectFaults();
    void redirectOfThePatch();

private:
    QUrl url(const QString &path) const { return QUrl(sim->examServiceUrl() + path); }

    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<SimClient> client;
    QByteArray token;
};

void TestCloudSimFaults::init()
{
    CloudSim::Options options;
    options.fixturePath = QStringLiteral(CLOUDSIM_TEST_FIXTURE);
    sim = std::make_unique<CloudSim>(options);
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    client = std::make_unique<SimClient>();
    token = sim->mintToken(QStringLiteral("13900000001")).toLatin1();
}

void TestCloudSimFaults::cleanup()
{
    client.reset();
    sim.reset();
}

void TestCloudSimFaults::httpStatusReplacesAnswerBeforeAuthentication()
{
    const QByteArray body = R"({"code":"500","msg":"服务繁忙","data":null})";
    sim->setFault("/api/oss/getOssStsToken", CloudFault::httpStatus(503, body));

    const auto failed = client->get(url("/oss/getOssStsToken?applicationId=ktr"));  // no token
    QCOMPARE(failed.status, 503);
    QCOMPARE(failed.body, body);
    QVERIFY(failed.error != QNetworkReply::NoError);
    QCOMPARE(sim->journal("/api/oss/getOssStsToken").last().status, 503);

    // Other endpoints answer as ever.
    QCOMPARE(client->get(url("/userTodo/getList?todoType=AC_UPLOAD"), token).status, 200);

    sim->clearFault("/api/oss/getOssStsToken");
    QCOMPARE(client->get(url("/oss/getOssStsToken?applicationId=ktr"), token).status, 200);
}

void TestCloudSimFaults::failuresBeforeSuccess()
{
    CloudFault fault = CloudFault::httpStatus(500, "busy");
    fault.times = 2;
    sim->setFault("/api/userTodo/getList", fault);

    QList<int> statuses;
    for (int i = 0; i < 4; ++i) {
        statuses.append(client->get(url("/userTodo/getList?todoType=AC_UPLOAD"), token).status);
    }
    QCOMPARE(statuses, (QList<int>{500, 500, 200, 200}));
}

void TestCloudSimFaults::delayHoldsTheAnswer()
{
    sim->setFault("/api/scanClient/getConfig", CloudFault::delay(500));
    const auto slow = client->get(url("/scanClient/getConfig"));
    QVERIFY2(slow.elapsedMs >= 450, qPrintable(QString::number(slow.elapsedMs)));
    QCOMPARE(slow.json().value("code").toString(), QStringLiteral("success"));

    CloudFault slowFailure = CloudFault::httpStatus(502, "bad gateway");
    slowFailure.delayMs = 300;
    sim->setFault("/api/scanClient/getConfig", slowFailure);
    const auto failed = client->get(url("/scanClient/getConfig"));
    QVERIFY(failed.elapsedMs >= 250);
    QCOMPARE(failed.status, 502);
}

void TestCloudSimFaults::droppedConnectionAnswersNothing()
{
    sim->setFault("/api/acUpload/receive", CloudFault::dropConnection());
    const auto dropped = client->post(url("/acUpload/receive"), {{"examId", "e1"}}, token);
    QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
    QCOMPARE(dropped.status, 0);
    QVERIFY(dropped.body.isEmpty());
    const QList<JournalEntry> entries = sim->journal("/api/acUpload/receive");
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().status, 0);
    QVERIFY(sim->uploads().isEmpty());

    // The cloud keeps serving other requests.
    QCOMPARE(client->get(url("/scanClient/getConfig")).status, 200);
}

void TestCloudSimFaults::bodiesThatAreNoObject_data()
{
    QTest::addColumn<bool>("malformed");
    QTest::newRow("malformed JSON") << true;
    QTest::newRow("JSON array") << false;
}

void TestCloudSimFaults::bodiesThatAreNoObject()
{
    QFETCH(bool, malformed);
    sim->setFault("/api/usr/basic/login",
                  malformed ? CloudFault::malformedBody() : CloudFault::nonObjectBody());

    const auto reply = client->get(url("/usr/basic/login?userName=a&password=b"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QVERIFY(!reply.body.isEmpty());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    QCOMPARE(error.error != QJsonParseError::NoError, malformed);
    QVERIFY(!document.isObject());
}

void TestCloudSimFaults::wrongDataKindKeepsTheRest_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<QJsonValue>("data");

    QTest::newRow("default: a string") << CloudFault::wrongDataKind() << QJsonValue("unexpected");
    QTest::newRow("null") << CloudFault::wrongDataKind(QJsonValue::Null)
                          << QJsonValue(QJsonValue::Null);
    QTest::newRow("empty object") << CloudFault::wrongDataKind(QJsonObject())
                                  << QJsonValue(QJsonObject());
}

void TestCloudSimFaults::wrongDataKindKeepsTheRest()
{
    QFETCH(CloudFault, fault);
    QFETCH(QJsonValue, data);
    sim->setFault("/api/userTodo/getList", fault);

    const QJsonObject body = client->get(url("/userTodo/getList?todoType=AC_UPLOAD"), token).json();
    QCOMPARE(body.value("code").toString(), QStringLiteral("success"));
    QVERIFY(body.contains("data"));
    QCOMPARE(body.value("data"), data);
}

void TestCloudSimFaults::prefixAndMethodSelectObjectFaults()
{
    CloudFault fault =
        CloudFault::httpStatus(503, "<Error><Code>ServiceUnavailable</Code></Error>");
    fault.method = QStringLiteral("PUT");
    fault.times = 1;
    sim->setFault("/kpqvlx/ktr/ac/zip/*", fault);
    QVERIFY(sim->putObject("ktr/ac/zip/x.ZIP", "x"));

    // Both styles name the object "/<bucket>/<key>"; a HEAD passes untouched (and unsigned: 403).
    const QUrl object(QStringLiteral("http://%1/kpqvlx/ktr/ac/zip/x.ZIP").arg(sim->ossEndpoint()));
    QCOMPARE(client->send("HEAD", object).status, 403);
    const auto failed = client->send(
        "PUT", QUrl(QStringLiteral("http://%1/ktr/ac/zip/y.ZIP").arg(sim->ossEndpoint())),
        {{"Host", "kpqvlx.localhost"}, {"Content-Type", "application/zip"}}, "y");
    QCOMPARE(failed.status, 503);
    QCOMPARE(client->send("PUT", object, {{"Content-Type", "application/zip"}}, "y").status, 403);
    QCOMPARE(sim->journal().size(), 3);
    QCOMPARE(sim->journal().at(1).path, QStringLiteral("/ktr/ac/zip/y.ZIP"));
}

void TestCloudSimFaults::redirectOfThePatch()
{
    // A firewall that redirects the download: the status, its Location and no body.
    CloudFault redirect = CloudFault::httpStatus(302);
    redirect.headers.append(
        qMakePair(QByteArray("Location"), QByteArray("http://portal.school.example/blocked")));
    sim->setFault("/client/update/qvlx/Patches.zip", redirect);

    const auto reply = client->get(QUrl(sim->patchUrl()));
    QCOMPARE(reply.status, 302);
    QCOMPARE(reply.header("Location"), QByteArray("http://portal.school.example/blocked"));
}

QTEST_GUILESS_MAIN(TestCloudSimFaults)
#include "tst_cloudsimfaults.moc"
