#pragma once

#include <QString>

// Scanned pages that could not be saved under their names in the batch folder. The user hears
// of the first one of each batch folder through the tips dialog; a sheet that holds such a page
// is never packed, since the file under its name is another page or none. Safe from any thread:
// the HuaGo library reports from its own.
class UnsavedPages
{
public:
    enum class Reason { TargetExists, WriteFailed };

    // Remembers `page`, the path it was meant for, and tells the user when it is the first
    // unsaved page of its batch folder (a TipEvent posted to eventReceiver).
    static void report(const QString &page, Reason reason);
    static bool contains(const QString &page);
};
