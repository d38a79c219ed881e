#pragma once

#include <cstddef>
#include <cstdint>

namespace AlibabaCloud {
namespace OSS {

// CRC-64 of ECMA-182 in its reflected form, with all bits set before and flipped after: the
// value the service returns in "x-oss-hash-crc64ecma" (decimal). "123456789" gives
// 0x995DC9BBDF1939FA.
class Crc64
{
public:
    // The CRC of the bytes so far followed by `data`; start with 0 for no bytes.
    static std::uint64_t update(std::uint64_t crc, const void *data, std::size_t size);
};

}  // namespace OSS
}  // namespace AlibabaCloud
