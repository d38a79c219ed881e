#include "quietstream.h"

namespace AlibabaCloud {
namespace OSS {

QuietStream::QuietStream(std::ios &stream) : stream_(stream), mask_(stream.exceptions())
{
    stream_.exceptions(std::ios::goodbit);
}

QuietStream::~QuietStream()
{
    const std::ios::iostate state = stream_.rdstate();
    stream_.clear();
    stream_.exceptions(mask_);
    // The state stays as the operation left it, unless restoring it would throw here.
    if ((state & mask_) == 0) {
        stream_.clear(state);
    }
}

}  // namespace OSS
}  // namespace AlibabaCloud
