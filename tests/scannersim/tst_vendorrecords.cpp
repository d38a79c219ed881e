// The vendor records are shared by the client and the libraries: their sizes and field offsets
// must be those the vendors describe, with pointer-sized pointer fields in the same order.

#include "cpapi.h"
#include "hgscannersdk.h"
#include "pacsaplif.h"
#include "twain.h"

#include <QtTest>

#include <cstddef>

namespace {

// Pointer fields take this many bytes: 4 in a 32-bit build, 8 in a 64-bit one. Expected offsets
// after a pointer shift with it.
constexpr size_t pointer = sizeof(void *);

// Rounds an offset up to the next multiple of pointer alignment. With 8-byte alignment, 36 becomes
// 40 and 12 becomes 16; with 4-byte alignment, both stay as they are.
constexpr size_t alignUp(size_t offset)
{
    return (offset + alignof(void *) - 1) / alignof(void *) * alignof(void *);
}

}  // namespace

// Each data-driven row pairs a sizeof or offsetof taken from the shared headers with the byte
// value expected. The test functions only compare the two.
class TestVendorRecords : public QObject
{
    Q_OBJECT

private slots:
    void twainIdentity_data();
    void twainIdentity();
    void canonScanParam_data();
    void canonScanParam();
    void canonPageInfo_data();
    void canonPageInfo();
    void huagoRecords_data();
    void huagoRecords();
    void panasonicStatusIs32Bits();
};

void TestVendorRecords::twainIdentity_data()
{
    QTest::addColumn<size_t>("actual");
    QTest::addColumn<size_t>("expected");
    // TW_STR32 is 34 bytes, and the identity fields follow each other without gaps. The 42-byte
    // Version runs from 4 to ProtocolMajor at 46; Manufacturer at 54 follows the 4-byte
    // SupportedGroups at 50; each further name is 34 bytes on, ending at 156.
    QTest::newRow("sizeof TW_STR32") << sizeof(TW_STR32) << size_t(34);
    QTest::newRow("sizeof TW_VERSION") << sizeof(TW_VERSION) << size_t(42);
    QTest::newRow("sizeof TW_IDENTITY") << sizeof(TW_IDENTITY) << size_t(156);
    QTest::newRow("Id") << offsetof(TW_IDENTITY, Id) << size_t(0);
    QTest::newRow("Version") << offsetof(TW_IDENTITY, Version) << size_t(4);
    QTest::newRow("Version.Language") << offsetof(TW_IDENTITY, Version.Language) << size_t(8);
    QTest::newRow("Version.Info") << offsetof(TW_IDENTITY, Version.Info) << size_t(12);
    QTest::newRow("ProtocolMajor") << offsetof(TW_IDENTITY, ProtocolMajor) << size_t(46);
    QTest::newRow("ProtocolMinor") << offsetof(TW_IDENTITY, ProtocolMinor) << size_t(48);
    QTest::newRow("SupportedGroups") << offsetof(TW_IDENTITY, SupportedGroups) << size_t(50);
    QTest::newRow("Manufacturer") << offsetof(TW_IDENTITY, Manufacturer) << size_t(54);
    QTest::newRow("ProductFamily") << offsetof(TW_IDENTITY, ProductFamily) << size_t(88);
    QTest::newRow("ProductName") << offsetof(TW_IDENTITY, ProductName) << size_t(122);
    // hParent is expected at byte 4 in every build, so the handle is not moved to an 8-byte
    // boundary in 64-bit builds.
    QTest::newRow("TW_USERINTERFACE.hParent") << offsetof(TW_USERINTERFACE, hParent) << size_t(4);
}

void TestVendorRecords::twainIdentity()
{
    QFETCH(size_t, actual);
    QFETCH(size_t, expected);
    QCOMPARE(actual, expected);
}

void TestVendorRecords::canonScanParam_data()
{
    QTest::addColumn<size_t>("actual");
    QTest::addColumn<size_t>("expected");
    // The callback lands at the first pointer boundary at or after byte 36: byte 36 in 32-bit
    // builds, byte 40 in 64-bit ones.
    const size_t callback = alignUp(36);
    QTest::newRow("size is word 0") << offsetof(CpApiScanParam, size) << size_t(0);
    QTest::newRow("word 1") << offsetof(CpApiScanParam, word1) << size_t(4);
    QTest::newRow("word 2") << offsetof(CpApiScanParam, word2) << size_t(8);
    QTest::newRow("words 3 to 8") << offsetof(CpApiScanParam, word3to8) << size_t(12);
    QTest::newRow("callback is word 9") << offsetof(CpApiScanParam, eventCallback) << callback;
    QTest::newRow("callback is pointer-sized") << sizeof(CpApiScanParam::eventCallback) << pointer;
    QTest::newRow("word 10") << offsetof(CpApiScanParam, word10) << callback + pointer;
    QTest::newRow("word 11") << offsetof(CpApiScanParam, word11) << callback + pointer + 4;
    // In a 32-bit build the size is 36 + 4 + 8 = 48 bytes; in a 64-bit build it is 40 + 8 + 8 =
    // 56, already aligned.
    QTest::newRow("size") << sizeof(CpApiScanParam) << alignUp(callback + pointer + 8);
}

void TestVendorRecords::canonScanParam()
{
    QFETCH(size_t, actual);
    QFETCH(size_t, expected);
    QCOMPARE(actual, expected);
    // In a 32-bit build the block is also pinned to 48 bytes, and this check runs for every row.
    if (pointer == 4) {
        QCOMPARE(sizeof(CpApiScanParam), size_t(48));
    }
}

void TestVendorRecords::canonPageInfo_data()
{
    QTest::addColumn<size_t>("actual");
    QTest::addColumn<size_t>("expected");
    const size_t path = alignUp(36);
    // Row names give 32-bit byte positions. In a 64-bit build the four pointers sit at 40, 48, 56
    // and 64.
    QTest::newRow("nine words first") << offsetof(CpApiPageInfo, reserved6to8) << size_t(24);
    QTest::newRow("path (byte 36)") << offsetof(CpApiPageInfo, imagePath) << path;
    QTest::newRow("barcode (byte 40)") << offsetof(CpApiPageInfo, barcode) << path + pointer;
    QTest::newRow("text (byte 44)") << offsetof(CpApiPageInfo, reservedText1) << path + 2 * pointer;
    QTest::newRow("text (byte 48)") << offsetof(CpApiPageInfo, reservedText2) << path + 3 * pointer;
}

void TestVendorRecords::canonPageInfo()
{
    QFETCH(size_t, actual);
    QFETCH(size_t, expected);
    QCOMPARE(actual, expected);
}

void TestVendorRecords::huagoRecords_data()
{
    QTest::addColumn<size_t>("actual");
    QTest::addColumn<size_t>("expected");
    const size_t data = alignUp(12);
    // 164 bytes hold 41 32-bit words, and the parameter constants are word indexes, so index times
    // 4 gives the byte offset: index 5 gives byte 20, and index 16 gives byte 64.
    QTest::newRow("block size") << sizeof(HGScanParams) << size_t(164);
    QTest::newRow("word 5 at byte 20") << sizeof(int32_t) * HG_PARAM_RESOLUTION << size_t(20);
    QTest::newRow("word 16 at byte 64") << sizeof(int32_t) * HG_PARAM_AUTO_DESKEW << size_t(64);
    QTest::newRow("three words first") << offsetof(HGImageRecord, bitsPerPixel) << size_t(8);
    // data sits at byte 12 in 32-bit builds and byte 16 in 64-bit ones, which moves the following
    // format and byteCount fields by the same amount.
    QTest::newRow("data (byte 12)") << offsetof(HGImageRecord, data) << data;
    QTest::newRow("data is pointer-sized") << sizeof(HGImageRecord::data) << pointer;
    QTest::newRow("unused word (byte 16)") << offsetof(HGImageRecord, format) << data + pointer;
    QTest::newRow("byte count (byte 20)")
        << offsetof(HGImageRecord, byteCount) << data + pointer + 4;
}

void TestVendorRecords::huagoRecords()
{
    QFETCH(size_t, actual);
    QFETCH(size_t, expected);
    QCOMPARE(actual, expected);
}

void TestVendorRecords::panasonicStatusIs32Bits()
{
    // AplIFLong must be a signed 4-byte type in every build, so it can't be a plain long in a
    // 64-bit Linux build, where long is 8 bytes.
    QCOMPARE(sizeof(AplIFLong), size_t(4));
    QVERIFY(std::is_signed_v<AplIFLong>);
}

QTEST_GUILESS_MAIN(TestVendorRecords)
#include "tst_vendorrecords.moc"
