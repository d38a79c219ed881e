/*
 * Forwards the public SDK set-up, shutdown and status queries to SdkLease's static functions.
 */
#include "osssdk.h"

#include "sdklease.h"

namespace AlibabaCloud {
namespace OSS {

void InitializeSdk()
{
    SdkLease::initialize();
}

void ShutdownSdk()
{
    SdkLease::shutdown();
}

bool IsSdkInitialized()
{
    return SdkLease::isInitialized();
}

}  // namespace OSS
}  // namespace AlibabaCloud
