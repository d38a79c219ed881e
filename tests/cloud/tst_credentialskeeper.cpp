// The automatic upload's storage credentials: fetched from the local cloud, kept while a later
// request fails, dropped when the storage refused them, and their failures told, sparingly.

#include "appconstants.h"
#include "cloudsim.h"
#include "credentialskeeper.h"
#include "globals.h"
#include "timednetworkaccessmanager.h"
#include "uploadnotices.h"
#include "windowharness.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(CloudFault)

namespace {

const QString credentialsPath = QStringLiteral("/api/oss/getOssStsToken");

}  // namespace

class TestCredentialsKeeper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void credentialsAreFetchedAndKept();
    void failedRequestKeepsWhatIsHeld_data();
    void failedRequestKeepsWhatIsHeld();
    void renewedCredentialsAreFetchedAfresh();

private:
    // Asks for credentials and waits for the answer to have been read.
    void requestAndWait();

    std::optional<WindowHarness> harness;
    CloudSim *sim = nullptr;
    std::unique_ptr<TimedNetworkAccessManager> network;
    std::unique_ptr<UploadNotices> notices;
    std::unique_ptr<CredentialsKeeper> keeper;
};

void TestCredentialsKeeper::init()
{
    QVERIFY2(harness.emplace().isValid(), qPrintable(harness->errorString()));
    sim = harness->cloud();
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    network = std::make_unique<TimedNetworkAccessManager>();
    // The window's reply slot releases the replies its owners have read.
    connect(network.get(), &QNetworkAccessManager::finished, network.get(),
            [](QNetworkReply *reply) { reply->deleteLater(); });
    notices = std::make_unique<UploadNotices>();
    keeper = std::make_unique<CredentialsKeeper>(*network, *notices);
}

void TestCredentialsKeeper::cleanup()
{
    keeper.reset();
    notices.reset();
    network.reset();
    accessToken.clear();
    harness.reset();
}

void TestCredentialsKeeper::requestAndWait()
{
    const int before = sim->journal(credentialsPath).size();
    QSignalSpy finished(network.get(), &QNetworkAccessManager::finished);
    keeper->request();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(sim->journal(credentialsPath).size(), before + 1);
}

void TestCredentialsKeeper::credentialsAreFetchedAndKept()
{
    QVERIFY(!keeper->isHeld());
    QSignalSpy arrived(keeper.get(), &CredentialsKeeper::arrived);
    requestAndWait();
    QCOMPARE(arrived.size(), 1);
    QVERIFY(keeper->isHeld());
    QVERIFY(!keeper->isFailing());
    const ObjectUpload::Credentials texts = keeper->texts();
    QVERIFY(!texts.accessKeyId.isEmpty() && !texts.accessKeySecret.isEmpty() &&
            !texts.securityToken.isEmpty());
    QVERIFY(!notices->hasPending());

    // An answer that holds no token is no failure, and leaves none held.
    sim->setFault(credentialsPath,
                  CloudFault::wrongDataKind(QJsonObject{{"securityToken", QJsonValue::Null}}));
    requestAndWait();
    QVERIFY(!keeper->isHeld());
    QVERIFY(!keeper->isFailing());
    QCOMPARE(arrived.size(), 1);
}

void TestCredentialsKeeper::failedRequestKeepsWhatIsHeld_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("server error") << CloudFault::httpStatus(
                                         500,
                                         R"({"code":"500","msg":"凭证服务暂不可用","data":null})")
                                  << AppConstants::titleError
                                  << QStringLiteral("网络请求失败：凭证服务暂不可用");
    QTest::newRow("login expired")
        << CloudFault::httpStatus(401, R"({"code":"401","msg":"invalid_token","data":null})")
        << AppConstants::titleTip << QStringLiteral(" 当前未登录用户，请先登录。");
    QTest::newRow("no object under data")
        << CloudFault::wrongDataKind(QStringLiteral("unexpected")) << AppConstants::titleError
        << QStringLiteral("parse error -> /api/oss/getOssStsToken result:unexpected");
}

void TestCredentialsKeeper::failedRequestKeepsWhatIsHeld()
{
    QFETCH(CloudFault, fault);
    QFETCH(QString, title);
    QFETCH(QString, text);
    sim->setFault(credentialsPath, fault);
    requestAndWait();
    QVERIFY(!keeper->isHeld());
    // Nothing can go until a request succeeds.
    QVERIFY(keeper->isFailing());
    QVERIFY(notices->hasPending());
    QCOMPARE(notices->next().title, title);
    QCOMPARE(notices->next().text, text);
    notices->shown();

    sim->clearFaults();
    requestAndWait();
    QVERIFY(keeper->isHeld());
    const ObjectUpload::Credentials held = keeper->texts();
    sim->setFault(credentialsPath, fault);
    requestAndWait();
    QVERIFY(keeper->isHeld());
    QVERIFY(!keeper->isFailing());
    QCOMPARE(keeper->texts().securityToken, held.securityToken);
    // The same failure again is only logged.
    QVERIFY(!notices->hasPending());
}

void TestCredentialsKeeper::renewedCredentialsAreFetchedAfresh()
{
    requestAndWait();
    QVERIFY(keeper->isHeld());
    QSignalSpy arrived(keeper.get(), &CredentialsKeeper::arrived);
    QSignalSpy finished(network.get(), &QNetworkAccessManager::finished);
    keeper->renew();
    QVERIFY(!keeper->isHeld());
    QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 20000);
    QVERIFY(keeper->isHeld());
    QCOMPARE(sim->journal(credentialsPath).size(), 2);
}

QTEST_MAIN(TestCredentialsKeeper)
#include "tst_credentialskeeper.moc"
