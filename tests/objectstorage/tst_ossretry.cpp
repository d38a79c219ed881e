// Retries as the configuration's strategy asks for them: which failures are tried again, how
// often and after which waits, the stream rewound for each attempt and a read begun afresh, the
// request date corrected by the service's clock, and a stalled exchange cut off. Durations are
// shortened through the configuration.
#include "cloudsim.h"
#include "defaultretrystrategy.h"
#include "ossclient.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace AlibabaCloud::OSS;

// Lets `CloudFault` and `OssError` serve as data columns for `addColumn` and `QFETCH`.
Q_DECLARE_METATYPE(CloudFault)
Q_DECLARE_METATYPE(AlibabaCloud::OSS::OssError)

namespace {

const std::string bucket = "kpqvlx";
// The base wait given to `RecordingStrategy`; the waits it asks for double on each retry, so
// `scale` 40 gives 40, 80 and 160 ms.
constexpr long scale = 40;  // ms: waits of 40, 80 and 160 ms

// The default strategy, with the waits it asked for kept.
class RecordingStrategy : public DefaultRetryStrategy
{
public:
    // Allows at most 3 retries, so at most 4 attempts, and uses `scale` as the base wait in place
    // of the default 300 ms.
    RecordingStrategy() : DefaultRetryStrategy(3, scale) {}

    // Passes each decision through unchanged and only notes the wait, so the tests can compare the
    // waits that were asked for with the gaps the service's journal saw.
    long calcDelayTimeMs(const OssError &error, long attemptedRetries) const override
    {
        const long delay = DefaultRetryStrategy::calcDelayTimeMs(error, attemptedRetries);
        delays.push_back(delay);
        return delay;
    }

    // `mutable`, because `calcDelayTimeMs` is const; the test reads the list only after the
    // operation has returned.
    mutable std::vector<long> delays;
};

// The payload for puts; varied bytes mean that a retry resending from the wrong offset gives
// different stored content.
QByteArray patterned(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 29 + (i >> 7));
    }
    return bytes;
}

// The stream is opened binary, so every byte of the content comes through, and read/write, as the
// request types take an `iostream`.
std::shared_ptr<std::iostream> memoryStream(const QByteArray &content)
{
    return std::make_shared<std::stringstream>(content.toStdString(),
                                               std::ios::in | std::ios::out | std::ios::binary);
}

// A loopback server that answers one connection after another from a script: an answer whose
// body ends before its announced length, or a plain 200. Requests are read whole first.
class ScriptedServer
{
public:
    enum class Answer { CutShort, Ok };

    // Binds to port 0 on loopback so the system picks a free port, which `getsockname` then reads
    // back; on any failure `port_` stays 0 and no thread starts, which the test checks through
    // `port() > 0`.
    explicit ScriptedServer(std::vector<Answer> script) : script_(std::move(script))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        // The serving thread starts only once the port is known.
        thread_ = std::thread([this] { serve(); });
    }

    ~ScriptedServer()
    {
        // `serve` checks `stopping_` between its 50 ms polls, so the join below waits at most
        // about that long when no client connects.
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        // The listener is closed only after the join, so the serving thread never polls or accepts
        // on a closed descriptor.
        if (listener_ >= 0) {
            close(listener_);
        }
    }

    int port() const { return port_; }
    int served() const { return served_; }

private:
    void serve()
    {
        // Takes one connection per script entry, in order; once the script is used up the thread
        // returns and no further connection is accepted.
        for (const Answer answer : script_) {
            pollfd waiting{listener_, POLLIN, 0};
            // Polls in 50 ms steps rather than blocking in `accept`, so the destructor can stop a
            // thread that is still waiting for a client.
            while (!stopping_ && poll(&waiting, 1, 50) == 0) {
            }
            if (stopping_) {
                return;
            }
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            // The request is read whole first, so the client is not cut off partway through
            // sending its body.
            readRequest(connection);
            // `CutShort` announces 100 bytes of body but sends 15 and then closes, so the body
            // ends before its announced length; `Ok` answers with an empty body and an `ETag`.
            const std::string reply =
                answer == Answer::Ok
                    ? "HTTP/1.1 200 OK\r\nETag: \"1\"\r\nContent-Length: 0\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part of it";
            ++served_;  // before the answer, which the client may act on at once
            // `MSG_NOSIGNAL` keeps a client that has already hung up from raising SIGPIPE in the
            // test process.
            send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(connection);
        }
    }

    static void readRequest(int connection)
    {
        std::string request;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        while (true) {
            if (headerEnd == std::string::npos) {
                headerEnd = request.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    // Only this exact spelling of the header is found; without it the body length
                    // counts as 0 and reading stops at the end of the headers.
                    const auto at = request.find("Content-Length: ");
                    // 16 is the length of "Content-Length: ", so `stoul` starts at the number and
                    // stops at the CR that ends the line.
                    length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
                }
            }
            // `headerEnd + 4` steps past the blank line, so the request is complete once `length`
            // more bytes have arrived.
            if (headerEnd != std::string::npos && request.size() >= headerEnd + 4 + length) {
                return;
            }
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            // A closed or failed connection also ends the reading, and the answer is then sent
            // regardless.
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(got));
        }
    }

    std::vector<Answer> script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// A loopback port that nobody listens on.
int closedPort()
{
    // Binds to port 0 to learn a free port, then closes it without listening, so connecting to
    // that port is refused.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(probe, reinterpret_cast<sockaddr *>(&address), size);
    getsockname(probe, reinterpret_cast<sockaddr *>(&address), &size);
    close(probe);
    return ntohs(address.sin_port);
}

// Builds a service refusal with the given code and HTTP status, as the strategy would get it from
// a response.
OssError httpError(long status, const char *code = "Error")
{
    return OssError(code, "refused", status);
}

// Builds a transport failure of the given kind, which carries no HTTP status.
OssError networkError(OssError::NetworkFailure failure)
{
    return OssError::networkError(failure, "broken");
}

}  // namespace

class TestOssRetry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void defaultStrategy_data();
    void defaultStrategy();
    void faultThatClearsIsOvercome_data();
    void faultThatClearsIsOvercome();
    void faultThatStaysFailsAfterFourAttempts_data();
    void faultThatStaysFailsAfterFourAttempts();
    void otherRefusalsAreFinal_data();
    void otherRefusalsAreFinal();
    void answerCutShortIsRetried_data();
    void answerCutShortIsRetried();
    void skewedClockIsCorrectedByTheServiceDate_data();
    void skewedClockIsCorrectedByTheServiceDate();
    void stalledExistenceCheckIsCutOff();
    void disabledRequestsEndAtOnce_data();
    void disabledRequestsEndAtOnce();

private:
    // With an empty `endpoint` the client talks plain HTTP to the simulator; the tests that need a
    // refused port or the scripted server pass their own.
    OssClient client(const ClientConfiguration &configuration,
                     const std::string &endpoint = {}) const;
    // The path under which the simulator sets simulated failures and keeps journal entries for
    // `key`.
    QString objectPath(const QString &key) const { return '/' + sim->ossBucket() + '/' + key; }
    // Runs the operation ("put", "exists" or "get") on `key`; true when it succeeded. A read
    // leaves what it read in `read`.
    bool run(const QString &operation, const OssClient &oss, const QString &key,
             OssError *error = nullptr, std::string *read = nullptr) const;
    // The waits between the attempts journaled for `path` are at least those asked for.
    void verifyWaits(const QString &path, const std::vector<long> &delays) const;

    // A single simulator is shared by all test functions; `init` resets its state before each row.
    std::unique_ptr<CloudSim> sim;
    // Issued once in `initTestCase` and issued again by the skewed clock test, which needs them
    // valid by the service's clock.
    StsCredentials credentials;
    // 300 * 1024 + 5 = 307205 bytes of patterned data.
    QByteArray content = patterned(300 * 1024 + 5);
};

void TestOssRetry::initTestCase()
{
    // The SDK is set up before any client exists and shut down in `cleanupTestCase` only after the
    // simulator is gone.
    InitializeSdk();
    sim = std::make_unique<CloudSim>();
    // `start(0)` lets the simulator pick its port; `ossEndpoint` then reports it.
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    credentials = sim->issueCredentials();
}

void TestOssRetry::cleanupTestCase()
{
    sim.reset();
    ShutdownSdk();
}

// Runs before every data row, so a simulated failure, journal entry or clock offset from one row
// never reaches the next.
void TestOssRetry::init()
{
    sim->clearFaults();
    sim->clearJournal();
    sim->setClockOffset(std::chrono::seconds(0));
}

OssClient TestOssRetry::client(const ClientConfiguration &configuration,
                               const std::string &endpoint) const
{
    return OssClient(endpoint.empty() ? "http://" + sim->ossEndpoint().toStdString() : endpoint,
                     credentials.accessKeyId.toStdString(),
                     credentials.accessKeySecret.toStdString(),
                     credentials.securityToken.toStdString(), configuration);
}

bool TestOssRetry::run(const QString &operation, const OssClient &oss, const QString &key,
                       OssError *error, std::string *read) const
{
    // `DoesObjectExist` returns only a bool, so `error` is never filled for "exists"; the tests
    // skip their error checks for it.
    if (operation == QLatin1String("exists")) {
        return oss.DoesObjectExist(bucket, key.toStdString());
    }
    if (operation == QLatin1String("get")) {
        const GetObjectOutcome outcome = oss.GetObject(GetObjectRequest(bucket, key.toStdString()));
        if (error) {
            *error = outcome.error();
        }
        if (read && outcome.isSuccess()) {
            *read = std::string(std::istreambuf_iterator<char>(*outcome.result().Content()), {});
        }
        return outcome.isSuccess();
    }
    // Any operation other than "exists" or "get" is a put of `content` from a fresh stream.
    const PutObjectOutcome outcome =
        oss.PutObject(PutObjectRequest(bucket, key.toStdString(), memoryStream(content)));
    if (error) {
        *error = outcome.error();
    }
    return outcome.isSuccess();
}

void TestOssRetry::verifyWaits(const QString &path, const std::vector<long> &delays) const
{
    // A stalled request is journaled once the service has given up on it, out of order.
    QTRY_COMPARE(static_cast<size_t>(sim->journal(path).size()), delays.size() + 1);
    QList<JournalEntry> entries = sim->journal(path);
    // Sorted by time received because a stalled request is journaled only when the service gives
    // up on it.
    std::sort(entries.begin(), entries.end(),
              [](const JournalEntry &a, const JournalEntry &b) { return a.received < b.received; });
    for (int i = 1; i < entries.size(); ++i) {
        // The journal keeps whole milliseconds.
        QVERIFY(entries.at(i - 1).received.msecsTo(entries.at(i).received) >= delays.at(i - 1) - 1);
    }
}

// The rows show what the default strategy retries: 5xx and `RequestTimeTooSkewed` refusals and the
// connect, timeout, partial, send and receive failures, but no other 4xx, no other network
// failure, no CRC mismatch and no stream read error.
void TestOssRetry::defaultStrategy_data()
{
    QTest::addColumn<OssError>("error");
    QTest::addColumn<long>("attemptedRetries");
    QTest::addColumn<bool>("retry");
    using Failure = OssError::NetworkFailure;

    QTest::newRow("503") << httpError(503) << 0L << true;
    QTest::newRow("500, third retry") << httpError(500, "InternalError") << 2L << true;
    // With `attemptedRetries` at 3 the limit is reached, so even a 503 is final.
    QTest::newRow("503 after three retries") << httpError(503) << 3L << false;
    QTest::newRow("skewed clock") << httpError(403, "RequestTimeTooSkewed") << 0L << true;
    QTest::newRow("access denied") << httpError(403, "AccessDenied") << 0L << false;
    QTest::newRow("404") << httpError(404, "NoSuchKey") << 0L << false;
    QTest::newRow("400") << httpError(400, "InvalidDigest") << 0L << false;
    QTest::newRow("connection refused") << networkError(Failure::Connect) << 0L << true;
    QTest::newRow("timeout") << networkError(Failure::Timeout) << 1L << true;
    QTest::newRow("partial transfer") << networkError(Failure::PartialTransfer) << 0L << true;
    QTest::newRow("send failure") << networkError(Failure::Send) << 0L << true;
    QTest::newRow("receive failure") << networkError(Failure::Receive) << 2L << true;
    QTest::newRow("TLS failure") << networkError(Failure::Other) << 0L << false;
    QTest::newRow("CRC mismatch") << OssError(OssError::CrcCheckError, "x", 200) << 0L << false;
    QTest::newRow("unreadable file") << OssError(OssError::StreamReadError, "x") << 0L << false;
}

void TestOssRetry::defaultStrategy()
{
    QFETCH(OssError, error);
    QFETCH(long, attemptedRetries);
    QFETCH(bool, retry);

    // A default configuration already carries a retry strategy and these timeouts.
    const ClientConfiguration defaults;
    QVERIFY(defaults.retryStrategy);
    QCOMPARE(defaults.connectTimeoutMs, 5000L);
    QCOMPARE(defaults.requestTimeoutMs, 10000L);
    QCOMPARE(defaults.retryStrategy->shouldRetry(error, attemptedRetries), retry);
    // The wait doubles from 300 ms (attempts 0, 1, 2 and 3 give 300, 600, 1200 and 2400), and it
    // is computed the same way even for errors that are not retried.
    QCOMPARE(defaults.retryStrategy->calcDelayTimeMs(error, attemptedRetries),
             300L << attemptedRetries);
}

void TestOssRetry::faultThatClearsIsOvercome_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<CloudFault>("fault");

    // Three operations, one or two occurrences, and three kinds of failure give 18 rows.
    for (const QString operation : {"put", "exists", "get"}) {
        for (int times : {1, 2}) {
            CloudFault unavailable = CloudFault::httpStatus(503, "busy");
            unavailable.times = times;
            CloudFault dropped = CloudFault::dropConnection();
            dropped.times = times;
            // The stall is meant to outlast the 250 ms request timeout set in the test, so each
            // stalled attempt ends as a timeout.
            CloudFault stalled = CloudFault::delay(600);
            stalled.times = times;
            const QString suffix = QStringLiteral(" %1x, %2").arg(times).arg(operation);
            QTest::newRow(qPrintable("503" + suffix)) << operation << unavailable;
            QTest::newRow(qPrintable("dropped" + suffix)) << operation << dropped;
            QTest::newRow(qPrintable("stalled" + suffix)) << operation << stalled;
        }
    }
}

void TestOssRetry::faultThatClearsIsOvercome()
{
    QFETCH(QString, operation);
    QFETCH(CloudFault, fault);
    const QString key = QStringLiteral("ktr/retry/clears.ZIP");
    // A put creates the object itself; an existence check and a read need it stored first.
    if (operation != QLatin1String("put")) {
        QVERIFY(sim->putObject(key, content));
    }
    sim->setFault(objectPath(key), fault);
    auto strategy = std::make_shared<RecordingStrategy>();
    ClientConfiguration configuration;
    configuration.retryStrategy = strategy;
    // Short enough for the stalled rows to time out, long enough for the 300 KiB upload to
    // complete.
    configuration.requestTimeoutMs = 250;

    std::string read;
    QVERIFY(run(operation, client(configuration), key, nullptr, &read));
    // Every attempt sent the whole content again, from the start of the stream.
    QCOMPARE(sim->objectContent(key), content);
    if (operation == QLatin1String("get")) {
        QVERIFY(QByteArray::fromStdString(read) == content);
    }
    // One occurrence keeps {40}, and two keep {40, 80}, because `resize` cuts the list to the
    // number of retries needed.
    std::vector<long> expected{scale, 2 * scale};
    expected.resize(static_cast<size_t>(fault.times));
    QCOMPARE(strategy->delays, expected);
    verifyWaits(objectPath(key), strategy->delays);
}

void TestOssRetry::faultThatStaysFailsAfterFourAttempts_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<bool>("refused");  // no server at all: nothing journaled

    for (const QString operation : {"put", "exists", "get"}) {
        QTest::newRow(qPrintable("503, " + operation))
            << operation << CloudFault::httpStatus(503, "busy") << false;
        QTest::newRow(qPrintable("dropped, " + operation))
            << operation << CloudFault::dropConnection() << false;
        // 500 outlasts the 150 ms request timeout on every attempt.
        QTest::newRow(qPrintable("stalled, " + operation))
            << operation << CloudFault::delay(500) << false;
        // The failure here comes from the endpoint, a closed port, so this `CloudFault` is never
        // set.
        QTest::newRow(qPrintable("connection refused, " + operation))
            << operation << CloudFault() << true;
    }
}

void TestOssRetry::faultThatStaysFailsAfterFourAttempts()
{
    QFETCH(QString, operation);
    QFETCH(CloudFault, fault);
    QFETCH(bool, refused);
    const QString key = QStringLiteral("ktr/retry/stays.ZIP");
    // Stores "before" so that, afterwards, unchanged content shows that no failed put stored
    // anything.
    QVERIFY(sim->putObject(key, "before"));
    if (!refused) {
        sim->setFault(objectPath(key), fault);
    }
    auto strategy = std::make_shared<RecordingStrategy>();
    ClientConfiguration configuration;
    configuration.retryStrategy = strategy;
    configuration.requestTimeoutMs = 150;
    const std::string endpoint =
        refused ? "http://127.0.0.1:" + std::to_string(closedPort()) : std::string();

    QElapsedTimer clock;
    clock.start();
    OssError error;
    QVERIFY(!run(operation, client(configuration, endpoint), key, &error));
    // Three retries are asked for, so four attempts in all, with waits of 40, 80 and 160 ms.
    QCOMPARE(strategy->delays, (std::vector<long>{scale, 2 * scale, 4 * scale}));
    // The waits add up to 40 + 80 + 160 = 280 ms, which is `7 * scale`.
    QVERIFY(clock.elapsed() >= 7 * scale);
    if (refused) {
        QVERIFY(sim->journal().isEmpty());
        // An existence check leaves `error` unfilled, so only the put and the read can show the
        // connect failure.
        if (operation != QLatin1String("exists")) {
            QCOMPARE(error.NetworkFailureKind(), OssError::NetworkFailure::Connect);
        }
    } else {
        verifyWaits(objectPath(key), strategy->delays);
    }
    // A stalled service may still store what it got, as a real one may.
    if (fault.kind != CloudFault::Kind::Delay) {
        QCOMPARE(sim->objectContent(key), QByteArray("before"));
    }
}

void TestOssRetry::otherRefusalsAreFinal_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("code");
    for (const QString operation : {"put", "exists", "get"}) {
        QTest::newRow(qPrintable("400, " + operation))
            << operation << 400 << QByteArray("InvalidArgument");
        QTest::newRow(qPrintable("403, " + operation))
            << operation << 403 << QByteArray("AccessDenied");
        QTest::newRow(qPrintable("404, " + operation))
            << operation << 404 << QByteArray("NoSuchKey");
    }
}

void TestOssRetry::otherRefusalsAreFinal()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, code);
    const QString key = QStringLiteral("ktr/retry/final.ZIP");
    // The body is an XML error document so that the client can take the `Code` from it;
    // `contentType` marks it as XML.
    CloudFault refusal =
        CloudFault::httpStatus(status, "<?xml version=\"1.0\"?><Error><Code>" + code +
                                           "</Code><Message>no</Message></Error>");
    refusal.contentType = "application/xml";
    sim->setFault(objectPath(key), refusal);
    auto strategy = std::make_shared<RecordingStrategy>();
    ClientConfiguration configuration;
    configuration.retryStrategy = strategy;

    OssError error;
    QVERIFY(!run(operation, client(configuration), key, &error));
    if (operation != QLatin1String("exists")) {
        QCOMPARE(QByteArray::fromStdString(error.Code()), code);
        QCOMPARE(error.HttpStatus(), long(status));
    }
    // A final refusal asks the strategy for no wait at all.
    QVERIFY(strategy->delays.empty());
    // Exactly one request reached the service, so nothing was retried.
    QCOMPARE(sim->journal(objectPath(key)).size(), 1);
}

void TestOssRetry::answerCutShortIsRetried_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("cutShort");
    QTest::addColumn<bool>("success");
    // With 4 cut-short answers, all four attempts (one plus three retries) fail, and the closing
    // `Ok` entry is never used.
    QTest::newRow("once") << "put" << 1 << true;
    QTest::newRow("twice") << "put" << 2 << true;
    QTest::newRow("every time") << "put" << 4 << false;
    // The part the first answer brought is not kept with the next one's.
    QTest::newRow("read, once") << "get" << 1 << true;
    QTest::newRow("read, every time") << "get" << 4 << false;
}

void TestOssRetry::answerCutShortIsRetried()
{
    QFETCH(QString, operation);
    QFETCH(int, cutShort);
    QFETCH(bool, success);
    // `cutShort` broken answers come first, then one good one.
    std::vector<ScriptedServer::Answer> script(cutShort, ScriptedServer::Answer::CutShort);
    script.push_back(ScriptedServer::Answer::Ok);
    ScriptedServer server(script);
    // A port of 0 means the server could not bind or listen.
    QVERIFY(server.port() > 0);
    auto strategy = std::make_shared<RecordingStrategy>();
    ClientConfiguration configuration;
    configuration.retryStrategy = strategy;

    OssError error;
    std::string read = "not read";
    QCOMPARE(
        run(operation, client(configuration, "http://127.0.0.1:" + std::to_string(server.port())),
            QStringLiteral("ktr/retry/short.ZIP"), &error, &read),
        success);
    // A success takes `cutShort + 1` connections; a failure stops at the 4-attempt limit.
    QCOMPARE(server.served(), success ? cutShort + 1 : 4);
    if (!success) {
        QCOMPARE(error.NetworkFailureKind(), OssError::NetworkFailure::PartialTransfer);
    } else if (operation == QLatin1String("get")) {
        QCOMPARE(read, std::string());  // the last answer's body, which is empty
    }
}

void TestOssRetry::skewedClockIsCorrectedByTheServiceDate_data()
{
    QTest::addColumn<int>("offsetMinutes");
    QTest::addColumn<bool>("adjust");
    QTest::newRow("service 20 minutes ahead") << 20 << true;
    QTest::newRow("service 20 minutes behind") << -20 << true;
    // A difference of a whole day is still corrected.
    QTest::newRow("service a day ahead") << 24 * 60 << true;
    // `RequestTimeTooSkewed` is retried by the strategy even when adjustment is off, so every
    // attempt is refused.
    QTest::newRow("adjustment off") << 20 << false;
}

void TestOssRetry::skewedClockIsCorrectedByTheServiceDate()
{
    QFETCH(int, offsetMinutes);
    QFETCH(bool, adjust);
    sim->setClockOffset(std::chrono::minutes(offsetMinutes));
    credentials = sim->issueCredentials();  // valid by the service's clock
    const QString key = QStringLiteral("ktr/retry/skewed.ZIP");
    auto strategy = std::make_shared<RecordingStrategy>();
    ClientConfiguration configuration;
    configuration.retryStrategy = strategy;
    configuration.enableDateSkewAdjustment = adjust;
    const OssClient oss = client(configuration);

    // The put succeeds only when the client may adjust its date.
    QCOMPARE(run(QStringLiteral("put"), oss, key), adjust);
    QList<JournalEntry> entries = sim->journal(objectPath(key));
    // With adjustment on, one refusal is followed by a corrected attempt; with it off, 1 attempt
    // plus 3 retries are all refused with 403.
    QCOMPARE(entries.size(), adjust ? 2 : 4);
    QCOMPARE(entries.first().status, 403);
    if (!adjust) {
        return;
    }
    QCOMPARE(sim->objectContent(key), content);
    // The retry was dated by the service's clock.
    QDateTime dated = QLocale::c().toDateTime(QString::fromLatin1(entries.at(1).header("date")),
                                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    QVERIFY(dated.isValid());
    // The header is in GMT, so the parsed time is marked as UTC before it is compared.
    dated.setTimeSpec(Qt::UTC);
    // The service's present time, its clock offset applied to real UTC.
    const QDateTime serviceNow = QDateTime::currentDateTimeUtc().addSecs(offsetMinutes * 60);
    // Allows 5 seconds for the time between the request and this check.
    QVERIFY2(qAbs(dated.secsTo(serviceNow)) <= 5, entries.at(1).header("date").constData());

    // The client keeps the correction: its next request is dated right at once.
    sim->clearJournal();
    // Uses the same client, so the corrected date applies from the first attempt and there is no
    // 403 first.
    QVERIFY(oss.DoesObjectExist(bucket, key.toStdString()));
    entries = sim->journal(objectPath(key));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().status, 200);
}

void TestOssRetry::stalledExistenceCheckIsCutOff()
{
    const QString key = QStringLiteral("ktr/retry/stalled.ZIP");
    QVERIFY(sim->putObject(key, "there"));
    // The stall far outlasts the 200 ms timeout, and with `retryStrategy` null there is a single
    // attempt.
    sim->setFault(objectPath(key), CloudFault::delay(3000));
    ClientConfiguration configuration;
    configuration.retryStrategy = nullptr;
    configuration.requestTimeoutMs = 200;

    QElapsedTimer clock;
    clock.start();
    // Cut off, not answered late: the object is there.
    QVERIFY(!client(configuration).DoesObjectExist(bucket, key.toStdString()));
    // At least the timeout has passed, so the check waited and was cut off rather than failing at
    // once.
    QVERIFY(clock.elapsed() >= 200);
}

void TestOssRetry::disabledRequestsEndAtOnce_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("operation");
    // The transfer has sent its body and waits for an answer that does not come.
    QTest::newRow("waiting for the answer") << "answer"
                                            << "put";
    // The first attempt failed and the client waits before the next one.
    QTest::newRow("waiting to retry") << "retry"
                                      << "put";
    QTest::newRow("waiting to retry a read") << "retry"
                                             << "get";
}

void TestOssRetry::disabledRequestsEndAtOnce()
{
    QFETCH(QString, moment);
    QFETCH(QString, operation);
    const QString key = QStringLiteral("ktr/retry/disabled.ZIP");
    const bool waitsForAnswer = moment == QLatin1String("answer");
    // `hang` keeps the put waiting for an answer after its body is sent; a 503 makes the first
    // attempt fail so that the client waits before retrying.
    sim->setFault(objectPath(key),
                  waitsForAnswer ? CloudFault::hang() : CloudFault::httpStatus(503));
    // Waits far longer than the test may take.
    ClientConfiguration configuration;
    configuration.requestTimeoutMs = 60000;
    // 3 retries with a 60 s base wait, so the test passes only if disabling interrupts the wait.
    configuration.retryStrategy = std::make_shared<DefaultRetryStrategy>(3, 60000);
    OssClient oss = client(configuration);

    std::atomic<bool> bodySent{false};
    PutObjectRequest request(bucket, key.toStdString(), memoryStream(content));
    // Marks the body as sent once a progress report shows every byte transferred; the `||` keeps
    // it set.
    request.setTransferProgress({[&bodySent](size_t, int64_t transferred, int64_t total, void *) {
                                     bodySent = bodySent || transferred == total;
                                 },
                                 nullptr});
    std::atomic<bool> ended{false};
    OssError failure;
    // The transfer runs on its own thread, since the test thread must call `DisableRequest` while
    // it is still waiting.
    std::thread transfer([&] {
        if (operation == QLatin1String("get")) {
            // A read goes through `run`, which fills `failure` from the outcome.
            run(operation, oss, key, &failure);
        } else {
            failure = oss.PutObject(request).error();
        }
        ended = true;
    });
    if (waitsForAnswer) {
        QTRY_VERIFY(bodySent);
    } else {
        // One journaled request means the first attempt was refused and the client is now in its
        // 60 s wait.
        QTRY_COMPARE(sim->journal(objectPath(key)).size(), 1);
    }
    // Confirms the transfer is still waiting before it is disabled, so its ending can be
    // attributed to `DisableRequest`.
    QVERIFY(!ended);

    QElapsedTimer clock;
    clock.start();
    oss.DisableRequest();
    transfer.join();
    // 2 s is far below both 60 s waits, so the request ended because it was disabled.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(failure.Code(), std::string(OssError::RequestCancelled));

    // Nothing starts until the requests are enabled again.
    sim->clearFaults();
    OssError error;
    // While requests are disabled, a new put fails with `RequestCancelled` even with no simulated
    // failure set.
    QVERIFY(!run(QStringLiteral("put"), oss, key, &error));
    QCOMPARE(error.Code(), std::string(OssError::RequestCancelled));
    // An existence check reports false, even though the earlier put may have stored the object.
    QVERIFY(!oss.DoesObjectExist(bucket, key.toStdString()));
    oss.EnableRequest();
    // After `EnableRequest` the same client puts and finds the object normally.
    QVERIFY(run(QStringLiteral("put"), oss, key));
    QVERIFY(oss.DoesObjectExist(bucket, key.toStdString()));
}

QTEST_GUILESS_MAIN(TestOssRetry)
#include "tst_ossretry.moc"
