#pragma once

#include "journalentry.h"

#include <QList>

#include <mutex>

namespace cloudsim {

// Every request the cloud has answered, in the order the answers were decided.
class RequestJournal
{
public:
    void append(const JournalEntry &entry);
    QList<JournalEntry> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    QList<JournalEntry> entries_;
};

}  // namespace cloudsim
