#pragma once

#include <chrono>

// Every time limit of the client's exchanges with the cloud. Each has a default chosen for a
// school network (slow uplinks, proxies that stall) and an environment override in
// milliseconds, so that tests and the demo can shorten them without a rebuild.
class ServiceDurations
{
public:
    using Milliseconds = std::chrono::milliseconds;

    // Longest silence of a service request, the connection set-up included.
    static Milliseconds connectTimeout();  // SCAN_CONNECT_TIMEOUT_MS, 15 s
    // Longest whole exchange with the user and exam services.
    static Milliseconds requestTimeout();  // SCAN_REQUEST_TIMEOUT_MS, 60 s
    // Longest download of a patch from the update server.
    static Milliseconds downloadTimeout();  // SCAN_DOWNLOAD_TIMEOUT_MS, 30 min

    // The object storage: connection set-up, and the longest a transfer may go without progress.
    static Milliseconds storageConnectTimeout();  // SCAN_STORAGE_CONNECT_TIMEOUT_MS, 5 s
    static Milliseconds storageStallTimeout();    // SCAN_STORAGE_STALL_TIMEOUT_MS, 10 s
    // The first wait before a failed storage request is tried again; each retry waits twice as
    // long as the one before.
    static Milliseconds storageRetryWait();  // SCAN_STORAGE_RETRY_WAIT_MS, 300 ms

    // How long an answer sheet whose upload failed waits before it is tried again, after its
    // first failure; each further failure doubles the wait, up to the limit.
    static Milliseconds sheetRetryWait();       // SCAN_SHEET_RETRY_WAIT_MS, 5 s
    static Milliseconds sheetRetryWaitLimit();  // SCAN_SHEET_RETRY_LIMIT_MS, 5 min

    // How long after a report was sent the exam service may still record it, its answer lost
    // or come too late: until then a look-up that misses it does not send it again. Never
    // shorter than requestTimeout().
    static Milliseconds lateReportWindow();  // SCAN_LATE_REPORT_WINDOW_MS, 5 min

    // How long a session's lock left by another computer, or one that cannot be read (a power
    // cut), keeps its session from this client without being refreshed by its holder. A holder
    // refreshes its locks far more often than that.
    static Milliseconds sessionLockStale();  // SCAN_SESSION_LOCK_STALE_MS, 10 min
};
