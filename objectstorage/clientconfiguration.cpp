/*
 * Each configuration gets its own DefaultRetryStrategy; copies of a configuration share that one
 * strategy through the shared pointer. caFile and caPath start empty.
 */
#include "clientconfiguration.h"

#include "defaultretrystrategy.h"

namespace AlibabaCloud {
namespace OSS {

ClientConfiguration::ClientConfiguration()
    : scheme(Scheme::Https),
      connectTimeoutMs(5000),
      requestTimeoutMs(10000),
      retryStrategy(std::make_shared<DefaultRetryStrategy>(3, 300)),
      verifySSL(true),
      userAgent("scan-objectstorage/1.0"),
      enableCrc64(true),
      enableDateSkewAdjustment(true)
{}

}  // namespace OSS
}  // namespace AlibabaCloud
