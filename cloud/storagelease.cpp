/*
 * Counts leases under one mutex so the SDK is set up by the first lease and shut down by the last.
 */
#include "storagelease.h"

#include "osssdk.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex mutex;
int count = 0;

}  // namespace

StorageLease::StorageLease()
{
    QMutexLocker lock(&mutex);
    // The SDK is set up only when it is not set up already.
    if (count++ == 0 && !AlibabaCloud::OSS::IsSdkInitialized()) {
        AlibabaCloud::OSS::InitializeSdk();
    }
}

StorageLease::~StorageLease()
{
    QMutexLocker lock(&mutex);
    if (--count == 0) {
        AlibabaCloud::OSS::ShutdownSdk();
    }
}

int StorageLease::holders()
{
    QMutexLocker lock(&mutex);
    return count;
}
