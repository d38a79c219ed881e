/*
 * Every method holds the one mutex, so appends from server threads and reads by a test never
 * interleave; entries() returns a copy.
 */
#include "requestjournal.h"

namespace cloudsim {

void RequestJournal::append(const JournalEntry &entry)
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.append(entry);
}

QList<JournalEntry> RequestJournal::entries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void RequestJournal::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

}  // namespace cloudsim
