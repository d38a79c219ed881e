/*
 * Finds a ZIP archive's central directory by scanning the archive's tail backwards for the end
 * record. When a ZIP64 locator and record are present, it follows them. It then checks that the
 * directory fits before those records and walks the directory's entry headers. Bytes answers
 * ranges from the tail already fetched and asks the reader only for ranges outside it. Any
 * mismatch in the archive's structure yields nothing rather than a partial list.
 */
#include "zipdirectory.h"

#include <QFile>
#include <QtEndian>

namespace {

constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 entrySignature = 0x02014b50;
// Fixed sizes of the end record, the ZIP64 end record, the ZIP64 locator and a directory entry
// header, each without its variable-length part.
constexpr qint64 endSize = 22;
constexpr qint64 zip64EndSize = 56;
constexpr qint64 zip64LocatorSize = 20;
constexpr qint64 entrySize = 46;
constexpr quint16 zip64ExtraId = 0x0001;
// A 32-bit size field holding this value means the real size lies in the ZIP64 extra field.
constexpr quint32 inZip64 = 0xffffffff;
// Thousands of times a sheet's handful of entries: a larger directory is not read.
constexpr qint64 maxDirectorySize = 16 * 1024 * 1024;

// These readers do no bounds check: the caller must know the field lies within bytes.
quint16 u16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint64 u64(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint64>(bytes.constData() + at);
}

// The archive's bytes, from the tail read at first when they lie in it.
class Bytes
{
public:
    // Holds the reader by reference, so a Bytes must not outlive the read() call that made it.
    Bytes(const ZipDirectory::Reader &reader, QByteArray tail, qint64 tailStart)
        : reader(reader), tail(std::move(tail)), tailStart(tailStart)
    {}

    std::optional<QByteArray> at(quint64 offset, quint64 length) const
    {
        // Example: with tailStart 1000 and a 500-byte tail, offset 1200 length 100 is cut from the
        // tail at 200, while offset 900 goes to the reader.
        if (offset >= quint64(tailStart) && offset + length <= quint64(tailStart + tail.size())) {
            return tail.mid(int(offset - quint64(tailStart)), int(length));
        }
        std::optional<QByteArray> read = reader(qint64(offset), qint64(length));
        // A short read counts as failure, so callers may index up to length without further
        // checks.
        if (!read || quint64(read->size()) != length) {
            return std::nullopt;
        }
        return read;
    }

    const ZipDirectory::Reader &reader;
    const QByteArray tail;
    const qint64 tailStart;
};

// The uncompressed size from an entry's ZIP64 extra field, where it comes first.
std::optional<quint64> zip64Size(const QByteArray &extra)
{
    // Walks the extra field as id/length blocks. A block that runs past the field's end stops the
    // walk, and the result is then nothing.
    for (int at = 0; at + 4 <= extra.size();) {
        const quint16 id = u16(extra, at);
        const int length = u16(extra, at + 2);
        if (at + 4 + length > extra.size()) {
            break;
        }
        if (id == zip64ExtraId && length >= 8) {
            return u64(extra, at + 4);
        }
        at += 4 + length;
    }
    return std::nullopt;
}

// Reads count consecutive headers, each 46 fixed bytes followed by its name, extra field and
// comment. The result has exactly count entries, or is nothing.
std::optional<ZipDirectory::Entries> entriesOf(const QByteArray &directory, quint64 count)
{
    ZipDirectory::Entries entries;
    // read() already capped count at directorySize / entrySize (at most about 364,000), so the
    // cast and the reservation stay bounded.
    entries.reserve(int(count));
    qint64 at = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (at + entrySize > directory.size() || u32(directory, at) != entrySignature) {
            return std::nullopt;
        }
        const int nameLength = u16(directory, at + 28);
        const int extraLength = u16(directory, at + 30);
        // Offsets 28, 30 and 32 hold the name, extra-field and comment lengths. For example, a
        // 10-byte name with no extra field or comment puts the next header 56 bytes on.
        const qint64 next = at + entrySize + nameLength + extraLength + u16(directory, at + 32);
        if (next > directory.size()) {
            return std::nullopt;
        }
        ZipDirectory::Entry entry;
        entry.name = directory.mid(int(at + entrySize), nameLength);
        entry.crc32 = u32(directory, at + 16);
        entry.uncompressedSize = u32(directory, at + 24);
        // Only a saturated 32-bit size sends the lookup to the ZIP64 field. If that field is
        // missing, the whole directory is rejected.
        if (entry.uncompressedSize == inZip64) {
            const auto size =
                zip64Size(directory.mid(int(at + entrySize + nameLength), extraLength));
            if (!size) {
                return std::nullopt;
            }
            entry.uncompressedSize = *size;
        }
        entries.append(entry);
        at = next;
    }
    return entries;
}

}  // namespace

// Names are compared as raw bytes, so the same name stored in another encoding differs.
bool ZipDirectory::Entry::operator==(const Entry &other) const
{
    return name == other.name && crc32 == other.crc32 && uncompressedSize == other.uncompressedSize;
}

std::optional<ZipDirectory::Entries> ZipDirectory::read(qint64 size, const Reader &reader)
{
    if (size < endSize) {
        return std::nullopt;
    }
    // A 1000-byte archive is fetched whole (tailStart 0). A 1,000,000-byte one is fetched from
    // byte 934,367, which is size minus 65,633.
    const qint64 tailStart = size - qMin(size, tailLength);
    std::optional<QByteArray> tail = reader(tailStart, size - tailStart);
    if (!tail || tail->size() != size - tailStart) {
        return std::nullopt;
    }
    const Bytes bytes(reader, *tail, tailStart);

    // The last end record whose comment ends within the archive: a comment may hold anything.
    qint64 end = -1;
    // Scanning backwards from the last possible position and stopping at the first hit finds the
    // last qualifying record.
    for (qint64 at = tail->size() - endSize; at >= 0 && end < 0; --at) {
        if (u32(*tail, at) == endSignature && at + endSize + u16(*tail, at + 20) <= tail->size()) {
            end = at;
        }
    }
    if (end < 0) {
        return std::nullopt;
    }
    // End-record fields: the total entry count at 10, the directory size at 12 and the directory
    // offset at 16. The directory must end where the end record starts.
    quint64 count = u16(*tail, end + 10);
    quint64 directorySize = u32(*tail, end + 12);
    quint64 directoryOffset = u32(*tail, end + 16);
    quint64 directoryEnd = quint64(tailStart + end);
    const qint64 locator = end - zip64LocatorSize;
    // A ZIP64 locator sits directly before the end record; when one is found, its record's 64-bit
    // values replace these.
    if (locator >= 0 && u32(*tail, locator) == zip64LocatorSignature) {
        const quint64 recordOffset = u64(*tail, locator + 8);
        // The locator must name disk 0 of 1 disk, and the ZIP64 record must end before the locator
        // begins.
        if (u32(*tail, locator + 4) != 0 || u32(*tail, locator + 16) != 1 ||
            recordOffset + zip64EndSize > quint64(tailStart + locator)) {
            return std::nullopt;
        }
        const std::optional<QByteArray> record = bytes.at(recordOffset, zip64EndSize);
        // Both disk numbers must be 0, and this disk's entry count must equal the total; otherwise
        // the archive spans several parts.
        if (!record || u32(*record, 0) != zip64EndSignature || u32(*record, 16) != 0 ||
            u32(*record, 20) != 0 || u64(*record, 24) != u64(*record, 32)) {
            return std::nullopt;
        }
        count = u64(*record, 32);
        directorySize = u64(*record, 40);
        directoryOffset = u64(*record, 48);
        directoryEnd = recordOffset;
    } else if (u16(*tail, end + 4) != 0 || u16(*tail, end + 6) != 0 ||
               u16(*tail, end + 8) != count) {
        return std::nullopt;  // one part of an archive split over several
    }
    // The directory must stay under the cap, fit between its offset and the end records, and hold
    // at least 46 bytes per counted entry. The subtraction runs only once directoryOffset <=
    // directoryEnd is known, so it cannot wrap.
    if (directorySize > quint64(maxDirectorySize) || directoryOffset > directoryEnd ||
        directorySize > directoryEnd - directoryOffset || count > directorySize / entrySize) {
        return std::nullopt;
    }
    // A directory that lies inside the tail costs no second read.
    const std::optional<QByteArray> directory = bytes.at(directoryOffset, directorySize);
    if (!directory) {
        return std::nullopt;
    }
    return entriesOf(*directory, count);
}

std::optional<ZipDirectory::Entries> ZipDirectory::ofFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The lambda captures file by reference, which is valid because read() finishes before file
    // goes out of scope. Each range is a seek and a read.
    return read(file.size(), [&file](qint64 offset, qint64 length) -> std::optional<QByteArray> {
        if (!file.seek(offset)) {
            return std::nullopt;
        }
        QByteArray bytes = file.read(length);
        if (bytes.size() != length) {
            return std::nullopt;
        }
        return bytes;
    });
}
