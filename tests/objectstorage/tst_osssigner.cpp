// Request signing: the canonical string, the HMAC-SHA1 signature (checked against the openssl
// command), the Date header and the Content-MD5 digest of a stream.
#include "osssigner.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

#include <sstream>

using namespace AlibabaCloud::OSS;

class TestOssSigner : public QObject
{
    Q_OBJECT

private slots:
    void stringToSignCanonicalizesHeadersAndResource();
    void signatureMatchesOpenssl();
    void httpDateIsRfc1123InGmt_data();
    void httpDateIsRfc1123InGmt();
    void contentMd5CoversTheNextBytes_data();
    void contentMd5CoversTheNextBytes();
};

void TestOssSigner::stringToSignCanonicalizesHeadersAndResource()
{
    const OssSigner::Headers headers{{"X-OSS-Security-Token", " token "},
                                     {"Content-Type", "text/plain"},
                                     {"x-oss-meta-b", "2"},
                                     {"x-oss-meta-a", "1"},
                                     {"Host", "kpqvlx.oss.example.com"}};
    const std::string resource = OssSigner::canonicalResource("kpqvlx", "ktr/语文 1.ZIP");
    QCOMPARE(QString::fromStdString(resource), QStringLiteral("/kpqvlx/ktr/语文 1.ZIP"));

    QCOMPARE(QString::fromStdString(
                 OssSigner::stringToSign("PUT", "kAFQmDzST7DWlj99KOF/cg==", "application/zip",
                                         "Sun, 06 Nov 1994 08:49:37 GMT", headers, resource)),
             QStringLiteral("PUT\nkAFQmDzST7DWlj99KOF/cg==\napplication/zip\n"
                            "Sun, 06 Nov 1994 08:49:37 GMT\n"
                            "x-oss-meta-a:1\nx-oss-meta-b:2\nx-oss-security-token:token\n"
                            "/kpqvlx/ktr/语文 1.ZIP"));
    QCOMPARE(QString::fromStdString(OssSigner::stringToSign(
                 "HEAD", {}, {}, "Sun, 06 Nov 1994 08:49:37 GMT", {}, "/kpqvlx/a")),
             QStringLiteral("HEAD\n\n\nSun, 06 Nov 1994 08:49:37 GMT\n/kpqvlx/a"));
}

void TestOssSigner::signatureMatchesOpenssl()
{
    const std::string secret = "Zk8s3cr3t+/=key";
    const std::string text = OssSigner::stringToSign(
        "PUT", "1B2M2Y8AsgTpgAmY7PhCfg==", "application/zip", "Thu, 29 Feb 2024 23:59:59 GMT",
        {{"x-oss-security-token", "CAIS+token/=="}},
        OssSigner::canonicalResource("kpqvlx", "ktr/ac/zip/考试/20240229_QVLRN0001.ZIP"));

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"dgst", "-sha1", "-hmac", QString::fromStdString(secret), "-binary"});
    if (!openssl.waitForStarted()) {
        QSKIP("the openssl command is not installed");
    }
    openssl.write(text.data(), static_cast<qint64>(text.size()));
    openssl.closeWriteChannel();
    QVERIFY(openssl.waitForFinished());
    QCOMPARE(openssl.exitCode(), 0);
    const QByteArray expected = openssl.readAllStandardOutput().toBase64();
    QCOMPARE(expected.size(), 28);  // 20 bytes of SHA-1

    QCOMPARE(QByteArray::fromStdString(OssSigner::sign(secret, text)), expected);
    QCOMPARE(QByteArray::fromStdString(OssSigner::authorization("STS.id", secret, text)),
             "OSS STS.id:" + expected);
}

void TestOssSigner::httpDateIsRfc1123InGmt_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("epoch") << qint64(0) << "Thu, 01 Jan 1970 00:00:00 GMT";
    QTest::newRow("single-digit day") << qint64(784111777) << "Sun, 06 Nov 1994 08:49:37 GMT";
    QTest::newRow("leap day") << qint64(1709251199) << "Thu, 29 Feb 2024 23:59:59 GMT";
}

void TestOssSigner::httpDateIsRfc1123InGmt()
{
    QFETCH(qint64, time);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(OssSigner::httpDate(static_cast<std::time_t>(time))), expected);
}

void TestOssSigner::contentMd5CoversTheNextBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("complete");

    QByteArray large(200 * 1024 + 7, '\0');  // several read chunks, the last one partial
    for (int i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>((i * 31) ^ (i >> 8));
    }
    QTest::newRow("empty") << QByteArray() << 0 << 0 << true;
    QTest::newRow("whole") << QByteArray("abc") << 0 << 3 << true;
    QTest::newRow("from the read position") << QByteArray("xxabc") << 2 << 3 << true;
    QTest::newRow("large") << large << 0 << large.size() << true;
    QTest::newRow("shorter than announced") << QByteArray("abc") << 0 << 4 << false;
}

void TestOssSigner::contentMd5CoversTheNextBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(bool, complete);

    std::istringstream stream(content.toStdString());
    stream.seekg(start);
    std::string digest;
    QCOMPARE(OssSigner::contentMd5(stream, length, &digest), complete);
    if (complete) {
        QCOMPARE(QByteArray::fromStdString(digest),
                 QCryptographicHash::hash(content.mid(start, length), QCryptographicHash::Md5)
                     .toBase64());
    }
}

QTEST_GUILESS_MAIN(TestOssSigner)
#include "tst_osssigner.moc"
