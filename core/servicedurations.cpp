/*
 * Reads each time limit in milliseconds from its environment variable. The built-in default is
 * kept when the variable is unset, not a whole number, or not positive. The late-report window is
 * also raised to at least the request timeout.
 */
#include "servicedurations.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace {

ServiceDurations::Milliseconds durationOrDefault(const char *variable,
                                                 ServiceDurations::Milliseconds fallback)
{
    bool valid = false;
    // Each call reads the environment afresh, so nothing is cached. An unset variable reads as
    // empty text, which fails the conversion.
    const qint64 overridden = qEnvironmentVariable(variable).toLongLong(&valid);
    // A value of 0 or below, or text such as "5s" that toLongLong rejects, gives the fallback. For
    // example, SCAN_CONNECT_TIMEOUT_MS=2500 gives 2.5 s.
    return valid && overridden > 0 ? ServiceDurations::Milliseconds(overridden) : fallback;
}

}  // namespace

using namespace std::chrono_literals;

ServiceDurations::Milliseconds ServiceDurations::connectTimeout()
{
    return durationOrDefault("SCAN_CONNECT_TIMEOUT_MS", 15s);
}

ServiceDurations::Milliseconds ServiceDurations::requestTimeout()
{
    return durationOrDefault("SCAN_REQUEST_TIMEOUT_MS", 60s);
}

ServiceDurations::Milliseconds ServiceDurations::downloadTimeout()
{
    return durationOrDefault("SCAN_DOWNLOAD_TIMEOUT_MS", 30min);
}

ServiceDurations::Milliseconds ServiceDurations::storageConnectTimeout()
{
    return durationOrDefault("SCAN_STORAGE_CONNECT_TIMEOUT_MS", 5s);
}

ServiceDurations::Milliseconds ServiceDurations::storageStallTimeout()
{
    return durationOrDefault("SCAN_STORAGE_STALL_TIMEOUT_MS", 10s);
}

ServiceDurations::Milliseconds ServiceDurations::storageRetryWait()
{
    return durationOrDefault("SCAN_STORAGE_RETRY_WAIT_MS", 300ms);
}

ServiceDurations::Milliseconds ServiceDurations::sheetRetryWait()
{
    return durationOrDefault("SCAN_SHEET_RETRY_WAIT_MS", 5s);
}

ServiceDurations::Milliseconds ServiceDurations::sheetRetryWaitLimit()
{
    return durationOrDefault("SCAN_SHEET_RETRY_LIMIT_MS", 5min);
}

ServiceDurations::Milliseconds ServiceDurations::lateReportWindow()
{
    // Example: with SCAN_REQUEST_TIMEOUT_MS=600000 (10 min) and the window at its 5 min default,
    // the result is 10 min.
    return std::max(durationOrDefault("SCAN_LATE_REPORT_WINDOW_MS", 5min), requestTimeout());
}

ServiceDurations::Milliseconds ServiceDurations::sessionLockStale()
{
    return durationOrDefault("SCAN_SESSION_LOCK_STALE_MS", 10min);
}
