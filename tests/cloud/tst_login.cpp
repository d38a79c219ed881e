#include "cloudsim.h"
#include "config.h"
#include "globals.h"
#include "localcloud.h"
#include "login.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "windowharness.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTextCodec>
#include <QUrlQuery>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const QString demoUser = QStringLiteral("13800138000");
const QString demoPassword = QStringLiteral("demo2024");
const QString loginPath = QStringLiteral("/api/usr/basic/login");
const QString summaryPath = QStringLiteral("/api/usr/info/getSummary");

}  // namespace

Q_DECLARE_METATYPE(CloudFault)

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logsInAndAnnouncesTheUser();
    void serviceMessages_data();
    void serviceMessages();
    void emptyFieldsSendNothing();
    void oneCharacterUserNameIsNotSaved();
    void defaultAddressesWrittenWhenUnset();
    void defaultAddressesOnlyWhereTheFileHasNone_data();
    void defaultAddressesOnlyWhereTheFileHasNone();
    void refusedLoginLeavesTheSessionAsItWas_data();
    void refusedLoginLeavesTheSessionAsItWas();
    void networkFailureIsReported();
    void unreadableReplyIsReported_data();
    void unreadableReplyIsReported();
    void namesArriveWhateverTheLocaleCodec();
    void certificateMustBeTrusted();

private:
    void submit(const QString &userName, const QString &password);

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<Login> login;
    std::unique_ptr<ReplyLog> replies;  // of the dialog's requests
    std::unique_ptr<QSignalSpy> announced;
};

void TestLogin::init()
{
    QVERIFY2(harness.emplace().isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
}

void TestLogin::cleanup()
{
    announced.reset();
    replies.reset();
    login.reset();
    harness.reset();
}

void TestLogin::submit(const QString &userName, const QString &password)
{
    login = std::make_unique<Login>();
    replies = std::make_unique<ReplyLog>(
        login->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    announced = std::make_unique<QSignalSpy>(login.get(), &Login::signalsData);
    login->findChild<QLineEdit *>("lineEditUserName")->setText(userName);
    login->findChild<QLineEdit *>("lineEditPassword")->setText(password);
    login->findChild<QPushButton *>("btnSubmit")->click();
}

void TestLogin::logsInAndAnnouncesTheUser()
{
    submit(demoUser, demoPassword);
    QTRY_COMPARE(announced->count(), 1);
    QCOMPARE(announced->first().at(0).toString(), QStringLiteral("王丽华"));
    QCOMPARE(announced->first().at(1).toString(), QStringLiteral("城南第一中学 教务管理员"));
    QVERIFY(!accessToken.isEmpty());
    QCOMPARE(userId, QStringLiteral("1590032871204495361"));
    QCOMPARE(readConfig("CONFIG", "USERNAME"), demoUser);
    QVERIFY(watcher->seen.isEmpty());

    const JournalEntry request = sim->journal(loginPath).value(0);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(demoPassword.toLatin1(), QCryptographicHash::Md5).toHex());
    QCOMPARE(request.query,
             (QList<QPair<QString, QString>>{
                 {"userName", demoUser}, {"password", digest}, {"applicationId", "SIM"}}));
    QVERIFY(request.header("authorization").isEmpty());
    QCOMPARE(sim->journal(summaryPath).value(0).header("authorization"),
             QByteArray("bearer ") + accessToken.toLatin1());
    // Only the digest of the password ever leaves the program.
    for (const JournalEntry &entry : sim->journal()) {
        for (const auto &item : entry.query) {
            QVERIFY(item.second != demoPassword);
        }
        QVERIFY(!entry.body.contains(demoPassword.toUtf8()));
    }
    // The user name is offered again next time.
    Login again;
    QCOMPARE(again.findChild<QLineEdit *>("lineEditUserName")->text(), demoUser);
}

void TestLogin::serviceMessages_data()
{
    QTest::addColumn<QByteArray>("loginReply");
    QTest::addColumn<QStringList>("boxes");  // title|text of every box, in order
    QTest::addColumn<bool>("summarySentWithToken");
    QTest::newRow("msg null")
        << QByteArray(R"({"code":"success","msg":null,"data":{"access_token":"T1"}})")
        << QStringList() << true;
    QTest::newRow("msg missing") << QByteArray(R"({"code":"success","data":{"access_token":"T1"}})")
                                 << QStringList{"错误|"} << true;
    QTest::newRow("msg text")
        << QByteArray(R"({"code":"x","msg":"账号已停用","data":{"access_token":"T1"}})")
        << QStringList{"错误|账号已停用"} << true;
    // Without a token the login has failed, and the user learns why.
    QTest::newRow("no data") << QByteArray(R"({"code":"x","msg":"账号已停用"})")
                             << QStringList{"错误|账号已停用"} << false;
}

void TestLogin::serviceMessages()
{
    QFETCH(QByteArray, loginReply);
    QFETCH(QStringList, boxes);
    QFETCH(bool, summarySentWithToken);
    sim->setFault(loginPath, CloudFault::httpStatus(200, loginReply));

    submit(demoUser, demoPassword);
    if (summarySentWithToken) {
        QTRY_COMPARE(sim->journal(summaryPath).size(), 1);
        QCOMPARE(accessToken, QStringLiteral("T1"));
        QCOMPARE(sim->journal(summaryPath).first().header("authorization"),
                 QByteArray("bearer T1"));
    } else {
        QVERIFY(replies->waitForHandled(loginPath));
        QCOMPARE(replies->sent(summaryPath), 0);
    }
    QStringList seen;
    for (const ModalWatcher::Seen &box : watcher->seen) {
        seen << box.title + QLatin1Char('|') + box.text;
    }
    // The minted token "T1" is not one the cloud issued: its summary is refused for the token.
    seen.removeAll(QStringLiteral("提示| 当前未登录用户，请先登录。"));
    QCOMPARE(seen, boxes);
}

void TestLogin::emptyFieldsSendNothing()
{
    submit(demoUser, QString());
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, QStringLiteral("提示"));
    QCOMPARE(watcher->seen.first().text, QStringLiteral("用户名与密码不能为空"));
    QCOMPARE(replies->sent(), 0);
}

void TestLogin::oneCharacterUserNameIsNotSaved()
{
    submit(QStringLiteral("7"), demoPassword);
    QTRY_COMPARE(sim->journal(loginPath).size(), 1);
    QCOMPARE(sim->journal(loginPath).first().query.value(0).second, QStringLiteral("7"));
    QCOMPARE(readConfig("CONFIG", "USERNAME"), QString());
}

void TestLogin::defaultAddressesWrittenWhenUnset()
{
    QFile::remove(QStringLiteral("Setting/Config.ini"));
    qputenv("SCAN_USER_SERVICE", sim->userServiceUrl().toUtf8());
    qputenv("SCAN_EXAM_SERVICE", sim->examServiceUrl().toUtf8());
    submit(demoUser, demoPassword);
    qunsetenv("SCAN_USER_SERVICE");
    qunsetenv("SCAN_EXAM_SERVICE");
    QCOMPARE(readConfig("CONFIG", "USR_API_HOST"), sim->userServiceUrl());
    QCOMPARE(readConfig("CONFIG", "KTR_API_HOST"), sim->examServiceUrl());
    QTRY_COMPARE(announced->count(), 1);
}

void TestLogin::defaultAddressesOnlyWhereTheFileHasNone_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("userHost");  // stored after the submit
    QTest::addColumn<QString>("examHost");
    const QString ownUser = QStringLiteral("https://usr.school.example/api");
    const QString ownExam = QStringLiteral("https://ktr.school.example/api");
    const QString defaultUser = QStringLiteral("https://usr.default.example/api");
    const QString defaultExam = QStringLiteral("https://ktr.default.example/api");
    // One key without a value makes the whole file read empty.
    QTest::newRow("invalid file with the school's hosts")
        << QByteArray(
               "[CONFIG]\r\nUSR_API_HOST=https://usr.school.example/api\r\n"
               "KTR_API_HOST=https://ktr.school.example/api\r\nGDPI=\r\nDPI=300\r\n")
        << ownUser << ownExam;
    QTest::newRow("invalid file without hosts")
        << QByteArray("[CONFIG]\nGDPI=\nDPI=300\n") << defaultUser << defaultExam;
    QTest::newRow("only the exam host")
        << QByteArray("[CONFIG]\nKTR_API_HOST=https://ktr.school.example/api\nDPI=300\n")
        << defaultUser << ownExam;
    QTest::newRow("user host without a value")
        << QByteArray("[CONFIG]\nUSR_API_HOST=\nKTR_API_HOST=https://ktr.school.example/api\n")
        << defaultUser << ownExam;
}

void TestLogin::defaultAddressesOnlyWhereTheFileHasNone()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, userHost);
    QFETCH(QString, examHost);
    QFile config(QStringLiteral("Setting/Config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(config.write(file), file.size());
    config.close();
    QSettings before(config.fileName(), QSettings::IniFormat);
    before.beginGroup(QStringLiteral("CONFIG"));
    const QStringList otherKeys = before.childKeys().filter(QRegularExpression("^(?!.*API_HOST)"));
    QVariantList otherValues;
    for (const QString &key : otherKeys) {
        otherValues << before.value(key);
    }

    qputenv("SCAN_USER_SERVICE", "https://usr.default.example/api");
    qputenv("SCAN_EXAM_SERVICE", "https://ktr.default.example/api");
    submit(demoUser, demoPassword);
    qunsetenv("SCAN_USER_SERVICE");
    qunsetenv("SCAN_EXAM_SERVICE");

    QSettings after(config.fileName(), QSettings::IniFormat);
    after.beginGroup(QStringLiteral("CONFIG"));
    QCOMPARE(after.value(QStringLiteral("USR_API_HOST")).toString(), userHost);
    QCOMPARE(after.value(QStringLiteral("KTR_API_HOST")).toString(), examHost);
    // The other settings stay as they were, the empty one included.
    for (int i = 0; i < otherKeys.size(); ++i) {
        QVERIFY2(after.contains(otherKeys.at(i)), qPrintable(otherKeys.at(i)));
        QCOMPARE(after.value(otherKeys.at(i)), otherValues.at(i));
    }
}

void TestLogin::refusedLoginLeavesTheSessionAsItWas_data()
{
    QTest::addColumn<bool>("loggedIn");     // a user is logged in before
    QTest::addColumn<QByteArray>("reply");  // the login's reply; empty: the service's own
    QTest::addColumn<QString>("box");       // title|text

    const QString unreadable = QStringLiteral("错误|登录失败：服务器的回复无法识别。");
    const QByteArray longText =
        "{\"code\":\"success\",\"msg\":null,\"data\":\"" + QByteArray(4 * 1024 * 1024, 'x') + "\"}";
    QTest::newRow("wrong password") << false << QByteArray() << "错误|用户名或密码错误";
    QTest::newRow("wrong password of a user logged in")
        << true << QByteArray() << "错误|用户名或密码错误";
    QTest::newRow("data a long text") << false << longText << unreadable;
    QTest::newRow("data a long text, user logged in") << true << longText << unreadable;
    QTest::newRow("data without a token")
        << false << QByteArray(R"({"code":"success","msg":null,"data":{"token_type":"bearer"}})")
        << unreadable;
    QTest::newRow("token not a text")
        << true << QByteArray(R"({"code":"success","msg":null,"data":{"access_token":7}})")
        << unreadable;
    QTest::newRow("data null, message missing")
        << true << QByteArray(R"({"code":"usr10001","data":null})") << unreadable;
}

void TestLogin::refusedLoginLeavesTheSessionAsItWas()
{
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, reply);
    QFETCH(QString, box);
    if (loggedIn) {
        submit(demoUser, demoPassword);
        QTRY_COMPARE(announced->count(), 1);
        QVERIFY(!accessToken.isEmpty());
        QVERIFY(watcher->seen.isEmpty());
    }
    const QString tokenBefore = accessToken;
    const QString userIdBefore = userId;
    const int summariesBefore = sim->journal(summaryPath).size();
    if (!reply.isEmpty()) {
        sim->setFault(loginPath, CloudFault::httpStatus(200, reply));
    }
    // Were the summary asked for now, the service would answer it as it answers a request
    // without a token, in the shape of a reply with no user in it.
    sim->setFault(summaryPath, CloudFault::refusal(QStringLiteral("401"),
                                                   QStringLiteral("当前未登录用户，请先登录。")));

    submit(demoUser, QStringLiteral("not-the-password"));
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title + QLatin1Char('|') + watcher->seen.first().text, box);
    QVERIFY(replies->waitUntilIdle());
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(announced->count(), 0);
    QCOMPARE(accessToken, tokenBefore);
    QCOMPARE(userId, userIdBefore);
    QCOMPARE(sim->journal(summaryPath).size(), summariesBefore);
}

void TestLogin::networkFailureIsReported()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    writeConfig("CONFIG", "USR_API_HOST", QStringLiteral("http://127.0.0.1:%1/api").arg(port));

    submit(demoUser, demoPassword);
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, QStringLiteral("错误"));
    QVERIFY(watcher->seen.first().text.startsWith(QStringLiteral("网络请求失败")));
    QVERIFY(accessToken.isEmpty());
}

void TestLogin::unreadableReplyIsReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<CloudFault>("fault");
    QTest::newRow("login: not an object") << loginPath << CloudFault::nonObjectBody();
    QTest::newRow("login: cut off") << loginPath << CloudFault::malformedBody();
    QTest::newRow("login: empty") << loginPath << CloudFault::httpStatus(200, QByteArray());
    QTest::newRow("login: a web page")
        << loginPath << CloudFault::httpStatus(200, "<html><body>校园网认证</body></html>");
    QTest::newRow("summary: not an object") << summaryPath << CloudFault::nonObjectBody();
}

void TestLogin::unreadableReplyIsReported()
{
    QFETCH(QString, path);
    QFETCH(CloudFault, fault);
    sim->setFault(path, fault);

    submit(demoUser, demoPassword);
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher->seen.first().text, QStringLiteral("登录失败：服务器的回复无法识别。"));
    QVERIFY(replies->waitUntilIdle());
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(announced->count(), 0);
}

void TestLogin::namesArriveWhateverTheLocaleCodec()
{
    QTextCodec *const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    submit(demoUser, demoPassword);
    const bool arrived = QTest::qWaitFor([this] { return announced->count() == 1; }, 30000);
    QTextCodec::setCodecForLocale(previous);
    QVERIFY(arrived);
    QCOMPARE(announced->first().at(0).toString(), QStringLiteral("王丽华"));
    QCOMPARE(announced->first().at(1).toString(), QStringLiteral("城南第一中学 教务管理员"));
}

void TestLogin::certificateMustBeTrusted()
{
    CloudSim::Options options;
    options.tls = true;
    CloudSim secure(options);
    QVERIFY2(secure.start(), qPrintable(secure.errorString()));
    pointClientAt(secure);

    submit(demoUser, demoPassword);
    QTRY_COMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, QStringLiteral("错误"));
    QVERIFY(secure.journal().isEmpty());
    QVERIFY(accessToken.isEmpty());

    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificates(QSslCertificate::fromData(secure.caCertificatePem()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    watcher->seen.clear();
    submit(demoUser, demoPassword);
    QTRY_COMPARE(announced->count(), 1);
    QSslConfiguration::setDefaultConfiguration(original);
    QVERIFY(watcher->seen.isEmpty());
    QVERIFY(!accessToken.isEmpty());
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
