#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>

// The central directory of a ZIP archive: its entries in their order, each with its name, CRC-32
// and uncompressed size, found through the archive's end records (ZIP64 ones too). It reads
// through a reader of byte ranges, so that an archive stored elsewhere is read from its last
// bytes and its directory only, never from its entries' data. Safe on any thread.
class ZipDirectory
{
public:
    struct Entry
    {
        QByteArray name;  // as stored, not decoded
        quint32 crc32 = 0;
        quint64 uncompressedSize = 0;

        bool operator==(const Entry &other) const;
        bool operator!=(const Entry &other) const { return !(*this == other); }
    };
    using Entries = QVector<Entry>;

    // `length` bytes of the archive from `offset`; nothing when they cannot be had.
    using Reader = std::function<std::optional<QByteArray>(qint64 offset, qint64 length)>;

    // The archive's last bytes that read() asks for first: its end records behind the longest
    // comment. The directory of a small archive lies within them.
    static constexpr qint64 tailLength = 22 + 0xffff + 20 + 56;

    // The entries of an archive of `size` bytes; nothing when it is no ZIP archive of one part,
    // or `reader` gives nothing. `reader` is asked for the last tailLength bytes (all of them in
    // a smaller archive) and, only for what lies before those, for the directory and the ZIP64
    // end record.
    static std::optional<Entries> read(qint64 size, const Reader &reader);
    // The entries of the archive file `path`; nothing when it cannot be read or is no ZIP archive.
    static std::optional<Entries> ofFile(const QString &path);
};
