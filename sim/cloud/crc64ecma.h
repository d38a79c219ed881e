#pragma once

#include <QtGlobal>

namespace cloudsim {

// The CRC-64 that the object storage reports for what it stored ("x-oss-hash-crc64ecma"):
// ECMA-182's polynomial, bits reflected, all ones before and flipped after. Written apart from
// the client's, so that the two check each other.
class Crc64Ecma
{
public:
    void addData(const char *data, qint64 size);
    quint64 result() const { return ~register_; }

private:
    quint64 register_ = ~quint64(0);
};

}  // namespace cloudsim
