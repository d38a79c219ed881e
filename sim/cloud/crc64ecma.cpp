/*
 * Computes the CRC-64 byte by byte from a 256-entry lookup table. The table is built once, on
 * first use; the starting register and the final flip are in Crc64Ecma's header.
 */
#include "crc64ecma.h"

#include <array>

namespace cloudsim {

namespace {

std::array<quint64, 256> makeTable()
{
    std::array<quint64, 256> table{};
    for (quint64 byte = 0; byte < 256; ++byte) {
        quint64 value = byte;
        for (int bit = 0; bit < 8; ++bit) {
            // Each of the eight shifts drops the low bit and, when that bit was set, folds in the
            // reflected polynomial.
            value = (value >> 1) ^ ((value & 1) ? 0xC96C5795D7870F42ULL : 0);
        }
        table[byte] = value;
    }
    return table;
}

}  // namespace

void Crc64Ecma::addData(const char *data, qint64 size)
{
    static const std::array<quint64, 256> table = makeTable();
    for (qint64 i = 0; i < size; ++i) {
        register_ = table[(register_ ^ static_cast<uchar>(data[i])) & 0xFF] ^ (register_ >> 8);
    }
}

}  // namespace cloudsim
