#pragma once

#include <QLibrary>
#include <QString>

// A vendor library bound at run time by its file name, looked for the way Windows does it:
// the application directory first, then the system's search path.
class NativeLibrary
{
public:
    explicit NativeLibrary(const QString &fileName);
    ~NativeLibrary();

    NativeLibrary(const NativeLibrary &) = delete;
    NativeLibrary &operator=(const NativeLibrary &) = delete;

    bool load();
    bool unload();
    bool isLoaded() const;
    QFunctionPointer resolve(const char *symbol) const;
    // An entry exported by ordinal on Windows; other systems have no ordinals and export the
    // same entry by its name.
    QFunctionPointer resolveOrdinal(int ordinal, const char *name) const;
    QString errorString() const;

    // The path that load() tries first: the file in the application directory when it exists.
    static QString locate(const QString &fileName);

private:
    QLibrary library;
};
