#pragma once

#include <cstdint>
#include <string>

namespace AlibabaCloud {
namespace OSS {

// What the service tells of a stored object (OssClient::HeadObject), or of the bytes of it that
// it answered (OssClient::GetObject).
class ObjectMetaData
{
public:
    ObjectMetaData() = default;
    ObjectMetaData(int64_t contentLength, uint64_t crc64, std::string eTag);

    int64_t ContentLength() const { return contentLength_; }
    // The CRC-64 of the stored bytes ("x-oss-hash-crc64ecma"); 0 when the service gave none.
    uint64_t CRC64() const { return crc64_; }
    // As the service sent it, quotes included.
    const std::string &ETag() const { return eTag_; }

private:
    int64_t contentLength_ = -1;
    uint64_t crc64_ = 0;
    std::string eTag_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
