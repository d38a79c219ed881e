// The stand-ins below must be found before the C library's, which only a definition in the
// program itself is: the static library puts this file into the tests that use DiskFull.
#undef _FORTIFY_SOURCE

#include "diskfull.h"

#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#ifdef Q_OS_LINUX
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#endif

namespace {

std::mutex mutex;
std::string refusedFolder;  // "/<name>"; empty while the disk is not full
// Whether a DiskFull lives. The stand-ins read it before anything else, through a builtin, and
// are left out of AddressSanitizer's checks: its runtime calls mkdir for its log folder while it
// sets itself up, before the memory its checks read exists.
bool full = false;

#ifdef Q_OS_LINUX
bool refuses(const char *path)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (refusedFolder.empty() || !path) {
        return false;
    }
    const std::string text(path);
    const auto at = text.find(refusedFolder);
    if (at == std::string::npos) {
        return false;
    }
    const auto end = at + refusedFolder.size();
    return end == text.size() || text[end] == '/';
}

bool writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}
#endif

}  // namespace

#ifdef Q_OS_LINUX
extern "C" __attribute__((no_sanitize("address"))) int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    if (__atomic_load_n(&full, __ATOMIC_ACQUIRE) && writes(flags) && refuses(path)) {
        errno = ENOSPC;
        return -1;
    }
    using Open = int (*)(const char *, int, ...);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open64"));
    return real(path, flags, mode);
}

extern "C" __attribute__((no_sanitize("address"))) int mkdir(const char *path, mode_t mode)
{
    if (__atomic_load_n(&full, __ATOMIC_ACQUIRE) && refuses(path)) {
        errno = ENOSPC;
        return -1;
    }
    using MakeDirectory = int (*)(const char *, mode_t);
    static const auto real = reinterpret_cast<MakeDirectory>(dlsym(RTLD_NEXT, "mkdir"));
    return real(path, mode);
}
#endif

DiskFull::DiskFull(const QString &folderName)
{
    std::lock_guard<std::mutex> lock(mutex);
    refusedFolder = '/' + folderName.toStdString();
    __atomic_store_n(&full, true, __ATOMIC_RELEASE);
}

DiskFull::~DiskFull()
{
    std::lock_guard<std::mutex> lock(mutex);
    __atomic_store_n(&full, false, __ATOMIC_RELEASE);
    refusedFolder.clear();
}
