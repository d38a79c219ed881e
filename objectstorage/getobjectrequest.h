#pragma once

#include "servicerequest.h"

#include <cstdint>
#include <string>

namespace AlibabaCloud {
namespace OSS {

// Reads the object `key` (UTF-8) of `bucket`, whole or the bytes of one range. Its transfer
// progress is not reported.
class GetObjectRequest : public ServiceRequest
{
public:
    GetObjectRequest(const std::string &bucket, const std::string &key);

    const std::string &Bucket() const { return bucket_; }
    const std::string &Key() const { return key_; }

    // The bytes from `start` to `end`, both counted from 0 and both included. An `end` of -1
    // reads to the object's end; a `start` of -1 reads its last `end` bytes.
    void setRange(int64_t start, int64_t end);
    bool hasRange() const { return hasRange_; }
    int64_t RangeStart() const { return start_; }
    int64_t RangeEnd() const { return end_; }

private:
    std::string bucket_;
    std::string key_;
    bool hasRange_ = false;
    int64_t start_ = -1;
    int64_t end_ = -1;
};

}  // namespace OSS
}  // namespace AlibabaCloud
