// The central directory of a ZIP archive, read from the archive's last bytes: the entries of the
// archives the packer writes, as QuaZip reads them too, ZIP64 end records, comments that push the
// directory out of the last bytes, and everything that is no whole archive.
#include "archivepacker.h"
#include "zipdirectory.h"

#include <quazip.h>
#include <quazipfileinfo.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <optional>

namespace {

// Bytes that do not compress, so that an archive is as large as its files.
QByteArray noise(int size, quint32 seed)
{
    // Seeded, so each file's bytes are the same on every run while files with different seeds
    // differ.
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// le16, le32 and le64 lay out a value's bytes least significant first, the byte order ZIP records
// use.
QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

quint32 crc32Of(const QByteArray &bytes)
{
    // Bitwise CRC with an all-ones start and a final inversion. The result goes into both the
    // local header and the directory entry.
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= static_cast<uchar>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
        }
    }
    return ~crc;
}

// An archive of stored files written the way a ZIP64 writer does: every size and offset in the
// ZIP64 extra fields, the directory found through the ZIP64 end record and its locator.
QByteArray zip64Archive(const QList<QPair<QByteArray, QByteArray>> &files)
{
    QByteArray archive;
    QByteArray directory;
    for (const auto &file : files) {
        const QByteArray &name = file.first;
        const QByteArray &data = file.second;
        const quint32 crc = crc32Of(data);
        const quint64 offset = quint64(archive.size());
        // Local header: both 32-bit size fields hold 0xffffffff, and the real sizes follow in an
        // extra field of length 20, which covers its 4-byte header and two 8-byte sizes.
        archive += le32(0x04034b50) + le16(45) + le16(0) + le16(0) + le16(0) + le16(0x5821) +
                   le32(crc) + le32(0xffffffff) + le32(0xffffffff) + le16(quint16(name.size())) +
                   le16(20) + name + le16(1) + le16(16) + le64(quint64(data.size())) +
                   le64(quint64(data.size())) + data;
        // Directory entry: the 28-byte extra field holds a 4-byte header plus three 8-byte values,
        // the two sizes and the local header's offset. The 32-bit offset field is also 0xffffffff.
        directory += le32(0x02014b50) + le16(45) + le16(45) + le16(0) + le16(0) + le16(0) +
                     le16(0x5821) + le32(crc) + le32(0xffffffff) + le32(0xffffffff) +
                     le16(quint16(name.size())) + le16(28) + le16(0) + le16(0) + le16(0) + le32(0) +
                     le32(0xffffffff) + name + le16(1) + le16(24) + le64(quint64(data.size())) +
                     le64(quint64(data.size())) + le64(offset);
    }
    const quint64 directoryOffset = quint64(archive.size());
    archive += directory;
    const quint64 record = quint64(archive.size());
    // The ZIP64 end record. Its size field of 44 counts the bytes after its first twelve: 2+2+4+4
    // followed by four 8-byte values, namely both entry counts, the directory length and the
    // directory offset.
    archive += le32(0x06064b50) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
               le64(quint64(files.size())) + le64(quint64(files.size())) +
               le64(quint64(directory.size())) + le64(directoryOffset);
    // The locator carries the ZIP64 end record's offset at byte 8, which the "zip64" damage case
    // overwrites.
    archive += le32(0x07064b50) + le32(0) + le64(record) + le32(1);
    // The classic end record comes last with every count and offset set to its maximum, so a
    // reader must follow the locator to find the directory.
    archive += le32(0x06054b50) + le16(0xffff) + le16(0xffff) + le16(0xffff) + le16(0xffff) +
               le32(0xffffffff) + le32(0xffffffff) + le16(0);
    return archive;
}

// The entries of `archive` as QuaZip lists them, in ZipDirectory's terms.
std::optional<ZipDirectory::Entries> quaZipEntries(const QString &archive)
{
    // QuaZip is the independent reference that ZipDirectory's results are compared with.
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip)) {
        return std::nullopt;
    }
    ZipDirectory::Entries entries;
    for (const QuaZipFileInfo64 &info : zip.getFileInfoList64()) {
        // Names go through toLatin1, which fits the ASCII names these tests use.
        entries.append({info.name.toLatin1(), info.crc, info.uncompressedSize});
    }
    // The error is checked after listing, so a partial list read before a failure is never taken
    // as the reference.
    if (zip.getZipError() != UNZ_OK) {
        return std::nullopt;
    }
    return entries;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads from `archive` in memory, counting what it is asked for.
struct CountingReader
{
    QByteArray archive;
    QList<QPair<qint64, qint64>> asked;

    ZipDirectory::Reader reader()
    {
        // The lambda captures this, so the CountingReader must outlive the reader it returns.
        return [this](qint64 offset, qint64 length) -> std::optional<QByteArray> {
            asked.append({offset, length});
            // A request past either end gives nullopt, as a failed read would, rather than a short
            // array.
            if (offset < 0 || offset + length > archive.size()) {
                return std::nullopt;
            }
            return archive.mid(int(offset), int(length));
        };
    }
};

}  // namespace

class TestZipDirectory : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatThePackerWrites_data();
    void readsWhatThePackerWrites();
    void readsZip64EndRecords();
    void noWholeArchiveHasNoDirectory_data();
    void noWholeArchiveHasNoDirectory();
    void readerThatFailsGivesNothing();

private:
    // An archive of `files` files of `size` bytes each, named "QVLRN<n>.jpg", packed as the
    // client packs a sheet (the last page first), with `comment` bytes of comment.
    QString pack(int files, int size, int comment);

    // One folder serves the whole test object, and pack gives each call its own subfolder named
    // after its arguments.
    QTemporaryDir dir;
};

QString TestZipDirectory::pack(int files, int size, int comment)
{
    // e.g. 2 files of 3000 bytes with no comment go into "2-3000-0".
    const QString folder =
        dir.filePath(QStringLiteral("%1-%2-%3").arg(files).arg(size).arg(comment));
    if (!QDir().mkpath(folder + QStringLiteral("/work"))) {
        return {};
    }
    QStringList paths;
    // Files are written from n = files down to 1 and listed in that order, so the archive's first
    // entry is the highest-numbered page, which readsWhatThePackerWrites checks.
    for (int n = files; n >= 1; --n) {
        const QString path = QStringLiteral("%1/QVLRN%2.jpg").arg(folder).arg(n, 6, 10, QChar('0'));
        QFile file(path);
        // Seed n gives each page its own bytes. A short write returns an empty path, which the
        // callers check.
        if (!file.open(QIODevice::WriteOnly) || file.write(noise(size, quint32(n))) != size) {
            return {};
        }
        paths << path;
    }
    const QString archive = folder + QStringLiteral("/sheet.ZIP");
    if (!ArchivePacker::pack(archive, paths, folder + QStringLiteral("/work"))) {
        return {};
    }
    // The comment is added by reopening the finished archive. It is written on close, so the error
    // is checked after close.
    if (comment > 0) {
        QuaZip zip(archive);
        if (!zip.open(QuaZip::mdAdd)) {
            return {};
        }
        zip.setComment(QString(comment, QLatin1Char('c')));
        zip.close();
        if (zip.getZipError() != ZIP_OK) {
            return {};
        }
    }
    return archive;
}

void TestZipDirectory::readsWhatThePackerWrites_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("comment");
    QTest::addColumn<int>("reads");  // of the archive's bytes

    // reads counts the requests ZipDirectory makes: one when the directory sits in the tail it
    // reads first, two when the directory starts before that tail.
    QTest::newRow("one page") << 1 << 1000 << 0 << 1;
    QTest::newRow("empty page") << 1 << 0 << 0 << 1;
    QTest::newRow("a sheet of large pages") << 2 << 200 * 1024 << 0 << 1;
    // 1100 entries make a directory too long for the tail, so a second read is needed.
    QTest::newRow("directory longer than the last bytes") << 1100 << 10 << 0 << 2;
    QTest::newRow("comment pushes the directory out of the last bytes") << 20 << 5000 << 65000 << 2;
}

void TestZipDirectory::readsWhatThePackerWrites()
{
    QFETCH(int, files);
    QFETCH(int, size);
    QFETCH(int, comment);
    QFETCH(int, reads);
    const QString archive = pack(files, size, comment);
    QVERIFY(!archive.isEmpty());
    const std::optional<ZipDirectory::Entries> expected = quaZipEntries(archive);
    QVERIFY(expected);
    QCOMPARE(expected->size(), files);
    QCOMPARE(expected->first().name,
             QByteArray("QVLRN") + QByteArray::number(files).rightJustified(6, '0') + ".jpg");

    CountingReader counting{contentOf(archive), {}};
    const std::optional<ZipDirectory::Entries> entries =
        ZipDirectory::read(counting.archive.size(), counting.reader());
    QVERIFY(entries);
    // Entries must equal QuaZip's list in order, comparing name, crc and size.
    QVERIFY(*entries == *expected);
    QCOMPARE(counting.asked.size(), reads);
    // The last bytes first.
    QCOMPARE(counting.asked.first().first + counting.asked.first().second,
             qint64(counting.archive.size()));
    QVERIFY(counting.asked.first().second <= ZipDirectory::tailLength);

    // ofFile reads the same archive from disk and must give the same list.
    const std::optional<ZipDirectory::Entries> fromFile = ZipDirectory::ofFile(archive);
    QVERIFY(fromFile);
    QVERIFY(*fromFile == *expected);
}

void TestZipDirectory::readsZip64EndRecords()
{
    // Three stored files, one empty and one over 65535 bytes, listed out of name order, so the
    // comparison also checks entry order.
    const QList<QPair<QByteArray, QByteArray>> files{{"QVLRN000002.jpg", noise(3000, 2)},
                                                     {"QVLRN000001.jpg", QByteArray()},
                                                     {"QVLRN000003.jpg", noise(70000, 3)}};
    const QString path = dir.filePath(QStringLiteral("zip64.ZIP"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(zip64Archive(files)) > 0);
    file.close();
    // The archive is a proper one: QuaZip reads it as well.
    const std::optional<ZipDirectory::Entries> expected = quaZipEntries(path);
    QVERIFY(expected);
    QCOMPARE(expected->size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(expected->at(i).name, files.at(i).first);
        QCOMPARE(expected->at(i).uncompressedSize, quint64(files.at(i).second.size()));
    }

    const std::optional<ZipDirectory::Entries> entries = ZipDirectory::ofFile(path);
    QVERIFY(entries);
    QVERIFY(*entries == *expected);
}

void TestZipDirectory::noWholeArchiveHasNoDirectory_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << "empty";
    QTest::newRow("not an archive") << "noise";
    QTest::newRow("end cut off") << "cut end";
    QTest::newRow("first half only") << "first half";
    QTest::newRow("end record beyond its directory") << "offset";
    QTest::newRow("more entries than the directory holds") << "count";
    QTest::newRow("part of a split archive") << "split";
    QTest::newRow("ZIP64 end record missing") << "zip64";
}

void TestZipDirectory::noWholeArchiveHasNoDirectory()
{
    QFETCH(QString, damage);
    const QString archive = pack(2, 3000, 0);
    QVERIFY(!archive.isEmpty());
    QByteArray bytes = contentOf(archive);
    // With no comment, the archive ends in a 22-byte end record. Its signature is checked so the
    // offsets below hit the intended fields.
    const int end = bytes.size() - 22;
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + end), quint32(0x06054b50));
    if (damage == "empty") {
        bytes.clear();
    } else if (damage == "noise") {
        bytes = noise(5000, 7);
    } else if (damage == "cut end") {
        bytes.chop(10);
    } else if (damage == "first half") {
        bytes.truncate(bytes.size() / 2);
    } else if (damage == "offset") {
        // Sets the directory offset to the archive's length, so the directory would start past the
        // end.
        qToLittleEndian(quint32(bytes.size()), bytes.data() + end + 16);
    } else if (damage == "count") {
        // Both entry counts claim 3 while the directory holds 2.
        qToLittleEndian(quint16(3), bytes.data() + end + 8);
        qToLittleEndian(quint16(3), bytes.data() + end + 10);
    } else if (damage == "split") {
        // A nonzero disk number marks the archive as one part of several.
        qToLittleEndian(quint16(1), bytes.data() + end + 4);
    } else {
        bytes = zip64Archive({{"QVLRN000001.jpg", noise(100, 1)}});
        // The 20-byte locator sits just before the 22-byte end record. Its bytes 8 to 15 hold the
        // ZIP64 end record's offset, and setting them to 0 points at the first local header
        // instead.
        const int locator = bytes.size() - 22 - 20;
        qToLittleEndian(quint64(0), bytes.data() + locator + 8);
    }

    CountingReader counting{bytes, {}};
    // Every kind of damage must give no entries, both from memory and from a file holding the same
    // bytes.
    QVERIFY(!ZipDirectory::read(bytes.size(), counting.reader()));
    const QString path = dir.filePath(QStringLiteral("damaged.ZIP"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    file.close();
    QVERIFY(!ZipDirectory::ofFile(path));
}

void TestZipDirectory::readerThatFailsGivesNothing()
{
    const QString archive = pack(1100, 10, 0);
    QVERIFY(!archive.isEmpty());
    CountingReader counting{contentOf(archive), {}};
    // The tail is given, the directory before it is not.
    const ZipDirectory::Reader tailOnly = [&counting](qint64 offset,
                                                      qint64 length) -> std::optional<QByteArray> {
        if (offset + length != counting.archive.size()) {
            return std::nullopt;
        }
        return counting.archive.mid(int(offset), int(length));
    };
    // Only the tail read succeeds, and with 1100 entries the directory needs a second read, so the
    // whole read gives nothing.
    QVERIFY(!ZipDirectory::read(counting.archive.size(), tailOnly));
    // A reader that always fails gives nothing, and so does a file that does not exist.
    QVERIFY(!ZipDirectory::read(counting.archive.size(),
                                [](qint64, qint64) { return std::optional<QByteArray>(); }));
    QVERIFY(!ZipDirectory::ofFile(dir.filePath(QStringLiteral("none.ZIP"))));
}

QTEST_GUILESS_MAIN(TestZipDirectory)
#include "tst_zipdirectory.moc"
