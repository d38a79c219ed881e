#include "clientconfiguration.h"

namespace AlibabaCloud {
namespace OSS {

ClientConfiguration::ClientConfiguration()
    : scheme(Scheme::Https),
      connectTimeoutMs(5000),
      requestTimeoutMs(30000),
      verifySSL(true),
      userAgent("scan-objectstorage/1.0")
{}

}  // namespace OSS
}  // namespace AlibabaCloud
