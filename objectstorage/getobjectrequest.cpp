/*
 * Stores the bucket, the key and an optional byte range for an object read.
 */
#include "getobjectrequest.h"

namespace AlibabaCloud {
namespace OSS {

GetObjectRequest::GetObjectRequest(const std::string &bucket, const std::string &key)
    : bucket_(bucket), key_(key)
{}

// A later call replaces the range; once set, it cannot be cleared.
void GetObjectRequest::setRange(int64_t start, int64_t end)
{
    hasRange_ = true;
    start_ = start;
    end_ = end;
}

}  // namespace OSS
}  // namespace AlibabaCloud
