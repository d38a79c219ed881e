/*
 * Builds an object's metadata from its length, CRC-64 and ETag, moving the ETag in.
 */
#include "objectmetadata.h"

#include <utility>

namespace AlibabaCloud {
namespace OSS {

ObjectMetaData::ObjectMetaData(int64_t contentLength, uint64_t crc64, std::string eTag)
    : contentLength_(contentLength), crc64_(crc64), eTag_(std::move(eTag))
{}

}  // namespace OSS
}  // namespace AlibabaCloud
