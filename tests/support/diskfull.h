#pragma once

#include <QString>

// While it lives, the disk is full for the folders of one name wherever they lie: a file there
// can neither be created nor opened for writing, and no such folder can be made; the calls
// fail with ENOSPC, as on a full disk. Everything else, and reading there, works as before.
// It stands in for the C library's open64 and mkdir (on Linux), which Qt's file classes call,
// so it reaches the code under test in this process without any path of the client's own.
class DiskFull
{
public:
    explicit DiskFull(const QString &folderName);
    ~DiskFull();
    DiskFull(const DiskFull &) = delete;
    DiskFull &operator=(const DiskFull &) = delete;
};
