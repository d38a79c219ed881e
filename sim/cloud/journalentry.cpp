/*
 * Looks up single values in a recorded request: the first query item with a name, or a header by
 * its lower-cased name.
 */
#include "journalentry.h"

QString JournalEntry::queryValue(const QString &name) const
{
    for (const auto &item : query) {
        if (item.first == name) {
            return item.second;
        }
    }
    return {};
}

QByteArray JournalEntry::header(const QByteArray &name) const
{
    return headers.value(name.toLower());
}
