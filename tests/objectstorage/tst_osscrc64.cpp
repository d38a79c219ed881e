// The CRC-64 taken of every upload: the service's published check value, and the same result
// however the bytes are split across calls.
#include "crc64.h"

#include <QTest>

using namespace AlibabaCloud::OSS;

class TestOssCrc64 : public QObject
{
    Q_OBJECT

private slots:
    void knownValues_data();
    void knownValues();
    void splitAnywhereGivesTheSameValue();
};

void TestOssCrc64::knownValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint64>("crc");
    // An empty range must leave the starting value 0 as it is, so `update` adds nothing when given
    // no bytes.
    QTest::newRow("nothing") << QByteArray() << quint64(0);
    QTest::newRow("check value") << QByteArray("123456789") << quint64(0x995DC9BBDF1939FAULL);
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << quint64(0x1FADA17364673F59ULL);
}

void TestOssCrc64::knownValues()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint64, crc);
    // Each row starts a fresh sum by passing 0 as the running value.
    QCOMPARE(static_cast<quint64>(Crc64::update(0, bytes.constData(), bytes.size())), crc);
}

void TestOssCrc64::splitAnywhereGivesTheSameValue()
{
    QByteArray bytes(1000, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        // Fills the buffer with varied bytes so that a half taken at the wrong offset would change
        // the sum; for example, byte 9 is 9*7 + 1 = 64.
        bytes[i] = static_cast<char>(i * 7 + (i >> 3));
    }
    const std::uint64_t whole = Crc64::update(0, bytes.constData(), bytes.size());
    // Split points 0 and 1000 leave one half empty, 7, 8 and 9 sit around an 8-byte boundary, and
    // 500 and 999 fall inside; each time the first half's sum is the starting value for the second
    // half.
    for (int split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
        const std::uint64_t first = Crc64::update(0, bytes.constData(), split);
        QCOMPARE(Crc64::update(first, bytes.constData() + split, bytes.size() - split), whole);
    }
}

QTEST_GUILESS_MAIN(TestOssCrc64)
#include "tst_osscrc64.moc"
