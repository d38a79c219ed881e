#pragma once

// What the automatic upload still holds of one session: its answer sheets not delivered yet,
// wherever they lie, and how many of them failed and wait for their next try. The scan session
// learns it through the function its window gives it (ScanSession::setUploadBacklog): the
// upload lives a floor above the scan session.
struct UploadBacklog
{
    int waiting = 0;
    int failed = 0;
};
