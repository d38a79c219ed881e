/*
 * Changes only a file's times, not its content, and returns false when the file cannot be opened
 * for attributes or the time cannot be set.
 */
#include "filetouch.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

bool FileTouch::touch(const QString &path)
{
#ifdef Q_OS_WIN
    // Attributes are outside the sharing rules: the holder's handle does not stand in the way.
    HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Null creation and access times leave those two unchanged.
    const bool set = SetFileTime(file, nullptr, nullptr, &now) != FALSE;
    CloseHandle(file);
    return set;
#else
    // A null times array sets both the access and the modification time to now without opening the
    // file, and AT_FDCWD resolves a relative path from the working directory.
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0;
#endif
}
