#include "nativelibrary.h"

#include <QCoreApplication>
#include <QFileInfo>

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
    return library.isLoaded() ? const_cast<QLibrary &>(library).resolve(symbol) : nullptr;
}

QString NativeLibrary::errorString() const
{
    return library.errorString();
}

QString NativeLibrary::locate(const QString &fileName)
{
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + fileName;
    return QFileInfo(inAppDir).isFile() ? inAppDir : fileName;
}
