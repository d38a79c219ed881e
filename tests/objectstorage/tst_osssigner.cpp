// Request signing: the canonical string and resource, the HMAC-SHA1 signature (checked against
// the openssl command), and the Date header both ways.
#include "osssigner.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QTest>

using namespace AlibabaCloud::OSS;

// Registers the header list type so that QTest data columns can carry it, as the subresource rows
// do.
Q_DECLARE_METATYPE(AlibabaCloud::OSS::OssSigner::Headers)

class TestOssSigner : public QObject
{
    Q_OBJECT

private slots:
    void stringToSignCanonicalizesHeadersAndResource();
    void signatureMatchesOpenssl();
    void httpDateIsRfc1123InGmt_data();
    void httpDateIsRfc1123InGmt();
    void canonicalResourceSortsSubresources_data();
    void canonicalResourceSortsSubresources();
    void malformedDatesAreRefused_data();
    void malformedDatesAreRefused();
};

void TestOssSigner::stringToSignCanonicalizesHeadersAndResource()
{
    // Mixed-case x-oss headers, an unsorted pair, and Content-Type and Host. The expected text
    // keeps only the x-oss-* entries, lower-cased, sorted by name and with the value's blanks
    // trimmed.
    const OssSigner::Headers headers{{"X-OSS-Security-Token", " token "},
                                     {"Content-Type", "text/plain"},
                                     {"x-oss-meta-b", "2"},
                                     {"x-oss-meta-a", "1"},
                                     {"Host", "kpqvlx.oss.example.com"}};
    // The key passes through unencoded, with its non-ASCII characters and its space.
    const std::string resource = OssSigner::canonicalResource("kpqvlx", "ktr/语文 1.ZIP");
    QCOMPARE(QString::fromStdString(resource), QStringLiteral("/kpqvlx/ktr/语文 1.ZIP"));

    // The lines run in this order: method, the next two arguments, date, canonical headers, then
    // the resource, each ended by a line feed except the last.
    QCOMPARE(QString::fromStdString(
                 OssSigner::stringToSign("PUT", "kAFQmDzST7DWlj99KOF/cg==", "application/zip",
                                         "Sun, 06 Nov 1994 08:49:37 GMT", headers, resource)),
             QStringLiteral("PUT\nkAFQmDzST7DWlj99KOF/cg==\napplication/zip\n"
                            "Sun, 06 Nov 1994 08:49:37 GMT\n"
                            "x-oss-meta-a:1\nx-oss-meta-b:2\nx-oss-security-token:token\n"
                            "/kpqvlx/ktr/语文 1.ZIP"));
    // Empty optional fields still leave their empty lines. With no headers, the resource follows
    // the date directly.
    QCOMPARE(QString::fromStdString(OssSigner::stringToSign(
                 "HEAD", {}, {}, "Sun, 06 Nov 1994 08:49:37 GMT", {}, "/kpqvlx/a")),
             QStringLiteral("HEAD\n\n\nSun, 06 Nov 1994 08:49:37 GMT\n/kpqvlx/a"));
}

void TestOssSigner::signatureMatchesOpenssl()
{
    // Holds '+', '/' and '=' and is handed to openssl as raw text, the same bytes that sign
    // receives.
    const std::string secret = "Zk8s3cr3t+/=key";
    const std::string text = OssSigner::stringToSign(
        "PUT", "1B2M2Y8AsgTpgAmY7PhCfg==", "application/zip", "Thu, 29 Feb 2024 23:59:59 GMT",
        {{"x-oss-security-token", "CAIS+token/=="}},
        OssSigner::canonicalResource("kpqvlx", "ktr/ac/zip/考试/20240229_QVLRN0001.ZIP"));

    // openssl computes the reference HMAC on its own. -binary prints the raw digest, which is
    // base64-encoded below to match sign's output.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"dgst", "-sha1", "-hmac", QString::fromStdString(secret), "-binary"});
    // Skipped rather than failed when the openssl program cannot be started.
    if (!openssl.waitForStarted()) {
        QSKIP("the openssl command is not installed");
    }
    openssl.write(text.data(), static_cast<qint64>(text.size()));
    // Closing stdin ends openssl's input. Without it, waitForFinished would keep waiting for more
    // data.
    openssl.closeWriteChannel();
    QVERIFY(openssl.waitForFinished());
    QCOMPARE(openssl.exitCode(), 0);
    const QByteArray expected = openssl.readAllStandardOutput().toBase64();
    // Base64 of 20 bytes takes ceil(20/3) = 7 groups of 4 characters, which is 28 in all, with one
    // '=' pad at the end.
    QCOMPARE(expected.size(), 28);  // 20 bytes of SHA-1

    QCOMPARE(QByteArray::fromStdString(OssSigner::sign(secret, text)), expected);
    // authorization puts "OSS ", the access key id and a colon in front of the same signature.
    QCOMPARE(QByteArray::fromStdString(OssSigner::authorization("STS.id", secret, text)),
             "OSS STS.id:" + expected);
}

// Times are seconds since the Unix epoch. Each row is checked in both directions, formatting and
// parsing.
void TestOssSigner::httpDateIsRfc1123InGmt_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("epoch") << qint64(0) << "Thu, 01 Jan 1970 00:00:00 GMT";
    // 784111777 formats with a zero-padded day, "06".
    QTest::newRow("single-digit day") << qint64(784111777) << "Sun, 06 Nov 1994 08:49:37 GMT";
    // 1709251199 is the last second of 29 Feb 2024, so the day counting must handle leap years.
    QTest::newRow("leap day") << qint64(1709251199) << "Thu, 29 Feb 2024 23:59:59 GMT";
}

void TestOssSigner::httpDateIsRfc1123InGmt()
{
    QFETCH(qint64, time);
    QFETCH(QString, expected);
    // httpDate must produce the expected text, and parseHttpDate must turn that text back into the
    // same second.
    QCOMPARE(QString::fromStdString(OssSigner::httpDate(static_cast<std::time_t>(time))), expected);
    // Preset to -1, which no row uses, so a parse that returned true without writing would still
    // fail the comparison.
    std::time_t parsed = -1;
    QVERIFY(OssSigner::parseHttpDate(expected.toStdString(), &parsed));
    QCOMPARE(static_cast<qint64>(parsed), time);
}

// Subresources are name/value pairs. An empty value drops the '=', as the "name only" row shows.
void TestOssSigner::canonicalResourceSortsSubresources_data()
{
    QTest::addColumn<OssSigner::Headers>("subresources");
    QTest::addColumn<QString>("resource");
    QTest::newRow("none") << OssSigner::Headers{} << "/kpqvlx/ktr/a.ZIP";
    QTest::newRow("name only") << OssSigner::Headers{{"objectMeta", ""}}
                               << "/kpqvlx/ktr/a.ZIP?objectMeta";
    // Entries are sorted by name (acl, partNumber, uploadId), and values such as the '/' in the
    // upload id are not percent-encoded.
    QTest::newRow("sorted, values unencoded")
        << OssSigner::Headers{{"uploadId", "0004B9/89"}, {"partNumber", "2"}, {"acl", ""}}
        << "/kpqvlx/ktr/a.ZIP?acl&partNumber=2&uploadId=0004B9/89";
}

void TestOssSigner::canonicalResourceSortsSubresources()
{
    QFETCH(OssSigner::Headers, subresources);
    QFETCH(QString, resource);
    QCOMPARE(
        QString::fromStdString(OssSigner::canonicalResource("kpqvlx", "ktr/a.ZIP", subresources)),
        resource);
}

// Each row must make parseHttpDate return false: a wrong format, an unknown month name, an hour
// out of range or a missing GMT zone.
void TestOssSigner::malformedDatesAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("ISO 8601") << "2024-02-29T23:59:59Z";
    QTest::newRow("unknown month") << "Thu, 29 Fby 2024 23:59:59 GMT";
    QTest::newRow("hour 24") << "Thu, 29 Feb 2024 24:00:00 GMT";
    QTest::newRow("no zone") << "Thu, 29 Feb 2024 23:59:59";
}

void TestOssSigner::malformedDatesAreRefused()
{
    QFETCH(QString, text);
    std::time_t parsed = 0;
    QVERIFY(!OssSigner::parseHttpDate(text.toStdString(), &parsed));
}

QTEST_GUILESS_MAIN(TestOssSigner)
#include "tst_osssigner.moc"
