/*
 * Computes the CRC-64 with eight 256-entry tables built at compile time. Table 0 is the
 * byte-at-a-time table, and each further table advances a table-0 result by one more zero byte.
 * Eight lookups therefore fold in a whole eight-byte word. Bytes left over past a multiple of
 * eight go through table 0 one at a time.
 */
#include "crc64.h"

#include <array>

namespace AlibabaCloud {
namespace OSS {

namespace {

constexpr std::uint64_t reflectedPolynomial = 0xC96C5795D7870F42ULL;

using Tables = std::array<std::array<std::uint64_t, 256>, 8>;

// Eight tables, so that the loop below folds in eight bytes per step: the CRC is computed
// while an archive is sent and must keep up with the network.
constexpr Tables makeTables()
{
    Tables tables{};
    for (std::uint64_t byte = 0; byte < 256; ++byte) {
        std::uint64_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            // One shift per bit: when the low bit is set, the polynomial is folded in.
            crc = (crc & 1) ? (crc >> 1) ^ reflectedPolynomial : crc >> 1;
        }
        tables[0][byte] = crc;
    }
    for (std::size_t table = 1; table < tables.size(); ++table) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint64_t previous = tables[table - 1][byte];
            // For example, tables[1][b] is the CRC state of byte b followed by one zero byte.
            tables[table][byte] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr Tables tables = makeTables();

// Builds the word in little-endian order on any host, so the low byte of crc meets the first data
// byte.
std::uint64_t littleEndian64(const unsigned char *bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace

std::uint64_t Crc64::update(std::uint64_t crc, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    // Inverting on entry and on exit lets calls chain: update(update(0, a), b) equals the CRC of a
    // followed by b.
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        crc ^= littleEndian64(bytes);
        crc = tables[7][crc & 0xFF] ^ tables[6][(crc >> 8) & 0xFF] ^ tables[5][(crc >> 16) & 0xFF] ^
              tables[4][(crc >> 24) & 0xFF] ^ tables[3][(crc >> 32) & 0xFF] ^
              tables[2][(crc >> 40) & 0xFF] ^ tables[1][(crc >> 48) & 0xFF] ^ tables[0][crc >> 56];
    }
    for (; size > 0; --size, ++bytes) {
        crc = tables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace OSS
}  // namespace AlibabaCloud
