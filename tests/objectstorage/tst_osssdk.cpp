// The process-wide set-up: nothing reaches the network while the SDK is shut down, and a
// shutdown from one thread leaves another thread's running transfer alone.
#include "cloudsim.h"
#include "ossclient.h"

#include <QTest>
#include <QtConcurrent>

#include <atomic>
#include <memory>
#include <sstream>

using namespace AlibabaCloud::OSS;

namespace {

// Every request in this file addresses this bucket. The fault path in
// shutdownLetsARunningTransferFinish spells the same name in its own literal, so the two must
// change together.
const std::string bucket = "kpqvlx";

// Wraps content in a binary stream that can be read and written, which is the body
// PutObjectRequest takes. Each call builds a new stream, so no request inherits another's read
// position.
std::shared_ptr<std::iostream> memoryStream(const std::string &content)
{
    return std::make_shared<std::stringstream>(content,
                                               std::ios::in | std::ios::out | std::ios::binary);
}

}  // namespace

class TestOssSdk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs this after every test function, so each test starts with the SDK shut down and
    // with no faults or journal entries left over. operationsFailWhileShutDown relies on this when
    // it expects IsSdkInitialized to be false.
    void cleanup();
    void operationsFailWhileShutDown();
    void shutdownLetsARunningTransferFinish();

private:
    OssClient client() const;

    // Created in initTestCase and kept for the whole run.
    std::unique_ptr<CloudSim> sim;
    // Issued once by the simulator. Its key id, secret and token feed every client() call.
    StsCredentials credentials;
};

void TestOssSdk::initTestCase()
{
    sim = std::make_unique<CloudSim>();
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    credentials = sim->issueCredentials();
}

void TestOssSdk::cleanup()
{
    ShutdownSdk();
    sim->clearFaults();
    sim->clearJournal();
}

OssClient TestOssSdk::client() const
{
    return OssClient(("http://" + sim->ossEndpoint()).toStdString(),
                     credentials.accessKeyId.toStdString(),
                     credentials.accessKeySecret.toStdString(),
                     credentials.securityToken.toStdString(), ClientConfiguration());
}

void TestOssSdk::operationsFailWhileShutDown()
{
    const std::string stored = "ktr/sdk/stored.ZIP";
    // Stored straight into the simulator, not through the SDK, so the false answer from
    // DoesObjectExist below must come from the shut-down SDK and not from a missing object.
    QVERIFY(sim->putObject(QString::fromStdString(stored), "stored"));
    QVERIFY(!IsSdkInitialized());

    // Two rounds: a second set-up after a teardown must work as the first did.
    for (int round = 0; round < 2; ++round) {
        const std::string key = "ktr/sdk/round" + std::to_string(round) + ".ZIP";
        const OssClient oss = client();  // made while shut down: only operations need the SDK

        const PutObjectOutcome refused =
            oss.PutObject(PutObjectRequest(bucket, key, memoryStream("abc")));
        QVERIFY(!refused.isSuccess());
        QCOMPARE(refused.error().Code(), std::string(OssError::SdkNotInitialized));
        QVERIFY(!oss.DoesObjectExist(bucket, stored));
        // The journal lists the requests the simulator received. Empty means that neither refused
        // call left the process.
        QVERIFY(sim->journal().isEmpty());

        InitializeSdk();
        InitializeSdk();  // a second call changes nothing
        QVERIFY(IsSdkInitialized());
        const PutObjectOutcome uploaded =
            oss.PutObject(PutObjectRequest(bucket, key, memoryStream("abc")));
        QVERIFY2(uploaded.isSuccess(), uploaded.error().Message().c_str());
        QVERIFY(oss.DoesObjectExist(bucket, key));

        ShutdownSdk();
        QVERIFY(!IsSdkInitialized());
        ShutdownSdk();  // so does a second shutdown
        QVERIFY(!oss.DoesObjectExist(bucket, key));
        // Cleared so that the next round's empty-journal check sees only its own traffic.
        sim->clearJournal();
    }
}

void TestOssSdk::shutdownLetsARunningTransferFinish()
{
    InitializeSdk();
    const std::string key = "ktr/sdk/running.ZIP";
    const std::string content(256 * 1024, 'q');
    // The service holds its answer back, so the transfer is still running at the shutdown.
    sim->setFault(QStringLiteral("/kpqvlx/") + QString::fromStdString(key),
                  CloudFault::delay(1000));

    // Set from the worker thread by the progress callback once bytes flow. This lets the main
    // thread shut down only after the upload has really begun.
    std::atomic<bool> sending{false};
    // The lambda captures key, content and sending by reference. transfer.result() below waits for
    // the worker before the function ends.
    QFuture<PutObjectOutcome> transfer = QtConcurrent::run([&] {
        PutObjectRequest request(bucket, key, memoryStream(content));
        request.setTransferProgress(TransferProgress{
            [&sending](size_t, int64_t, int64_t, void *) { sending = true; }, nullptr});
        return client().PutObject(request);
    });
    // Polls for up to 5000 ms for the first progress callback, so the body is known to be in
    // flight before the shutdown.
    QTRY_VERIFY_WITH_TIMEOUT(sending, 5000);
    QVERIFY(transfer.isRunning());

    // The worker's upload is still held by the 1000 ms delay here. The new request below must be
    // refused even though an older one is still running.
    ShutdownSdk();
    const PutObjectOutcome refused =
        client().PutObject(PutObjectRequest(bucket, "ktr/sdk/late.ZIP", memoryStream("abc")));
    QCOMPARE(refused.error().Code(), std::string(OssError::SdkNotInitialized));

    // Blocks until the delayed upload returns. Its success shows that the shutdown did not cancel
    // it.
    const PutObjectOutcome finished = transfer.result();
    QVERIFY2(finished.isSuccess(), finished.error().Message().c_str());
    QCOMPARE(sim->objectContent(QString::fromStdString(key)).toStdString(), content);

    // Needed because DoesObjectExist is refused while shut down. cleanup shuts the SDK down again.
    InitializeSdk();
    QVERIFY(client().DoesObjectExist(bucket, key));
}

QTEST_GUILESS_MAIN(TestOssSdk)
#include "tst_osssdk.moc"
