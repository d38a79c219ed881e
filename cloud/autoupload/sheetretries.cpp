/*
 * Keeps each sheet's retry state in two hashes: pauses holds a failure count and a deadline per
 * sheet, firstSeen the time a sheet was first asked about. pause() sets a growing wait, and
 * dueAt() reports the pause's end or else the first-seen time. forget() clears both entries.
 */
#include "sheetretries.h"

#include "servicedurations.h"

#include <algorithm>

void SheetRetries::pause(const QString &sheet)
{
    Pause &pause = pauses[sheet];
    const qint64 limit = ServiceDurations::sheetRetryWaitLimit().count();
    qint64 wait = std::min(limit, qint64(ServiceDurations::sheetRetryWait().count()));
    // Doubles once per earlier failure, capped at the limit; e.g. with a 1000 ms base and an 8000
    // ms limit, failures 0 to 4 give 1000, 2000, 4000, 8000, 8000.
    for (int doubled = 0; doubled < pause.failures && wait < limit; ++doubled) {
        wait = std::min(limit, wait * 2);
    }
    pause.failures += 1;
    pause.until = QDeadlineTimer(wait);
}

bool SheetRetries::isPaused(const QString &sheet) const
{
    const auto found = pauses.constFind(sheet);
    return found != pauses.constEnd() && !found->until.hasExpired();
}

bool SheetRetries::hasFailed(const QString &sheet) const
{
    return pauses.contains(sheet);
}

QDeadlineTimer SheetRetries::pauseEnd(const QString &sheet) const
{
    return pauses.value(sheet).until;
}

QDeadlineTimer SheetRetries::nextPauseEnd() const
{
    QDeadlineTimer first(QDeadlineTimer::Forever);
    for (const Pause &pause : pauses) {
        // Expired pauses are skipped, so the result stays Forever when every pause is over.
        if (!pause.until.hasExpired() && pause.until < first) {
            first = pause.until;
        }
    }
    return first;
}

qint64 SheetRetries::dueAt(const QString &sheet, qint64 now)
{
    const auto paused = pauses.constFind(sheet);
    if (paused != pauses.constEnd()) {
        return paused->until.deadline();
    }
    // Re-inserting the stored value keeps the first time a sheet was seen; later calls with a
    // newer `now` change nothing.
    return *firstSeen.insert(sheet, firstSeen.value(sheet, now));
}

void SheetRetries::forget(const QString &sheet)
{
    pauses.remove(sheet);
    firstSeen.remove(sheet);
}
