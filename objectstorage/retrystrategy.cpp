#include "retrystrategy.h"

namespace AlibabaCloud {
namespace OSS {

RetryStrategy::~RetryStrategy() = default;

}  // namespace OSS
}  // namespace AlibabaCloud
