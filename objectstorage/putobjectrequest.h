#pragma once

#include "servicerequest.h"

#include <iostream>
#include <memory>
#include <string>

namespace AlibabaCloud {
namespace OSS {

// Stores `content`, from its current read position to its end, as the object `key` (UTF-8)
// of `bucket`. The stream must be seekable: its length is taken by seeking to its end, and it
// is rewound to where it was for each attempt at sending it.
class PutObjectRequest : public ServiceRequest
{
public:
    PutObjectRequest(const std::string &bucket, const std::string &key,
                     const std::shared_ptr<std::iostream> &content);

    const std::string &Bucket() const { return bucket_; }
    const std::string &Key() const { return key_; }
    const std::shared_ptr<std::iostream> &Body() const { return content_; }

private:
    std::string bucket_;
    std::string key_;
    std::shared_ptr<std::iostream> content_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
