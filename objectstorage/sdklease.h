#pragma once

namespace AlibabaCloud {
namespace OSS {

// Holds the network stack up for one operation. Obtained only while the SDK is initialised;
// a shutdown during the operation defers the teardown until the last lease is released, so
// that one thread's ShutdownSdk never pulls the stack from under another thread's transfer.
class SdkLease
{
public:
    SdkLease();
    ~SdkLease();
    SdkLease(const SdkLease &) = delete;
    SdkLease &operator=(const SdkLease &) = delete;

    explicit operator bool() const { return held_; }

    static void initialize();
    static void shutdown();
    static bool isInitialized();

private:
    bool held_ = false;
};

}  // namespace OSS
}  // namespace AlibabaCloud
