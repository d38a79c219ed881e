#pragma once

#include <string>

namespace AlibabaCloud {
namespace OSS {

class MimeType
{
public:
    // By the key's extension, in any case; "application/octet-stream" when unknown.
    static std::string forKey(const std::string &key);
};

}  // namespace OSS
}  // namespace AlibabaCloud
