/*
 * Constructs a put request by storing the bucket, the key and a shared handle to the content
 * stream, without reading from it.
 */
#include "putobjectrequest.h"

namespace AlibabaCloud {
namespace OSS {

PutObjectRequest::PutObjectRequest(const std::string &bucket, const std::string &key,
                                   const std::shared_ptr<std::iostream> &content)
    : bucket_(bucket), key_(key), content_(content)
{}

}  // namespace OSS
}  // namespace AlibabaCloud
