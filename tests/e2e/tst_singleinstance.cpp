#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

const QString versionKey = QStringLiteral("QVScan1.2.1.6");
const QString runningKey = QStringLiteral("QVScan");

// Attaching and detaching once removes a segment that no process holds any more.
void releaseIfAbandoned(const QString &key)
{
    QSharedMemory segment(key);
    if (segment.attach()) {
        segment.detach();
    }
}

// How many processes hold the segment; -1 when there is none. A killed process lets go of
// its segments a moment after it has been reaped.
int holders(const QString &key)
{
    const QByteArray file = QFile::encodeName(QSharedMemory(key).nativeKey());
    const key_t unixKey = ::ftok(file.constData(), 'Q');
    const int id = unixKey == -1 ? -1 : ::shmget(unixKey, 0, 0);
    shmid_ds status{};
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1) {
        return -1;
    }
    return int(status.shm_nattch);
}

bool waitForNoHolders(const QString &key, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (holders(key) > 0) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(50);
    }
    return true;
}

bool canAttach(const QString &key)
{
    QSharedMemory segment(key);
    const bool attached = segment.attach(QSharedMemory::ReadOnly);
    if (attached) {
        segment.detach();
    }
    return attached;
}

}  // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondClientOfSameVersionExitsAtOnce();
    void staleSegmentOfKilledClientDoesNotBlock();
    void anotherVersionStillRunningDoesNotBlock();

private:
    // A client started in a working directory of its own; `platform` overrides the Qt platform.
    QProcess *startClient(const QString &platform = QString());
    bool waitUntilAttachable(const QString &key, int timeoutMs);
    void expectStillRunning(QProcess *client);

    QString program;
    std::unique_ptr<QTemporaryDir> workDir;
    QList<QProcess *> clients;
};

void TestSingleInstance::initTestCase()
{
    const QString appDir = qEnvironmentVariable("SCAN_APP_DIR");
    QVERIFY2(!appDir.isEmpty(), "SCAN_APP_DIR is not set");
    program = QDir(appDir).filePath(QStringLiteral("Scan"));
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
}

void TestSingleInstance::init()
{
    workDir = std::make_unique<QTemporaryDir>();
    QVERIFY(workDir->isValid());
    // Segments are machine-wide: a client started by anyone else would answer for ours.
    QVERIFY2(waitForNoHolders(versionKey, 10000) && waitForNoHolders(runningKey, 10000),
             "another client is running on this machine");
    releaseIfAbandoned(versionKey);
    releaseIfAbandoned(runningKey);
    QCOMPARE(holders(versionKey), -1);
    QCOMPARE(holders(runningKey), -1);
}

void TestSingleInstance::cleanup()
{
    for (QProcess *client : clients) {
        if (client->state() != QProcess::NotRunning) {
            client->kill();
            client->waitForFinished(5000);
        }
        delete client;
    }
    clients.clear();
    // Killed clients leave their segments behind.
    waitForNoHolders(versionKey, 10000);
    waitForNoHolders(runningKey, 10000);
    releaseIfAbandoned(versionKey);
    releaseIfAbandoned(runningKey);
}

QProcess *TestSingleInstance::startClient(const QString &platform)
{
    auto *client = new QProcess;
    clients << client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    client->setProcessEnvironment(environment);
    client->setWorkingDirectory(workDir->path());
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(program, QStringList());
    return client;
}

bool TestSingleInstance::waitUntilAttachable(const QString &key, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (canAttach(key)) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void TestSingleInstance::expectStillRunning(QProcess *client)
{
    QVERIFY(client->waitForStarted(5000));
    // Past its check, a client holds its version's segment for as long as it runs.
    QElapsedTimer timer;
    timer.start();
    while (holders(versionKey) < 1 && timer.elapsed() < 60000) {
        QVERIFY2(!client->waitForFinished(50),
                 qPrintable(QStringLiteral("the client ended with %1").arg(client->exitCode())));
    }
    QVERIFY(holders(versionKey) >= 1);
    QCOMPARE(client->state(), QProcess::Running);
}

void TestSingleInstance::secondClientOfSameVersionExitsAtOnce()
{
    QProcess *first = startClient();
    QVERIFY(waitUntilAttachable(versionKey, 30000));
    // The client makes the running segment just after its version's.
    QVERIFY(waitUntilAttachable(runningKey, 30000));

    // A platform that does not exist: a client that got as far as its application object,
    // let alone a window, would die instead of exiting with 0.
    QProcess *second = startClient(QStringLiteral("no-such-platform"));
    QVERIFY(second->waitForFinished(5000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(canAttach(versionKey));
}

void TestSingleInstance::staleSegmentOfKilledClientDoesNotBlock()
{
    QProcess *first = startClient();
    QVERIFY(waitUntilAttachable(versionKey, 30000));
    first->kill();
    QVERIFY(first->waitForFinished(5000));
    QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    QVERIFY(waitForNoHolders(versionKey, 10000));
    QCOMPARE(holders(versionKey), 0);  // left behind, held by nobody

    QProcess *third = startClient();
    expectStillRunning(third);
    QVERIFY(canAttach(versionKey));
}

void TestSingleInstance::anotherVersionStillRunningDoesNotBlock()
{
    // What a client of an older version holds: only the segment that every version shares.
    QSharedMemory olderClient(runningKey);
    QVERIFY(olderClient.create(1));

    QProcess *client = startClient();
    expectStillRunning(client);
    QVERIFY(canAttach(versionKey));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
