#pragma once

#include "objectmetadata.h"

#include <iostream>
#include <memory>
#include <string>

namespace AlibabaCloud {
namespace OSS {

// What a GetObject brought: the bytes the service answered, in memory, and what it told of them.
class GetObjectResult
{
public:
    GetObjectResult() = default;
    GetObjectResult(std::shared_ptr<std::iostream> content, ObjectMetaData metaData,
                    std::string requestId);

    // Read from its start. Null only in a default-constructed result.
    const std::shared_ptr<std::iostream> &Content() const { return content_; }
    // ContentLength() is the number of bytes in Content(); CRC64() and ETag() are the whole
    // object's, also for a range.
    const ObjectMetaData &Metadata() const { return metaData_; }
    const std::string &RequestId() const { return requestId_; }

private:
    std::shared_ptr<std::iostream> content_;
    ObjectMetaData metaData_;
    std::string requestId_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
