#pragma once

#include <QString>
#include <QThreadPool>

#include <atomic>

// Empties a folder at once and removes what it held in the background. Removing the thousands
// of pages of a stack would hold the caller: the folder is moved aside in one rename and made
// anew, and what was moved aside is removed entry by entry on a worker thread of the sweeper's
// own. A sweep also removes what earlier sweeps of the folder left aside, when their sweeper
// went or the process ended before they were done.
//
// Destroying the sweeper stops its removal after the entry in hand, so that nobody waits for it
// to finish and nothing of it runs on afterwards. Used from one thread.
class FolderSweeper
{
public:
    FolderSweeper();
    ~FolderSweeper();
    FolderSweeper(const FolderSweeper &) = delete;
    FolderSweeper &operator=(const FolderSweeper &) = delete;

    // Leaves `folder` empty. When it cannot be moved aside, its content is removed here.
    void empty(const QString &folder);

private:
    // False when the sweeper stopped before the tree at `path` was gone.
    bool removeTree(const QString &path) const;

    std::atomic<bool> stopping{false};
    QThreadPool worker;  // destroyed, and so waited for, before `stopping`
};
