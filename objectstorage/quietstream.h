#pragma once

#include <ios>

namespace AlibabaCloud {
namespace OSS {

// A caller's stream may have exceptions switched on; they would be thrown through curl's C
// callbacks. For the life of this guard the stream reports by its state only.
class QuietStream
{
public:
    explicit QuietStream(std::ios &stream);
    ~QuietStream();
    QuietStream(const QuietStream &) = delete;
    QuietStream &operator=(const QuietStream &) = delete;

private:
    std::ios &stream_;
    std::ios::iostate mask_;
};

}  // namespace OSS
}  // namespace AlibabaCloud
