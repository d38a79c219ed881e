// The built client takes up what earlier runs left behind, and nothing of it holds up the rest:
// a batch whose reports the exam service refuses for good does not keep the next batch from
// going up, and a stray file named like a page far beyond any page count neither freezes the
// login nor keeps the sheet beside it from going up.

#include "builtclient.h"
#include "cloudsim.h"

#include <JlCompress.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The demo school's first exam, its two-page course and its first school.
const QString examId = QStringLiteral("1721908462151041025");
const QString courseId = QStringLiteral("1001");
const QString schoolId = QStringLiteral("330102001");
// A folder of its own below the scan root, which the other runs of the built client leave alone.
const QString courseFolder = QStringLiteral("积压");

QString pageName(int page)
{
    return QStringLiteral("QVLRN%1%2.jpg")
        .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
        .arg(page, 6, 10, QLatin1Char('0'));
}

QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestBacklogRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void refusedBatchHoldsUpNoOther();
    void strayPageHoldsUpNothing();

private:
    // A batch an earlier run left in `batch` of the course folder: pages 1 to `pages` and the
    // record of a session of `exam`, not closed.
    QString writeBatch(int batch, int pages, const QString &exam);
    // Starts the client with short waits and logs in; true once the login has gone.
    bool startAndLogIn();
    // Answers the client's boxes until `delivered` holds, or the time is up.
    bool waitFor(const std::function<bool()> &delivered, int timeoutMs);
    // The reports of the cloud for the archive `archive` under the demo ids, each of one object.
    int deliveredOnce(const QString &archive);

    QString appDir;
    QString courseDir;
    std::unique_ptr<CloudSim> cloud;
    std::unique_ptr<BuiltClient> client;
};

void TestBacklogRoad::initTestCase()
{
    appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(QFileInfo(appDir + "/Scan").isExecutable(), qPrintable(appDir));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on an X display (xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is not installed");
    courseDir = appDir + "/ScanFile/" + courseFolder;
}

void TestBacklogRoad::init()
{
    QVERIFY(QDir(courseDir).removeRecursively());
    cloud = std::make_unique<CloudSim>();
    QVERIFY2(cloud->start(), qPrintable(cloud->errorString()));
    client = std::make_unique<BuiltClient>(
        appDir + "/Scan", BuiltClient::Services{cloud->userServiceUrl(), cloud->examServiceUrl(),
                                                cloud->examWebFrontEnd(), cloud->baseUrl(),
                                                cloud->updateServerUrl()});
    QVERIFY(client->isValid());
    client->setEnvironment("SCAN_SHEET_RETRY_WAIT_MS", "200");
    client->setEnvironment("SCAN_SHEET_RETRY_LIMIT_MS", "1000");
}

void TestBacklogRoad::cleanup()
{
    client.reset();
    cloud.reset();
    QDir(courseDir).removeRecursively();
}

QString TestBacklogRoad::writeBatch(int batch, int pages, const QString &exam)
{
    const QString batchDir =
        QStringLiteral("%1/%2/%3")
            .arg(courseDir, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
            .arg(batch);
    if (!QDir().mkpath(batchDir + "/UPLOADRECORD")) {
        return QString();
    }
    for (int page = 1; page <= pages; ++page) {
        QFile file(batchDir + '/' + pageName(page));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write("page " + QByteArray::number(page)) < 0) {
            return QString();
        }
    }
    const QJsonObject session{
        {"examId", exam},
        {"examName", exam == examId ? "2024学年第一学期高二期中联考" : "已撤销的考试"},
        {"courseId", courseId},
        {"courseName", "语文"},
        {"schoolId", schoolId},
        {"schoolName", "城南第一中学"},
        {"casAcStatusId", QStringLiteral("cas-%1-%2-%3").arg(exam, courseId, schoolId)},
        {"pageNumber", "2"},
        {"closed", false}};
    QFile record(batchDir + "/UPLOADRECORD/session.json");
    if (!record.open(QIODevice::WriteOnly) || record.write(QJsonDocument(session).toJson()) < 0) {
        return QString();
    }
    return batchDir;
}

bool TestBacklogRoad::startAndLogIn()
{
    return client->start() && client->logIn();
}

bool TestBacklogRoad::waitFor(const std::function<bool()> &delivered, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!delivered() && !deadline.hasExpired() && client->isRunning()) {
        client->dismissBoxes();
        QTest::qWait(200);
    }
    return delivered();
}

int TestBacklogRoad::deliveredOnce(const QString &archive)
{
    int reports = 0;
    for (const UploadRecord &upload : cloud->uploads()) {
        if (upload.uploadFilePath.endsWith('_' + archive) && upload.examId == examId &&
            upload.courseId == courseId && upload.schoolId == schoolId &&
            cloud->hasObject(upload.uploadFilePath)) {
            ++reports;
        }
    }
    return reports;
}

void TestBacklogRoad::refusedBatchHoldsUpNoOther()
{
    // Batch 1 belongs to an exam the service has withdrawn; batch 2 waits behind it.
    const QString refused = writeBatch(1, 2, QStringLiteral("1000000000000000000"));
    QVERIFY(!refused.isEmpty());
    QVERIFY(JlCompress::compressFiles(refused + "/PACKPAIR/" + pageName(1) + ".ZIP",
                                      {refused + '/' + pageName(2), refused + '/' + pageName(1)}));
    const QString waiting = writeBatch(2, 4, examId);
    QVERIFY(!waiting.isEmpty());
    const QStringList archives{pageName(1) + ".ZIP", pageName(3) + ".ZIP"};

    QVERIFY2(startAndLogIn(), qPrintable("not logged in; boxes: " + client->boxes.join(", ")));
    QVERIFY2(waitFor([&] { return files(waiting + "/UPPACKPAIR") == archives; }, 60000),
             qPrintable(files(waiting + "/UPPACKPAIR").join(", ")));
    for (const QString &archive : archives) {
        QTRY_COMPARE(deliveredOnce(archive), 1);
    }
    QCOMPARE(cloud->uploads().size(), archives.size());
    // The refused batch was taken again, with pauses: a handful of reports, not one a tick.
    QVERIFY(waitFor([&] { return cloud->journal("/api/acUpload/receive").size() >= 5; }, 30000));
    QVERIFY(client->isRunning());
    QCOMPARE(files(refused + "/TRANSFERPACKPAIR"), QStringList{archives.first()});
    // The user heard of the refusal once.
    QCOMPARE(client->boxes.count(QStringLiteral("错误")), 1);
}

void TestBacklogRoad::strayPageHoldsUpNothing()
{
    const QString batchDir = writeBatch(1, 2, examId);
    QVERIFY(!batchDir.isEmpty());
    QFile stray(QStringLiteral("%1/QVLRN%2%3.jpg")
                    .arg(batchDir, QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                         QStringLiteral("2147483647")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();

    QVERIFY2(startAndLogIn(), qPrintable("not logged in; boxes: " + client->boxes.join(", ")));
    const QStringList archives{pageName(1) + ".ZIP"};
    QVERIFY2(waitFor([&] { return files(batchDir + "/UPPACKPAIR") == archives; }, 30000),
             "the sheet beside the stray file was not delivered");
    QTRY_COMPARE(deliveredOnce(archives.first()), 1);
    QCOMPARE(cloud->uploads().size(), 1);
    QVERIFY(client->isRunning());
    QVERIFY(stray.exists());
    QVERIFY(!client->boxes.contains(QStringLiteral("错误")));
}

QTEST_MAIN(TestBacklogRoad)
#include "tst_backlogroad.moc"
