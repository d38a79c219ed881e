#pragma once

#include <string>

namespace AlibabaCloud {
namespace OSS {

class PutObjectResult
{
public:
    PutObjectResult() = default;
    PutObjectResult(std::string eTag, std::string requestId);

    // As the service sent it, quotes included.
    const std::string &ETag() const { return eTag_; }
    const std::string &RequestId() const { return requestId_; }

private:
    std::string eTag_;
    std::string requestId_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
