/*
 * Holds the ETag and request id of a finished upload, both moved in from the caller.
 */
#include "putobjectresult.h"

#include <utility>

namespace AlibabaCloud {
namespace OSS {

PutObjectResult::PutObjectResult(std::string eTag, std::string requestId)
    : eTag_(std::move(eTag)), requestId_(std::move(requestId))
{}

}  // namespace OSS
}  // namespace AlibabaCloud
