// The built client killed (SIGKILL) while it packs answer sheets and while it uploads them, and
// started again each time: in the end every sheet of the session is stored once and reported
// once, under the exam, course and school the session was opened with.

#include "builtclient.h"
#include "cloudsim.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

namespace {

// The demo school's first exam, its two-page course and its first school.
const QString examId = QStringLiteral("1721908462151041025");
const QString courseId = QStringLiteral("1001");
const QString courseName = QStringLiteral("语文");
const QString schoolId = QStringLiteral("330102001");
constexpr int sheets = 12;
// Pages large enough that packing the session's sheets takes a moment to kill the client in.
constexpr int pageBytes = 8 * 1024 * 1024;

QString pageName(int page)
{
    return QStringLiteral("QVLRN%1%2.jpg")
        .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
        .arg(page, 6, 10, QLatin1Char('0'));
}

QStringList files(const QString &folder, const QStringList &filter = {})
{
    return QDir(folder).entryList(filter, QDir::Files, QDir::Name);
}

}  // namespace

class TestCrashRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void killedClientFinishesTheSession();

private:
    // Starts a client and logs in; it takes up the earlier session at once. With `waitForLogin`
    // false, only the login is submitted.
    void startAndLogIn(bool waitForLogin = true);
    // Kills the client as soon as `moment` holds, checking often; false if it never did.
    bool killWhen(const std::function<bool()> &moment, int timeoutMs);

    QString appDir;
    QString courseDir;
    QString batchDir;
    CloudSim cloud;
    std::unique_ptr<BuiltClient> client;
};

void TestCrashRoad::initTestCase()
{
    appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(appDir + "/Scan").isExecutable(), qPrintable(appDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
    QVERIFY2(cloud.start(), qPrintable(cloud.errorString()));
    client = std::make_unique<BuiltClient>(
        appDir + "/Scan",
        BuiltClient::Services{cloud.userServiceUrl(), cloud.examServiceUrl(),
                              cloud.examWebFrontEnd(), cloud.baseUrl(), cloud.updateServerUrl()});
    QVERIFY(client->isValid());

    courseDir = appDir + "/ScanFile/" + courseName;
    QVERIFY(QDir(courseDir).removeRecursively());
    batchDir = courseDir + '/' + QDate::currentDate().toString("yyyyMMdd") + "/1";
    QVERIFY(QDir().mkpath(batchDir + "/UPLOADRECORD"));
}

void TestCrashRoad::cleanupTestCase()
{
    client.reset();
    QDir(courseDir).removeRecursively();
}

void TestCrashRoad::startAndLogIn(bool waitForLogin)
{
    QVERIFY(client->start());
    QVERIFY2(waitForLogin ? client->logIn() : client->submitLogIn(),
             qPrintable("not logged in; boxes: " + client->boxes.join(", ")));
}

bool TestCrashRoad::killWhen(const std::function<bool()> &moment, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && client->isRunning()) {
        if (moment()) {
            client->kill();
            return true;
        }
        QTest::qWait(5);
    }
    return false;
}

void TestCrashRoad::killedClientFinishesTheSession()
{
    // A session scanned to its last page when the client went down the first time, before any
    // of its sheets was packed.
    for (int page = 1; page <= 2 * sheets; ++page) {
        QFile file(batchDir + '/' + pageName(page));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray content(pageBytes, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(content.data()),
                                              content.size() / 4);
        QVERIFY(file.write(content) == content.size());
    }
    const QJsonObject session{
        {"examId", examId},
        {"examName", "2024学年第一学期高二期中联考"},
        {"courseId", courseId},
        {"courseName", courseName},
        {"schoolId", schoolId},
        {"schoolName", "城南第一中学"},
        {"casAcStatusId", QStringLiteral("cas-%1-%2-%3").arg(examId, courseId, schoolId)},
        {"pageNumber", "2"},
        {"closed", false}};
    {
        QFile record(batchDir + "/UPLOADRECORD/session.json");
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(QJsonDocument(session).toJson());
    }
    // The storage answers slowly, so that a transfer is under way when the client goes down.
    CloudFault slowStorage = CloudFault::delay(1500);
    slowStorage.method = QStringLiteral("PUT");
    cloud.setFault(QStringLiteral("/%1/*").arg(cloud.ossBucket()), slowStorage);

    // Killed while it packs the sheets it finds after the login.
    startAndLogIn(false);
    QVERIFY2(killWhen([this] { return !files(batchDir, {"*.part"}).isEmpty(); }, 30000),
             "no sheet was being packed");

    // Killed again while a transfer is under way, some sheets delivered already.
    startAndLogIn();
    QVERIFY2(killWhen(
                 [this] {
                     return cloud.uploads().size() >= 2 &&
                            !files(batchDir + "/TRANSFERPACKPAIR").isEmpty();
                 },
                 60000),
             "no transfer was under way");
    const int deliveredBefore = cloud.uploads().size();
    QVERIFY(deliveredBefore < sheets);

    // Once more, with a storage that answers at once: the session is finished.
    cloud.clearFaults();
    startAndLogIn();
    QStringList archives;
    for (int first = 1; first < 2 * sheets; first += 2) {
        archives << pageName(first) + ".ZIP";
    }
    QDeadlineTimer deadline(60000);
    while (files(batchDir + "/UPPACKPAIR") != archives && !deadline.hasExpired()) {
        client->dismissBoxes();
        QTest::qWait(200);
    }
    QCOMPARE(files(batchDir + "/UPPACKPAIR"), archives);
    QTRY_COMPARE(cloud.uploads().size(), sheets);
    QVERIFY(files(batchDir + "/PACKPAIR").isEmpty());
    QVERIFY(files(batchDir + "/TRANSFERPACKPAIR").isEmpty());
    QVERIFY(files(batchDir, {"*.part"}).isEmpty());

    // One object and one report a sheet, under the session's ids.
    QCOMPARE(cloud.objectKeys().size(), sheets);
    for (const QString &archive : archives) {
        QStringList objects;
        for (const QString &key : cloud.objectKeys()) {
            if (key.endsWith('_' + archive)) {
                objects << key;
            }
        }
        QCOMPARE(objects.size(), 1);
        QVERIFY(
            objects.first().contains(QStringLiteral("/%1/%2/%3/").arg(examId, courseId, schoolId)));
        int reports = 0;
        for (const UploadRecord &upload : cloud.uploads()) {
            if (upload.uploadFilePath == objects.first()) {
                ++reports;
                QCOMPARE(upload.schoolId, schoolId);
                QCOMPARE(upload.examId, examId);
                QCOMPARE(upload.courseId, courseId);
            }
        }
        QCOMPARE(reports, 1);
    }
    // The user was told, each time, that earlier sheets were being finished.
    QVERIFY(client->boxes.count(QStringLiteral("提示")) >= 1);
    QVERIFY(!client->boxes.contains(QStringLiteral("错误")));
}

QTEST_MAIN(TestCrashRoad)
#include "tst_crashroad.moc"
