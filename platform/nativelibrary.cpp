/*
 * Wraps one QLibrary whose file name is fixed at construction by locate(). resolve() and
 * resolveOrdinal() return null until load() has succeeded, rather than loading on demand.
 */
#include "nativelibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

NativeLibrary::NativeLibrary(const QString &fileName)
{
    library.setFileName(locate(fileName));
}

// Like a module handle, a bound library stays mapped until it is freed explicitly.
NativeLibrary::~NativeLibrary() = default;

bool NativeLibrary::load()
{
    return library.load();
}

bool NativeLibrary::unload()
{
    return library.unload();
}

bool NativeLibrary::isLoaded() const
{
    return library.isLoaded();
}

QFunctionPointer NativeLibrary::resolve(const char *symbol) const
{
    // QLibrary::resolve is not const, hence the cast. The loaded check keeps resolve from loading
    // the library by itself.
    return library.isLoaded() ? const_cast<QLibrary &>(library).resolve(symbol) : nullptr;
}

QFunctionPointer NativeLibrary::resolveOrdinal(int ordinal, const char *name) const
{
    if (!library.isLoaded()) {
        return nullptr;
    }
#ifdef Q_OS_WIN
    Q_UNUSED(name)
    HMODULE module = GetModuleHandleW(reinterpret_cast<LPCWSTR>(library.fileName().utf16()));
    return module ? reinterpret_cast<QFunctionPointer>(
                        GetProcAddress(module, reinterpret_cast<LPCSTR>(quintptr(ordinal))))
                  : nullptr;
#else
    Q_UNUSED(ordinal)
    return resolve(name);
#endif
}

QString NativeLibrary::errorString() const
{
    return library.errorString();
}

QString NativeLibrary::locate(const QString &fileName)
{
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
    // For example, "CP3API.DLL" beside the executable gives its full path. Otherwise the bare name
    // is left for the system's own search.
    return QFileInfo(inAppDir).isFile() ? inAppDir : fileName;
}
