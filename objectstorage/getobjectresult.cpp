/*
 * Constructs a GetObject result by moving in the shared content stream, the metadata and the
 * request id.
 */
#include "getobjectresult.h"

#include <utility>

namespace AlibabaCloud {
namespace OSS {

GetObjectResult::GetObjectResult(std::shared_ptr<std::iostream> content, ObjectMetaData metaData,
                                 std::string requestId)
    : content_(std::move(content)), metaData_(std::move(metaData)), requestId_(std::move(requestId))
{}

}  // namespace OSS
}  // namespace AlibabaCloud
