// The built client's log: nothing reaches "log.txt" while start-up runs and the login dialog is
// open; once the dialog has closed, the client's messages are appended there.

#include "builtclient.h"
#include "cloudsim.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

const QString loginTitle = QStringLiteral("用户登录");
// The scanner detection's report on the TWAIN source manager, made before the dialog opens.
const QByteArray startUpMessage = QByteArrayLiteral("初始化Twain接口：打开数据源管理器成功");
// What the first login finds of a batch whose upload record cannot be read.
const QByteArray afterLoginMessage = QByteArrayLiteral("Warning: Upload record not usable:");

}  // namespace

class TestStartLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void logBeginsOnceTheLoginDialogHasClosed();

private:
    QByteArray log() const;

    QString courseDir;
    CloudSim cloud;
    std::unique_ptr<BuiltClient> client;
};

void TestStartLog::initTestCase()
{
    const QString appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(appDir + "/Scan").isExecutable(), qPrintable(appDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
    QVERIFY2(cloud.start(), qPrintable(cloud.errorString()));
    client = std::make_unique<BuiltClient>(
        appDir + "/Scan",
        BuiltClient::Services{cloud.userServiceUrl(), cloud.examServiceUrl(),
                              cloud.examWebFrontEnd(), cloud.baseUrl(), cloud.updateServerUrl()});
    QVERIFY(client->isValid());

    // A batch whose upload record an earlier run left unreadable.
    courseDir = appDir + QStringLiteral("/ScanFile/日志");
    QVERIFY(QDir(courseDir).removeRecursively());
    const QString records = courseDir + QLatin1Char('/') +
                            QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                            QStringLiteral("/1/UPLOADRECORD");
    QVERIFY(QDir().mkpath(records));
    QFile record(records + QStringLiteral("/session.json"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    QVERIFY(record.write("{ not a record") > 0);
}

void TestStartLog::cleanupTestCase()
{
    client.reset();
    QDir(courseDir).removeRecursively();
}

QByteArray TestStartLog::log() const
{
    QFile file(client->workDir() + QStringLiteral("/log.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestStartLog::logBeginsOnceTheLoginDialogHasClosed()
{
    QVERIFY(client->start());
    // The scanner detection has reported before the dialog shows.
    QVERIFY2(client->waitForWindow(loginTitle, 30000), "no login dialog");
    QVERIFY2(!log().contains(startUpMessage), log().constData());

    QVERIFY2(client->logIn(), qPrintable("not logged in; boxes: " + client->boxes.join(", ")));
    QDeadlineTimer deadline(30000);
    while (!log().contains(afterLoginMessage) && !deadline.hasExpired() && client->isRunning()) {
        client->dismissBoxes();
        QTest::qWait(200);
    }
    QVERIFY2(log().contains(afterLoginMessage), log().constData());
    QVERIFY2(!log().contains(startUpMessage), log().constData());
}

QTEST_MAIN(TestStartLog)
#include "tst_startlog.moc"
