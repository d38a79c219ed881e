// What the user reads when the cloud fails: every window tells a failed exchange in the same
// Chinese words, and no box shows an address, a port, a query, a token or the password's
// digest. The whole story goes to the log, without the secrets.

#include "cloudsim.h"
#include "globals.h"
#include "localcloud.h"
#include "login.h"
#include "modalwatcher.h"
#include "updatemanager.h"
#include "updater.h"
#include "uploadroadtest.h"
#include "uploadzip.h"

#include <JlCompress.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The password typed into the login dialog. It and its digest below count as secrets that no box
// may show, and the digest must not reach the log either.
const QString typedPassword = QStringLiteral("demo2024");
// Lowercase hex MD5 of the typed password, so the boxes and the log can be searched for it.
const QString digest = QString::fromLatin1(
    QCryptographicHash::hash(typedPassword.toLatin1(), QCryptographicHash::Md5).toHex());

// Where the client meets the cloud, each in the window the user sees it in.
enum class Road {
    Login,              // the login dialog's login request
    Summary,            // its request for the user's summary
    Lists,              // the main window's exam list
    AutoCredentials,    // the automatic upload's storage credentials
    AutoStorage,        // the automatic upload's transfer
    ManualCredentials,  // the manual upload dialog's storage credentials
    ManualStorage,      // its transfer
    VersionCheck,       // the update check at start-up
    Update,             // the patch download
};

// failuresToldInPlainWords stages these in three ways. Forbidden, Unavailable, Dropped, Hung and
// ServiceMessage are set as a fault on the road's path in the simulator. Unreachable sends the
// client to a port nobody listens on. Untrusted starts a second simulator that speaks TLS.
enum class Fault {
    Forbidden,       // HTTP 403, empty body
    Unavailable,     // HTTP 503, empty body
    Dropped,         // the connection closes without an answer
    Hung,            // no answer at all
    Unreachable,     // nothing listens at the port
    Untrusted,       // TLS with a certificate nobody trusts
    ServiceMessage,  // HTTP 500 with the service's own "msg"
};

// Returns the path the simulator faults for a road. Both credential roads share one path and both
// storage roads one pattern, so such rows differ only by what provoke does. The version check and
// the update take the path of the simulator's own URLs.
QString faultPath(Road road, const CloudSim &cloud)
{
    switch (road) {
        case Road::Login:
            return QStringLiteral("/api/usr/basic/login");
        case Road::Summary:
            return QStringLiteral("/api/usr/info/getSummary");
        case Road::Lists:
            return QStringLiteral("/api/userTodo/getList");
        case Road::AutoCredentials:
        case Road::ManualCredentials:
            return QStringLiteral("/api/oss/getOssStsToken");
        case Road::AutoStorage:
        case Road::ManualStorage:
            return QStringLiteral("/kpqvlx/*");
        case Road::VersionCheck:
            return QUrl(cloud.versionFileUrl()).path();
        case Road::Update:
            return QUrl(cloud.patchUrl()).path();
    }
    // Reached only for a value outside the enum; the switch has no default, so without it such a
    // value would run off the end of a function returning QString.
    return QString();
}

// Storage roads differ in two ways below: an unreachable or untrusted endpoint goes in through
// SCAN_OSS_ENDPOINT rather than the config, and the log is searched for a fixed phrase rather than
// a path.
bool isStorage(Road road)
{
    return road == Road::AutoStorage || road == Road::ManualStorage;
}

// Every message the client writes while a test runs, as the log would hold it.
QMutex loggedMutex;
// Cleared in init, filled by keepMessage and read by the test's log lambda. loggedMutex guards
// each of these, since a message handler can be called from whatever thread logs.
QStringList logged;
// The handler that was installed when init ran; keepMessage passes every message on to it and
// cleanup puts it back.
QtMessageHandler previousHandler = nullptr;

// Keeps each message's text and then forwards it unchanged, so output is as before. The inner
// scope releases the mutex before forwarding, so the previous handler never runs while the mutex
// is held.
void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&loggedMutex);
        logged << message;
    }
    previousHandler(type, context, message);
}

}  // namespace

// Lets the road and fault enums travel in QTest data columns and come back out through QFETCH.
Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(Fault)

class TestFailureWords : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failuresToldInPlainWords_data();
    void failuresToldInPlainWords();

private:
    // Drives the client until the faulted exchange happens; the three helpers below serve provoke
    // alone.
    void provoke(Road road);
    void logInThroughTheDialog();
    void uploadManually();
    void download(const QUrl &patch);

    // Made only for Untrusted rows; when it exists, its port is added to the secrets checked in
    // the box.
    std::unique_ptr<CloudSim> secure;  // a cloud whose certificate nobody trusts
    std::unique_ptr<Login> login;
    std::unique_ptr<UploadZip> uploadDialog;
    std::unique_ptr<Updater> updater;
    std::unique_ptr<UpdateManager> updates;
    // Filled by the watcher's whileOpen callback. provoke and its helpers drop boxes that come
    // before the failure, so the first entry is the failure's.
    QStringList boxes;  // title|text of every box, in order
    // A local port bound and released in init, so nothing listens there when Unreachable rows
    // point the client at it.
    QString closedPort;
    // A copy of the simulator's patch URL. An unreachable update changes only its port, so its
    // path still names the download in the log.
    QUrl patchUrl;
};

void TestFailureWords::init()
{
    // This runs before the handler is installed, so any messages setUpWindow writes stay out of
    // logged.
    setUpWindow({{"SCAN_DOWNLOAD_TIMEOUT_MS", "2000"}});
    watcher->whileOpen = [this](const ModalWatcher::Seen &box) {
        boxes << box.title + QLatin1Char('|') + box.text;
    };
    boxes.clear();
    // Listening without a port lets the system pick a free one; reading its number and closing the
    // server leaves a port with no listener.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    closedPort = QString::number(closed.serverPort());
    closed.close();
    patchUrl = QUrl(sim->patchUrl());
    {
        QMutexLocker lock(&loggedMutex);
        logged.clear();
    }
    // Installed last, after logged is cleared, so the list holds only what this data row logs;
    // QTest calls init before every row.
    previousHandler = qInstallMessageHandler(keepMessage);
}

void TestFailureWords::cleanup()
{
    // The handler goes first, so teardown messages no longer reach logged. The objects made by
    // provoke are destroyed before tearDownWindow, and the TLS simulator last.
    qInstallMessageHandler(previousHandler);
    updates.reset();
    updater.reset();
    uploadDialog.reset();
    login.reset();
    tearDownWindow();
    secure.reset();
    // Clearing the token keeps one row's token out of the next row's secret and log checks, which
    // run only when a token is set.
    accessToken.clear();
    userId.clear();
}

// Every row names a road, a fault, how the box's text must begin and the reason it must hold. The
// reason strings are shared, so one fault must read alike in whichever window it appears. The
// service-message row expects the service's own "msg" as the reason.
void TestFailureWords::failuresToldInPlainWords_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("start");   // the box's text begins so
    QTest::addColumn<QString>("reason");  // and holds these words

    const QString request = QStringLiteral("网络请求失败：");
    const QString refused = QStringLiteral("服务器拒绝了请求（HTTP 403）");
    const QString unavailable = QStringLiteral("服务器暂时无法处理请求（HTTP 503）");
    const QString lost = QStringLiteral("与服务器的连接意外中断");
    const QString late = QStringLiteral("服务器没有及时答复");
    const QString noConnection = QStringLiteral("无法连接到服务器");
    const QString untrusted = QStringLiteral("服务器的安全证书不受信任");
    // Ends in a newline: the reason is expected on the line after this sentence.
    const QString autoStorage = QStringLiteral("上传失败，稍后将自动重试。\n");
    const QString manualStorage = QStringLiteral("上传失败：");
    const QString update = QStringLiteral("更新失败，无法下载更新程序： ");

    QTest::newRow("login refused") << Road::Login << Fault::Forbidden << request << refused;
    QTest::newRow("login unavailable")
        << Road::Login << Fault::Unavailable << request << unavailable;
    QTest::newRow("login dropped") << Road::Login << Fault::Dropped << request << lost;
    QTest::newRow("login hung") << Road::Login << Fault::Hung << request << late;
    QTest::newRow("login unreachable")
        << Road::Login << Fault::Unreachable << request << noConnection;
    QTest::newRow("login untrusted") << Road::Login << Fault::Untrusted << request << untrusted;
    QTest::newRow("login service message")
        << Road::Login << Fault::ServiceMessage << request << QStringLiteral("系统维护中");
    QTest::newRow("summary refused") << Road::Summary << Fault::Forbidden << request << refused;
    QTest::newRow("lists unavailable")
        << Road::Lists << Fault::Unavailable << request << unavailable;
    QTest::newRow("lists hung") << Road::Lists << Fault::Hung << request << late;
    QTest::newRow("lists unreachable")
        << Road::Lists << Fault::Unreachable << request << noConnection;
    QTest::newRow("automatic credentials refused")
        << Road::AutoCredentials << Fault::Forbidden << request << refused;
    QTest::newRow("automatic storage refused")
        << Road::AutoStorage << Fault::Forbidden << autoStorage << refused;
    QTest::newRow("automatic storage dropped")
        << Road::AutoStorage << Fault::Dropped << autoStorage << lost;
    QTest::newRow("automatic storage unreachable")
        << Road::AutoStorage << Fault::Unreachable << autoStorage << noConnection;
    QTest::newRow("automatic storage untrusted")
        << Road::AutoStorage << Fault::Untrusted << autoStorage << untrusted;
    QTest::newRow("manual credentials unavailable")
        << Road::ManualCredentials << Fault::Unavailable << request << unavailable;
    QTest::newRow("manual storage unavailable")
        << Road::ManualStorage << Fault::Unavailable << manualStorage << unavailable;
    QTest::newRow("manual storage unreachable")
        << Road::ManualStorage << Fault::Unreachable << manualStorage << noConnection;
    QTest::newRow("version check unavailable")
        << Road::VersionCheck << Fault::Unavailable
        << QStringLiteral("更新检测失败。不能连接到更新服务器。\n") << unavailable;
    QTest::newRow("update refused") << Road::Update << Fault::Forbidden << update << refused;
    QTest::newRow("update hung") << Road::Update << Fault::Hung << update << late;
    QTest::newRow("update unreachable")
        << Road::Update << Fault::Unreachable << update << noConnection;
}

void TestFailureWords::failuresToldInPlainWords()
{
    QFETCH(Road, road);
    QFETCH(Fault, fault);
    QFETCH(QString, start);
    QFETCH(QString, reason);

    // Needed even for faults staged another way, since the log check below searches for it.
    const QString path = faultPath(road, *sim);
    // The base URL given to both API hosts when an unreachable road is neither storage nor the
    // update.
    const QString closedService = QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort);
    switch (fault) {
        case Fault::Forbidden:
            sim->setFault(path, CloudFault::httpStatus(403));
            break;
        case Fault::Unavailable:
            sim->setFault(path, CloudFault::httpStatus(503));
            break;
        case Fault::Dropped:
            sim->setFault(path, CloudFault::dropConnection());
            break;
        case Fault::Hung:
            sim->setFault(path, CloudFault::hang());
            break;
        case Fault::ServiceMessage:
            sim->setFault(path, CloudFault::httpStatus(
                                    500, R"({"code":"500","msg":"系统维护中","data":null})"));
            break;
        case Fault::Unreachable:
            if (isStorage(road)) {
                qputenv("SCAN_OSS_ENDPOINT", QByteArray("127.0.0.1:") + closedPort.toLatin1());
            } else if (road == Road::Update) {
                // Only the member changes. provoke hands it to download, and setPort leaves its
                // path as it was.
                patchUrl.setPort(closedPort.toInt());
            } else {
                writeConfig("CONFIG", "USR_API_HOST", closedService);
                writeConfig("CONFIG", "KTR_API_HOST", closedService);
            }
            break;
        // A second simulator speaking TLS over the same fixture. If it fails to start, QVERIFY2
        // ends the row with its error string before anything is provoked.
        case Fault::Untrusted: {
            CloudSim::Options options;
            options.tls = true;
            options.fixtureJson = fixture;
            secure = std::make_unique<CloudSim>(options);
            QVERIFY2(secure->start(), qPrintable(secure->errorString()));
            if (isStorage(road)) {
                qputenv("SCAN_OSS_ENDPOINT", secure->baseUrl().toUtf8());
            } else {
                QVERIFY(pointClientAt(*secure));
            }
            break;
        }
    }

    provoke(road);
    // Hung rows rely on the client giving up within these 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty(), 30000);
    const QString box = boxes.first();
    // The section runs from field 1 to the end, so it keeps every '|' after the first: a box
    // "错误|a|b" yields the text "a|b".
    const QString text = box.section(QLatin1Char('|'), 1);
    QVERIFY2(box.startsWith(QStringLiteral("错误|")), qPrintable(box));
    // In the automatic upload's box this sentence may follow other text, so for that road
    // containing it is enough.
    QVERIFY2(text.startsWith(start) || (road == Road::AutoStorage && text.contains(start)),
             qPrintable(box));
    QVERIFY2(text.contains(reason), qPrintable(box));

    // Nothing a machine would say, and nothing that lets another act as the user. ("HTTP" and
    // its status are the client's own words.)
    QVERIFY2(!text.contains(QLatin1String("http")), qPrintable(box));
    // These are compared below without regard to case, so "Token" or "LOCALHOST" fail too. The
    // ports and the API prefix would show that an address had reached the box.
    QStringList secrets{QStringLiteral("127.0.0.1"),
                        QStringLiteral("localhost"),
                        QString::number(sim->port()),
                        closedPort,
                        QStringLiteral("password"),
                        digest,
                        typedPassword,
                        QStringLiteral("token"),
                        QStringLiteral("/api")};
    if (secure) {
        secrets << QString::number(secure->port());
    }
    // accessToken is empty unless the road obtained one, as uploadManually does by minting it.
    if (!accessToken.isEmpty()) {
        secrets << accessToken;
    }
    for (const QString &secret : secrets) {
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive),
                 qPrintable(secret + QStringLiteral(" in ") + box));
    }

    // The log tells what failed and where, and keeps the secrets too.
    const auto log = [] {
        QMutexLocker lock(&loggedMutex);
        return logged.join(QLatin1Char('\n'));
    };
    // Storage failures are expected in the log under a fixed phrase, the update under its patch
    // path, and every other road under its faulted path.
    const QString where = isStorage(road)        ? QStringLiteral("Object storage failed")
                          : road == Road::Update ? patchUrl.path()
                                                 : path;
    // Polled, since the log line may arrive after the box.
    QTRY_VERIFY2(log().contains(where), qPrintable(log()));
    QVERIFY2(!log().contains(digest), qPrintable(log()));
    if (!accessToken.isEmpty()) {
        QVERIFY2(!log().contains(accessToken), qPrintable(log()));
    }
    if (road == Road::Login) {
        // The login request must reach the log with its password masked as "password=***".
        QVERIFY2(log().contains(QStringLiteral("password=***")), qPrintable(log()));
    }
}

void TestFailureWords::provoke(Road road)
{
    // Both login roads start at the dialog, since the summary is fetched through that same login.
    switch (road) {
        case Road::Login:
        case Road::Summary:
            logInThroughTheDialog();
            break;
        case Road::Lists:
            openWindow();
            logIn();
            break;
        case Road::AutoCredentials:
        case Road::AutoStorage:
            startSession(2);
            // The question before the session is not the failure.
            if (!boxes.isEmpty() && boxes.first().contains(QStringLiteral("是否确认开始扫描"))) {
                boxes.removeFirst();
            }
            break;
        case Road::ManualCredentials:
        case Road::ManualStorage:
            uploadManually();
            break;
        case Road::VersionCheck:
            // Kept in a member so the manager outlives provoke while its check runs; cleanup
            // destroys it.
            updates = std::make_unique<UpdateManager>();
            updates->checkVersion();
            break;
        case Road::Update:
            download(patchUrl);
            break;
    }
}

void TestFailureWords::logInThroughTheDialog()
{
    // Held in a member so the dialog lives until cleanup while its requests are answered.
    login = std::make_unique<Login>();
    login->findChild<QLineEdit *>("lineEditUserName")->setText(QStringLiteral("13800138000"));
    login->findChild<QLineEdit *>("lineEditPassword")->setText(typedPassword);
    login->findChild<QPushButton *>("btnSubmit")->click();
}

void TestFailureWords::uploadManually()
{
    // Gives the manual upload a token; the test then forbids that token in the box and in the log.
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    QTemporaryDir pages;
    QVERIFY(pages.isValid());
    QFile page(pages.filePath(QStringLiteral("page1.jpg")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write(QByteArray(200, 'x'));
    page.close();
    // The archive goes into a folder named 1 under the course-day directory. The temporary page
    // may vanish once it is zipped.
    const QString archive = courseDayDir() + QStringLiteral("/1/batch.ZIP");
    QVERIFY(QDir().mkpath(QFileInfo(archive).absolutePath()));
    QVERIFY(JlCompress::compressFiles(archive, {page.fileName()}));

    uploadDialog = std::make_unique<UploadZip>();
    uploadDialog->show();
    // Called by name through the meta-object, so renderZipList must stay a slot or invokable
    // method. If its name or argument types change the call returns false and QVERIFY fails.
    QVERIFY(QMetaObject::invokeMethod(uploadDialog.get(), "renderZipList", Q_ARG(QString, "物理"),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S1"), Q_ARG(QString, "第一中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    auto *table = uploadDialog->findChild<QTableWidget *>("tableWidgetZip");
    // One archive written means exactly one row; the radio button in column 0 selects it.
    QCOMPARE(table->rowCount(), 1);
    qobject_cast<QRadioButton *>(table->cellWidget(0, 0))->click();
    // Set before the click, because the confirmation opens during the click.
    watcher->answer(QMessageBox::Yes);
    // The confirmation is a box too: only what follows it is the failure.
    uploadDialog->findChild<QPushButton *>("btnUpload")->click();
    // Waits for the confirmation and drops it, leaving the failure as the first box.
    QTRY_VERIFY(!boxes.isEmpty());
    boxes.removeFirst();
}

void TestFailureWords::download(const QUrl &patch)
{
    // Held in a member so the download can go on after download returns.
    updater = std::make_unique<Updater>();
    updater->patchUrl = patch;
    updater->patchName = QStringLiteral("TestPatches.zip");
    updater->startDownload();
}

QTEST_MAIN(TestFailureWords)
#include "tst_failurewords.moc"
