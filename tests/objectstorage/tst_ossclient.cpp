// Transfers against the local cloud's object storage over plain HTTP: what arrives, how it is
// signed, what the service refuses, the CRC-64 check, reads of a whole object or of a range, and
// what happens when the content or the network fails.
#include "cloudsim.h"
#include "crc64.h"
#include "defaultretrystrategy.h"
#include "ossclient.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <utility>
#include <vector>

using namespace AlibabaCloud::OSS;

// Lets a CloudFault travel through QTest's data columns, as the fault column of
// serviceFailuresAreOutcomes_data needs.
Q_DECLARE_METATYPE(CloudFault)

namespace {

// The bucket every request names; initTestCase checks it equals the simulator's bucket, from which
// the journal paths are built.
const std::string bucket = "kpqvlx";
// A key with spaces and Chinese folder names, used by the upload and read tests, so that signing
// and journal paths carry non-ASCII UTF-8.
const QString chineseKey =
    QStringLiteral("ktr/ac/zip/2024/05/06/考试 1/语文/第一中学/20240506101010123_QVLRN答题卡.ZIP");

// Deterministic test content: each byte is the low eight bits of (i * 131 + seed) XOR (i >> 9).
// For seed 1, byte 0 is 1, byte 1 is 132, and byte 512 is 67073 XOR 1 = 67072, whose low byte is
// 0.
QByteArray patterned(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + seed) ^ (i >> 9));
    }
    return bytes;
}

// Wraps the bytes in a binary string stream that can be read and written, positioned at its start,
// in the shared iostream form the requests take.
std::shared_ptr<std::iostream> memoryStream(const QByteArray &content)
{
    return std::make_shared<std::stringstream>(content.toStdString(),
                                               std::ios::in | std::ios::out | std::ios::binary);
}

// Seekable, but its reads fail for good past `breakAt`, by throwing as a faulty device might.
class BreakingBuffer : public std::streambuf
{
public:
    BreakingBuffer(std::string content, size_t breakAt)
        : content_(std::move(content)), breakAt_(breakAt)
    {}

protected:
    // Hands out one byte per call from a one-character get area, so every byte read passes through
    // here and through the break check. In BreakingStream, reading byte 70000 throws instead of
    // returning it.
    int_type underflow() override
    {
        if (position_ >= breakAt_) {
            throw std::runtime_error("device gone");
        }
        // A normal end only happens when the content runs out before breakAt_. BreakingStream's
        // break lies inside its 100000 bytes, so the throw comes first.
        if (position_ >= content_.size()) {
            return traits_type::eof();
        }
        current_ = content_[position_++];
        setg(&current_, &current_, &current_ + 1);
        return traits_type::to_int_type(current_);
    }
    // Turns a relative seek into an absolute one. From the end of 100000 bytes, offset 0 gives
    // 100000, which is how a reader learns the stream's length. Every seek ends up in seekpos.
    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode) override
    {
        const off_type base = direction == std::ios::beg   ? 0
                              : direction == std::ios::end ? off_type(content_.size())
                                                           : off_type(position_);
        return seekpos(base + offset, std::ios::in);
    }
    // Drops the get area so the next read calls underflow again at the new position.
    pos_type seekpos(pos_type position, std::ios::openmode) override
    {
        setg(nullptr, nullptr, nullptr);
        position_ = static_cast<size_t>(position);
        return position;
    }

private:
    std::string content_;
    size_t breakAt_;
    size_t position_ = 0;
    char current_ = 0;
};

// An iostream over 100000 bytes that throws from byte 70000 on. With badbit in its exception mask,
// the standard stream sets badbit and rethrows the buffer's exception to the reader instead of
// only setting the flag.
class BreakingStream : public std::iostream
{
public:
    BreakingStream() : std::iostream(&buffer_) { exceptions(std::ios::badbit); }

private:
    BreakingBuffer buffer_{std::string(100000, 'b'), 70000};
};

}  // namespace

// Runs every case against one simulator and one set of issued credentials. init clears faults and
// the journal before each case, so journal counts see only that case's requests.
class TestOssClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void putThenExistsWithChineseKey();
    void existenceCheckAsksForObjectMeta();
    void headObjectTellsLengthAndCrc();
    void crcOfWhatWasStored_data();
    void crcOfWhatWasStored();
    void getObjectReadsTheBytesAsked_data();
    void getObjectReadsTheBytesAsked();
    void crcOfWhatWasRead_data();
    void crcOfWhatWasRead();
    void bodyIsTheRestOfTheStream_data();
    void bodyIsTheRestOfTheStream();
    void progressComesFromTheUploadingThread();
    void refusedCredentialsStoreNothing_data();
    void refusedCredentialsStoreNothing();
    void unusableRequestsFailWithoutARequest_data();
    void unusableRequestsFailWithoutARequest();
    void streamThatBreaksWhileSentStoresNothing();
    void serviceFailuresAreOutcomes_data();
    void serviceFailuresAreOutcomes();
    void silentServiceTimesOut();

private:
    OssClient client(const StsCredentials &credentials,
                     const ClientConfiguration &configuration = ClientConfiguration()) const;

    // The local cloud, created in initTestCase and destroyed before the SDK shuts down.
    std::unique_ptr<CloudSim> sim;
    // Issued once by the simulator and valid for every case. refusedCredentialsStoreNothing
    // derives altered copies from them.
    StsCredentials credentials;
    // Scratch directory for files uploaded from disk, and for the path that is never created.
    QTemporaryDir files;
};

void TestOssClient::initTestCase()
{
    // The SDK is initialised before any client exists. cleanupTestCase shuts it down after the
    // simulator is gone.
    InitializeSdk();
    QVERIFY(files.isValid());
    sim = std::make_unique<CloudSim>();
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    // Requests name the constant bucket while journal paths use ossBucket(), so the two must
    // agree.
    QCOMPARE(sim->ossBucket(), QString::fromStdString(bucket));
    credentials = sim->issueCredentials();
}

void TestOssClient::cleanupTestCase()
{
    // Tears down in reverse: the simulator first, then the SDK.
    sim.reset();
    ShutdownSdk();
}

void TestOssClient::init()
{
    // Without this, faults set by one case would answer the next case's requests on the same path.
    sim->clearFaults();
    sim->clearJournal();
}

// Builds a fresh client on each call, over plain HTTP to the simulator's endpoint. It signs with
// the given STS key id, secret and security token, and uses the default configuration unless a
// case passes its own.
OssClient TestOssClient::client(const StsCredentials &sts,
                                const ClientConfiguration &configuration) const
{
    return OssClient(("http://" + sim->ossEndpoint()).toStdString(), sts.accessKeyId.toStdString(),
                     sts.accessKeySecret.toStdString(), sts.securityToken.toStdString(),
                     configuration);
}

void TestOssClient::putThenExistsWithChineseKey()
{
    // An archive in a folder with a Chinese name, streamed from the file as the client does.
    const QByteArray content = patterned(300 * 1024 + 11, 1);
    // The file path has a Chinese folder too. QFile::encodeName later turns it into the local
    // 8-bit form that std::fstream opens.
    const QString path = files.filePath(QStringLiteral("语文/答题卡.ZIP"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const std::string key = chineseKey.toStdString();
    const OssClient oss = client(credentials);
    // The object must not exist yet. This HEAD is the first of the three journal entries checked
    // below.
    QVERIFY(!oss.DoesObjectExist(bucket, key));

    auto stream = std::make_shared<std::fstream>(QFile::encodeName(path).toStdString(),
                                                 std::ios::in | std::ios::binary);
    const PutObjectOutcome outcome = oss.PutObject(PutObjectRequest(bucket, key, stream));
    QVERIFY2(outcome.isSuccess(), outcome.error().Message().c_str());
    const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5);
    // The ETag must equal the quoted, uppercase hex MD5 of the 307211 bytes sent.
    QCOMPARE(QByteArray::fromStdString(outcome.result().ETag()).toUpper(),
             '"' + md5.toHex().toUpper() + '"');

    QVERIFY(oss.DoesObjectExist(bucket, key));
    QVERIFY(sim->hasObject(chineseKey));
    QVERIFY(sim->objectContent(chineseKey) == content);

    // The journal path is slash, bucket, slash and key, built from the unencoded key.
    const QList<JournalEntry> entries = sim->journal('/' + sim->ossBucket() + '/' + chineseKey);
    // Three requests in order: the HEAD that found nothing, the PUT, and the HEAD that found the
    // object.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0).method, QStringLiteral("HEAD"));
    QCOMPARE(entries.at(0).status, 404);
    const JournalEntry &put = entries.at(1);
    QCOMPARE(put.method, QStringLiteral("PUT"));
    QCOMPARE(put.status, 200);
    // One pass over the archive: no digest is taken before sending.
    QVERIFY(put.header("content-md5").isEmpty());
    QCOMPARE(put.bodySize, qint64(content.size()));
    // The key ends in .ZIP, and the PUT is expected to carry the zip content type although the
    // request sets none.
    QCOMPARE(put.header("content-type"), QByteArray("application/zip"));
    QCOMPARE(put.header("content-length"), QByteArray::number(content.size()));
    // The temporary credentials' token travels in its own header, alongside the V1 "OSS
    // id:signature" authorization checked next.
    QCOMPARE(put.header("x-oss-security-token"), credentials.securityToken.toLatin1());
    QCOMPARE(put.header("host"), sim->ossEndpoint().toLatin1());
    QVERIFY(
        put.header("authorization").startsWith("OSS " + credentials.accessKeyId.toLatin1() + ':'));
    QCOMPARE(entries.at(2).method, QStringLiteral("HEAD"));
    QCOMPARE(entries.at(2).status, 200);
}

void TestOssClient::existenceCheckAsksForObjectMeta()
{
    const QString key = QStringLiteral("ktr/meta/语文 1.ZIP");
    QVERIFY(sim->putObject(key, "stored"));
    QVERIFY(client(credentials).DoesObjectExist(bucket, key.toStdString()));

    const QList<JournalEntry> entries = sim->journal('/' + sim->ossBucket() + '/' + key);
    QCOMPARE(entries.size(), 1);
    const JournalEntry &head = entries.first();
    QCOMPARE(head.method, QStringLiteral("HEAD"));
    // DoesObjectExist is expected to send HEAD with the objectMeta sub-resource as an empty-valued
    // query item. HeadObject below sends no query at all.
    QCOMPARE(head.query, (QList<QPair<QString, QString>>{{"objectMeta", ""}}));
    QCOMPARE(head.status, 200);

    // The V1 string to sign as the protocol describes it: verb, Content-MD5, Content-Type and
    // Date lines, the x-oss-* headers, then the resource with its sub-resource.
    const QByteArray stringToSign = "HEAD\n\n\n" + head.header("date") + "\nx-oss-security-token:" +
                                    credentials.securityToken.toLatin1() + "\n/kpqvlx/" +
                                    key.toUtf8() + "?objectMeta";
    // HMAC-SHA1 keyed with the secret, then Base64. The date comes from the request's own header,
    // so the comparison holds only if the client signed exactly this string.
    const QByteArray signature =
        QMessageAuthenticationCode::hash(stringToSign, credentials.accessKeySecret.toLatin1(),
                                         QCryptographicHash::Sha1)
            .toBase64();
    QCOMPARE(head.header("authorization"),
             "OSS " + credentials.accessKeyId.toLatin1() + ':' + signature);
}

void TestOssClient::headObjectTellsLengthAndCrc()
{
    const QString key = QStringLiteral("ktr/head/语文 1.ZIP");
    // 71685 bytes. The reported CRC64 must equal Crc64::update over the whole content, started
    // from 0.
    const QByteArray content = patterned(70 * 1024 + 5, 3);
    QVERIFY(sim->putObject(key, content));
    const OssClient oss = client(credentials);

    const ObjectMetaDataOutcome stored = oss.HeadObject(bucket, key.toStdString());
    QVERIFY2(stored.isSuccess(), stored.error().Message().c_str());
    QCOMPARE(stored.result().ContentLength(), int64_t(content.size()));
    QCOMPARE(stored.result().CRC64(), Crc64::update(0, content.constData(), content.size()));
    const QList<JournalEntry> entries = sim->journal('/' + sim->ossBucket() + '/' + key);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().method, QStringLiteral("HEAD"));
    QVERIFY(entries.first().query.isEmpty());

    // A missing object is the service's answer, told apart from a failure to ask.
    const ObjectMetaDataOutcome missing = oss.HeadObject(bucket, "ktr/head/none.ZIP");
    QVERIFY(!missing.isSuccess());
    // The service's error code and 404 status reach the outcome as they are.
    QCOMPARE(missing.error().Code(), std::string("NoSuchKey"));
    QCOMPARE(missing.error().HttpStatus(), 404L);
}

void TestOssClient::crcOfWhatWasStored_data()
{
    QTest::addColumn<QByteArray>("reported");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("success");
    // An empty value sets no fault, so the simulator reports the CRC of what it stored and the
    // check passes.
    QTest::newRow("the service's own") << QByteArray() << true << true;
    QTest::newRow("another value") << QByteArray("12345") << true << false;
    // A value that does not read as a decimal number is also expected to fail the check.
    QTest::newRow("not a number") << QByteArray("0x3039") << true << false;
    // With enableCrc64 off, the same wrong value goes unnoticed and the upload counts as a
    // success.
    QTest::newRow("another value, check off") << QByteArray("12345") << false << true;
}

void TestOssClient::crcOfWhatWasStored()
{
    QFETCH(QByteArray, reported);
    QFETCH(bool, checked);
    QFETCH(bool, success);
    // The data tag goes into the key, so each row's fault and journal sit on a path of its own.
    const QString key = QStringLiteral("ktr/crc/%1.ZIP").arg(QTest::currentDataTag());
    if (!reported.isEmpty()) {
        // A storage that answers as if it had stored other bytes.
        CloudFault wrong = CloudFault::httpStatus(200);
        // The faked 200 answer carries a placeholder ETag and the chosen CRC header. The fault is
        // keyed by the journal path.
        wrong.headers = {{"ETag", "\"0\""}, {"x-oss-hash-crc64ecma", reported}};
        sim->setFault('/' + sim->ossBucket() + '/' + key, wrong);
    }
    ClientConfiguration configuration;
    configuration.enableCrc64 = checked;

    const PutObjectOutcome outcome =
        client(credentials, configuration)
            .PutObject(PutObjectRequest(bucket, key.toStdString(),
                                        memoryStream(patterned(200 * 1024 + 3, 5))));
    QCOMPARE(outcome.isSuccess(), success);
    if (!success) {
        // A failed check is reported under the SDK's CrcCheckError code, with a message.
        QCOMPARE(QString::fromStdString(outcome.error().Code()), QString(OssError::CrcCheckError));
        QVERIFY(!outcome.error().Message().empty());
    }
    // A mismatch is not the network's doing: the upload is not tried again.
    QCOMPARE(sim->journal('/' + sim->ossBucket() + '/' + key).size(), 1);
}

void TestOssClient::getObjectReadsTheBytesAsked_data()
{
    QTest::addColumn<bool>("ranged");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QByteArray>("rangeSent");  // empty: none, nor any request
    QTest::addColumn<int>("first");             // of the bytes read
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("code");  // of the failure; empty: success
    QTest::addColumn<long>("status");

    const int size = 1536 * 1024;  // more than an error answer is allowed
    // Sends no range header and reads all 1572864 bytes.
    QTest::newRow("whole object") << false << qint64(0) << qint64(0) << QByteArray() << 0 << size
                                  << QString() << 0L;
    // The range is inclusive: bytes 10 through 19 are 10 bytes.
    QTest::newRow("first to last") << true << qint64(10) << qint64(19) << QByteArray("bytes=10-19")
                                   << 10 << 10 << QString() << 0L;
    // An end of -1 leaves the range open: from 1572764 to the end is the last 100 bytes.
    QTest::newRow("to the end") << true << qint64(size - 100) << qint64(-1)
                                << "bytes=" + QByteArray::number(size - 100) + '-' << size - 100
                                << 100 << QString() << 0L;
    // A start of -1 asks for a suffix: the last 65536 bytes begin at 1507328.
    QTest::newRow("last bytes") << true << qint64(-1) << qint64(65536) << QByteArray("bytes=-65536")
                                << size - 65536 << 65536 << QString() << 0L;
    // The service refuses a range that starts at the object's size with 416 and InvalidRange.
    QTest::newRow("past the end") << true << qint64(size) << qint64(size + 9)
                                  << "bytes=" + QByteArray::number(size) + '-' +
                                         QByteArray::number(size + 9)
                                  << 0 << 0 << "InvalidRange" << 416L;
    // Rows with an unusable range fail in the client: no range header is sent and no request is
    // made.
    QTest::newRow("end before start") << true << qint64(20) << qint64(10) << QByteArray() << 0 << 0
                                      << OssError::InvalidArgument << 0L;
    QTest::newRow("neither start nor end") << true << qint64(-1) << qint64(-1) << QByteArray() << 0
                                           << 0 << OssError::InvalidArgument << 0L;
}

void TestOssClient::getObjectReadsTheBytesAsked()
{
    QFETCH(bool, ranged);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QByteArray, rangeSent);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, code);
    QFETCH(long, status);
    const QByteArray content = patterned(1536 * 1024, 9);
    QVERIFY(sim->putObject(chineseKey, content));
    // Clears the PUT from the journal, so the only entry left is the GET.
    sim->clearJournal();

    GetObjectRequest request(bucket, chineseKey.toStdString());
    if (ranged) {
        request.setRange(start, end);
    }
    const GetObjectOutcome outcome = client(credentials).GetObject(request);
    const QList<JournalEntry> entries = sim->journal('/' + sim->ossBucket() + '/' + chineseKey);
    // InvalidArgument rows end here: the outcome fails and nothing reached the simulator.
    if (code == OssError::InvalidArgument) {
        QVERIFY(!outcome.isSuccess());
        QCOMPARE(QString::fromStdString(outcome.error().Code()), code);
        QVERIFY(entries.isEmpty());
        return;
    }
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().method, QStringLiteral("GET"));
    QCOMPARE(entries.first().header("range"), rangeSent);
    if (!code.isEmpty()) {
        QVERIFY(!outcome.isSuccess());
        QCOMPARE(QString::fromStdString(outcome.error().Code()), code);
        QCOMPARE(outcome.error().HttpStatus(), status);
        return;
    }
    QVERIFY2(outcome.isSuccess(), outcome.error().Message().c_str());
    const GetObjectResult &result = outcome.result();
    // Reads the returned body stream to its end.
    const std::string read(std::istreambuf_iterator<char>(*result.Content()), {});
    QVERIFY(QByteArray::fromStdString(read) == content.mid(first, count));
    QCOMPARE(result.Metadata().ContentLength(), int64_t(count));
    // Even for a range, the reported CRC-64 is that of the whole object, while ContentLength is
    // the length of the part.
    QCOMPARE(result.Metadata().CRC64(), Crc64::update(0, content.constData(), content.size()));
    QVERIFY(!result.RequestId().empty());
}

void TestOssClient::crcOfWhatWasRead_data()
{
    QTest::addColumn<bool>("ranged");
    QTest::addColumn<bool>("success");
    // The whole body is checked against the reported CRC, and the check fails.
    QTest::newRow("whole object") << false << false;
    // A part has no CRC-64 of its own to check.
    QTest::newRow("range") << true << true;
}

void TestOssClient::crcOfWhatWasRead()
{
    QFETCH(bool, ranged);
    QFETCH(bool, success);
    const QString key = QStringLiteral("ktr/crc/read.ZIP");
    // A storage that answers other bytes than it reports.
    CloudFault wrong = CloudFault::httpStatus(200, "other bytes");
    wrong.headers = {{"x-oss-hash-crc64ecma", "12345"}};
    sim->setFault('/' + sim->ossBucket() + '/' + key, wrong);
    GetObjectRequest request(bucket, key.toStdString());
    if (ranged) {
        // Range 0 to 10 is inclusive, so it covers all 11 faked bytes, yet no check is made for a
        // range.
        request.setRange(0, 10);
    }

    const GetObjectOutcome outcome = client(credentials).GetObject(request);
    QCOMPARE(outcome.isSuccess(), success);
    if (!success) {
        QCOMPARE(QString::fromStdString(outcome.error().Code()), QString(OssError::CrcCheckError));
    }
    // One request in either row: a mismatch is not retried.
    QCOMPARE(sim->journal('/' + sim->ossBucket() + '/' + key).size(), 1);
}

void TestOssClient::bodyIsTheRestOfTheStream_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("readToEnd");
    QTest::newRow("from the start") << 0 << false;
    QTest::newRow("from the read position") << 5 << false;
    // A stream already at its end uploads an empty object.
    QTest::newRow("read to its end before") << 0 << true;
}

void TestOssClient::bodyIsTheRestOfTheStream()
{
    QFETCH(int, start);
    QFETCH(bool, readToEnd);
    const QByteArray content("0123456789abcdef");
    const auto stream = memoryStream(content);
    // PutObject sends from the stream's read position: starting at 5 of the 16 bytes stores
    // "56789abcdef", 11 bytes.
    stream->seekg(start);
    int expectedStart = start;
    if (readToEnd) {
        // Skipping past the end sets eofbit, and the upload must still work from such a stream.
        stream->ignore(std::numeric_limits<std::streamsize>::max());
        QVERIFY(stream->eof());
        expectedStart = content.size();
    }
    const QString key = QStringLiteral("ktr/rest/%1.txt").arg(QTest::currentDataTag());

    const PutObjectOutcome outcome =
        client(credentials).PutObject(PutObjectRequest(bucket, key.toStdString(), stream));
    QVERIFY2(outcome.isSuccess(), outcome.error().Message().c_str());
    QVERIFY(sim->hasObject(key));
    QCOMPARE(sim->objectContent(key), content.mid(expectedStart));
}

void TestOssClient::progressComesFromTheUploadingThread()
{
    // Records each progress call together with the thread it ran on.
    struct Step
    {
        std::thread::id thread;
        size_t increment;
        int64_t transferred;
        int64_t total;
        void *userData;
    };
    const QByteArray content = patterned(4 * 1024 * 1024, 2);
    const std::string key = "ktr/progress/large.ZIP";
    std::vector<Step> steps;
    int marker = 0;

    std::thread::id uploader;
    const PutObjectOutcome outcome =
        QtConcurrent::run([&] {
            uploader = std::this_thread::get_id();
            PutObjectRequest request(bucket, key, memoryStream(content));
            // The callback gets the increment, the running and total counts, and the user-data
            // pointer given here.
            request.setTransferProgress(TransferProgress{
                [&steps](size_t increment, int64_t transferred, int64_t total, void *userData) {
                    steps.push_back(
                        {std::this_thread::get_id(), increment, transferred, total, userData});
                },
                &marker});
            return client(credentials).PutObject(request);
        }).result();
    QVERIFY2(outcome.isSuccess(), outcome.error().Message().c_str());

    QVERIFY(!steps.empty());
    QVERIFY(uploader != std::this_thread::get_id());
    int64_t previous = 0;
    // Each call must come from the uploading thread with &marker and a total of 4194304 bytes. Its
    // running count must grow by exactly its increment.
    for (const Step &step : steps) {
        QVERIFY(step.thread == uploader);
        QCOMPARE(step.userData, static_cast<void *>(&marker));
        QCOMPARE(step.total, static_cast<int64_t>(content.size()));
        QVERIFY(step.transferred > previous);
        QCOMPARE(static_cast<int64_t>(step.increment), step.transferred - previous);
        previous = step.transferred;
    }
    // The last running count equals the content size, so no bytes went unreported.
    QCOMPARE(previous, static_cast<int64_t>(content.size()));
    QVERIFY(sim->objectContent(QString::fromStdString(key)) == content);
}

void TestOssClient::refusedCredentialsStoreNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("code");
    QTest::newRow("wrong secret") << "secret"
                                  << "SignatureDoesNotMatch";
    QTest::newRow("foreign token") << "token"
                                   << "InvalidSecurityToken";
    QTest::newRow("no token") << "no token"
                              << "InvalidSecurityToken";
    QTest::newRow("unknown key id") << "key id"
                                    << "InvalidAccessKeyId";
    QTest::newRow("expired") << "expired"
                             << "SecurityTokenExpired";
}

void TestOssClient::refusedCredentialsStoreNothing()
{
    QFETCH(QString, change);
    QFETCH(QString, code);

    // Each row changes one thing about otherwise good credentials.
    StsCredentials refused = credentials;
    if (change == "secret") {
        refused.accessKeySecret += 'x';
    } else if (change == "token") {
        // Credentials from a second issuance: the token is valid but belongs to another key pair.
        refused.securityToken = sim->issueCredentials().securityToken;
    } else if (change == "no token") {
        refused.securityToken.clear();
    } else if (change == "key id") {
        refused.accessKeyId = QStringLiteral("STS.unknown");
    } else {
        sim->setStsLifetime(std::chrono::milliseconds(0));  // over the moment they are issued
        refused = sim->issueCredentials();
        // Restores a long lifetime so that credentials issued in later cases stay usable.
        sim->setStsLifetime(std::chrono::hours(1));
    }
    const OssClient oss = client(refused);

    const QString key = QStringLiteral("ktr/refused/%1.ZIP").arg(QTest::currentDataTag());
    const PutObjectOutcome outcome = oss.PutObject(
        PutObjectRequest(bucket, key.toStdString(), memoryStream(patterned(1000, 3))));
    QVERIFY(!outcome.isSuccess());
    QCOMPARE(QString::fromStdString(outcome.error().Code()), code);
    QCOMPARE(outcome.error().HttpStatus(), 403L);
    // Refusals still carry the service's request id.
    QVERIFY(!outcome.error().RequestId().empty());
    QVERIFY(!sim->hasObject(key));

    // A refused existence check says "no", even for an object that is there.
    QVERIFY(sim->putObject(key, "stored"));
    QVERIFY(!oss.DoesObjectExist(bucket, key.toStdString()));
    GetObjectRequest read(bucket, key.toStdString());
    read.setRange(0, 2);
    // A ranged read with refused credentials reports the same code and 403 instead of data.
    const GetObjectOutcome refusedRead = oss.GetObject(read);
    QVERIFY(!refusedRead.isSuccess());
    QCOMPARE(QString::fromStdString(refusedRead.error().Code()), code);
    QCOMPARE(refusedRead.error().HttpStatus(), 403L);
    // Good credentials find the object, so the "no" above came from the refusal.
    QVERIFY(client(credentials).DoesObjectExist(bucket, key.toStdString()));
}

void TestOssClient::unusableRequestsFailWithoutARequest_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("bucketName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("code");
    // "none" leaves the stream pointer null.
    QTest::newRow("no stream") << "none"
                               << "kpqvlx"
                               << "ktr/a.ZIP" << OssError::InvalidStream;
    // The file is never created, so its fstream fails to open.
    QTest::newRow("missing file") << "missing"
                                  << "kpqvlx"
                                  << "ktr/a.ZIP" << OssError::InvalidStream;
    QTest::newRow("failed stream") << "failed"
                                   << "kpqvlx"
                                   << "ktr/a.ZIP" << OssError::InvalidStream;
    // The key and bucket rows use a good stream, so only the name is at fault.
    QTest::newRow("empty key") << "good"
                               << "kpqvlx"
                               << "" << OssError::InvalidArgument;
    QTest::newRow("key from the root") << "good"
                                       << "kpqvlx"
                                       << "/ktr/a.ZIP" << OssError::InvalidArgument;
    // Uppercase letters and an underscore keep this name from being a host label.
    QTest::newRow("bucket not a host label") << "good"
                                             << "Kp_Qvlx"
                                             << "ktr/a.ZIP" << OssError::InvalidArgument;
}

void TestOssClient::unusableRequestsFailWithoutARequest()
{
    QFETCH(QString, content);
    QFETCH(QString, bucketName);
    QFETCH(QString, key);
    QFETCH(QString, code);

    std::shared_ptr<std::iostream> stream;
    if (content == "missing") {
        stream = std::make_shared<std::fstream>(
            QFile::encodeName(files.filePath("没有.ZIP")).toStdString(),
            std::ios::in | std::ios::binary);
    } else if (content == "failed") {
        stream = memoryStream("abc");
        // A stream that has failbit set before the upload starts.
        stream->setstate(std::ios::failbit);
    } else if (content == "good") {
        stream = memoryStream("abc");
    }

    const PutObjectOutcome outcome =
        client(credentials)
            .PutObject(PutObjectRequest(bucketName.toStdString(), key.toStdString(), stream));
    QVERIFY(!outcome.isSuccess());
    QCOMPARE(QString::fromStdString(outcome.error().Code()), code);
    QVERIFY(!outcome.error().Message().empty());
    // The whole journal is empty: none of these rows reached the simulator in any form.
    QVERIFY(sim->journal().isEmpty());
}

void TestOssClient::streamThatBreaksWhileSentStoresNothing()
{
    // Read once, while sending: the break shows part-way through the request.
    const QString key = QStringLiteral("ktr/broken/a.ZIP");
    const PutObjectOutcome outcome =
        client(credentials)
            .PutObject(
                PutObjectRequest(bucket, key.toStdString(), std::make_shared<BreakingStream>()));
    QVERIFY(!outcome.isSuccess());
    QCOMPARE(QString::fromStdString(outcome.error().Code()), QString(OssError::StreamReadError));
    // Polls until the simulator has recorded the cut request. Exactly one entry means the read
    // error was not retried.
    QTRY_COMPARE(sim->journal().size(), 1);  // not tried again
    // The stream's length is 100000 bytes but it breaks at 70000, so the request ends without a
    // 200.
    QVERIFY(sim->journal().first().status != 200);
    QVERIFY(!sim->hasObject(key));
}

void TestOssClient::serviceFailuresAreOutcomes_data()
{
    QTest::addColumn<CloudFault>("fault");
    QTest::addColumn<QString>("code");
    QTest::addColumn<long>("status");

    // A non-XML error body leaves the SDK's HttpError code together with the HTTP status.
    QTest::newRow("error status, no XML")
        << CloudFault::httpStatus(503, "busy") << OssError::HttpError << 503L;
    // An XML error body supplies the code, and its message has &amp; decoded to &.
    CloudFault xml =
        CloudFault::httpStatus(500,
                               "<?xml version=\"1.0\"?><Error><Code>InternalError</Code>"
                               "<Message>disk &amp; cache full</Message></Error>");
    xml.contentType = "application/xml";
    QTest::newRow("error status with XML") << xml << "InternalError" << 500L;
    // A dropped connection has no HTTP status, so 0.
    QTest::newRow("dropped connection")
        << CloudFault::dropConnection() << OssError::NetworkError << 0L;
}

void TestOssClient::serviceFailuresAreOutcomes()
{
    QFETCH(CloudFault, fault);
    QFETCH(QString, code);
    QFETCH(long, status);

    const QString key = QStringLiteral("ktr/faults/%1.ZIP").arg(QTest::currentDataTag());
    QVERIFY(sim->putObject(key, "before"));
    // The fault answers every request on this path, PUT and HEAD alike, until it is cleared.
    sim->setFault('/' + sim->ossBucket() + '/' + key, fault);
    ClientConfiguration configuration;
    // This strategy gives the 3 retries counted below. The 503, the 500 and the dropped connection
    // are all retried.
    configuration.retryStrategy = std::make_shared<DefaultRetryStrategy>(3, 1);
    const OssClient oss = client(credentials, configuration);

    const PutObjectOutcome outcome = oss.PutObject(
        PutObjectRequest(bucket, key.toStdString(), memoryStream(patterned(70000, 4))));
    QVERIFY(!outcome.isSuccess());
    QCOMPARE(QString::fromStdString(outcome.error().Code()), code);
    QCOMPARE(outcome.error().HttpStatus(), status);
    QVERIFY(!outcome.error().Message().empty());
    if (code == "InternalError") {
        QCOMPARE(QString::fromStdString(outcome.error().Message()),
                 QStringLiteral("disk & cache full"));
    }
    // The object stored before the fault is unchanged.
    QCOMPARE(sim->objectContent(key), QByteArray("before"));
    QCOMPARE(sim->journal('/' + sim->ossBucket() + '/' + key).size(), 4);  // 3 retries
    // While the fault stands, HEAD fails too and DoesObjectExist says no. After clearing, it says
    // yes.
    QVERIFY(!oss.DoesObjectExist(bucket, key.toStdString()));

    sim->clearFaults();
    QVERIFY(oss.DoesObjectExist(bucket, key.toStdString()));
}

void TestOssClient::silentServiceTimesOut()
{
    const QString key = QStringLiteral("ktr/slow/a.ZIP");
    // The answer would come after 4000 ms, far beyond the 300 ms request timeout.
    sim->setFault('/' + sim->ossBucket() + '/' + key, CloudFault::delay(4000));
    ClientConfiguration configuration;
    configuration.requestTimeoutMs = 300;
    // Without a retry strategy there is one attempt, so the elapsed time and the outcome belong to
    // that single request.
    configuration.retryStrategy = nullptr;

    QElapsedTimer clock;
    clock.start();
    const PutObjectOutcome outcome =
        client(credentials, configuration)
            .PutObject(PutObjectRequest(bucket, key.toStdString(), memoryStream("abc")));
    // The call lasted at least the timeout, so it waited rather than failing at once.
    QVERIFY(clock.elapsed() >= 300);
    // Cut off, not answered late: the answer would have been a success.
    QVERIFY(!outcome.isSuccess());
    QCOMPARE(QString::fromStdString(outcome.error().Code()), QString(OssError::NetworkError));
    // The outcome tells a timeout apart from other network failures.
    QCOMPARE(outcome.error().NetworkFailureKind(), OssError::NetworkFailure::Timeout);
}

QTEST_GUILESS_MAIN(TestOssClient)
#include "tst_ossclient.moc"
