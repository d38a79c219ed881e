#pragma once

#include <QString>

// Sets a file's modification time to now without writing to it, also while another handle of
// this process holds it open without sharing (as a lock file is held).
class FileTouch
{
public:
    static bool touch(const QString &path);
};
