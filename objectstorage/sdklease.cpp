/*
 * Reference-counts curl's global state behind one process-wide mutex. initialize() brings the
 * stack up once, and each lease taken while initialised counts one more user. curl_global_cleanup
 * runs only when the SDK is shut down and no lease is left, whichever of the two comes last. For
 * example, after initialize, lease A, then shutdown, the stack stays up with one lease, and A's
 * destructor tears it down.
 */
#include "sdklease.h"

#include <curl/curl.h>

#include <mutex>

namespace AlibabaCloud {
namespace OSS {

namespace {

struct SdkState
{
    std::mutex mutex;
    bool initialized = false;
    bool stackUp = false;  // curl_global_init done and not yet undone
    int leases = 0;
};

SdkState &state()
{
    static SdkState instance;
    return instance;
}

void tearDownIfUnused(SdkState &sdk)
{
    // All three conditions are needed, so neither a shutdown with leases out nor the last lease of
    // a still-initialised SDK cleans up.
    if (!sdk.initialized && sdk.leases == 0 && sdk.stackUp) {
        curl_global_cleanup();
        sdk.stackUp = false;
    }
}

}  // namespace

SdkLease::SdkLease()
{
    SdkState &sdk = state();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    if (sdk.initialized) {
        ++sdk.leases;
        held_ = true;
    }
}

SdkLease::~SdkLease()
{
    if (!held_) {
        return;
    }
    SdkState &sdk = state();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    --sdk.leases;
    tearDownIfUnused(sdk);
}

void SdkLease::initialize()
{
    SdkState &sdk = state();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    if (sdk.initialized) {
        return;
    }
    // After a shutdown with leases still out the stack is still up, so initialising again reuses
    // it without a second curl_global_init. A failed init leaves the SDK uninitialised so that a
    // later call can try again.
    if (!sdk.stackUp) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return;
        }
        sdk.stackUp = true;
    }
    sdk.initialized = true;
}

void SdkLease::shutdown()
{
    SdkState &sdk = state();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.initialized = false;
    tearDownIfUnused(sdk);
}

bool SdkLease::isInitialized()
{
    SdkState &sdk = state();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    return sdk.initialized;
}

}  // namespace OSS
}  // namespace AlibabaCloud
