#pragma once

namespace AlibabaCloud {
namespace OSS {

// Process-wide set-up of the network stack, safe to call from any thread. While the SDK is
// not initialised, every operation fails at once with OssError::SdkNotInitialized (or answers
// false) without touching the network. A transfer already running when ShutdownSdk is called
// runs to its end; the stack is torn down after the last one.
void InitializeSdk();
void ShutdownSdk();
bool IsSdkInitialized();

}  // namespace OSS
}  // namespace AlibabaCloud
