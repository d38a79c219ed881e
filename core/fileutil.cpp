#include "fileutil.h"

#include "singleton.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include <algorithm>

namespace {

QStringList numericallySorted(QStringList names)
{
    // The C locale's collation compares code points and ignores numeric mode, which would
    // put batch 10 before batch 2.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator{locale};
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QStringList entryNames(const QString &path, QDir::Filters filters)
{
    // QDir takes an empty path for the working directory, which is no folder of ours.
    const QDir dir(path);
    if (path.isEmpty() || !dir.exists()) {
        return {};
    }
    return numericallySorted(dir.entryList(filters | QDir::NoDotAndDotDot, QDir::NoSort));
}

}  // namespace

FileUtil *FileUtil::instance()
{
    return Singleton<FileUtil>::instance([] { return new FileUtil(QCoreApplication::instance()); });
}

bool FileUtil::copyFile(const QString &source, const QString &target) const
{
    // Like QFile::copy, an existing target is never replaced, nor are its permissions touched.
    if (!QFile::copy(source, target)) {
        return false;
    }
    // A read-only attribute taken over from the library's file would keep the page from being
    // removed later; the page itself is there either way.
    if (!QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner)) {
        qWarning() << "Page left read-only:" << target;
    }
    return true;
}

void FileUtil::deleteDirectory(const QString &path) const
{
    QDir dir(path);
    if (!dir.exists()) {
        return;
    }
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            deleteDirectory(entry.absoluteFilePath());
            dir.rmdir(entry.fileName());
        } else {
            dir.remove(entry.fileName());
        }
    }
}

bool FileUtil::deleteFile(const QString &path) const
{
    return !QFile::exists(path) || QFile::remove(path);
}

bool FileUtil::fileExists(const QString &path) const
{
    return QFile::exists(path);
}

QString FileUtil::appPath() const
{
    return QCoreApplication::applicationDirPath();
}

QStringList FileUtil::dirNames(const QString &path) const
{
    return entryNames(path, QDir::Dirs);
}

QStringList FileUtil::fileNames(const QString &path) const
{
    return entryNames(path, QDir::Files);
}

QStringList FileUtil::sortedNumerically(const QStringList &names) const
{
    return numericallySorted(names);
}

QString FileUtil::fileName(const QString &path) const
{
    return QFileInfo(path).fileName();
}

QString FileUtil::makeFileName(int number) const
{
    // Called by scanner libraries on threads of their own: QDate::toString goes through Qt's
    // calendar registry, which its first concurrent callers can find empty, and then names a
    // page without its day.
    const QDate today = QDate::currentDate();
    return QStringLiteral("%1%2%3%4")
        .arg(today.year(), 4, 10, QLatin1Char('0'))
        .arg(today.month(), 2, 10, QLatin1Char('0'))
        .arg(today.day(), 2, 10, QLatin1Char('0'))
        .arg(number, 6, 10, QLatin1Char('0'));
}

QString FileUtil::pathComponent(const QString &name) const
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString component = name;
    for (QChar &character : component) {
        if (character.unicode() < 0x20 || forbidden.contains(character)) {
            character = QLatin1Char('_');
        }
    }
    if (component.count(QLatin1Char('.')) == component.size()) {
        component.fill(QLatin1Char('_'), qMax(1, component.size()));
    }
    return component;
}

QList<QFileInfo> FileUtil::filesByCreated(const QString &dir, const QString &suffix) const
{
    if (!QDir(dir).exists()) {
        return {};
    }
    QList<QFileInfo> files;
    QDirIterator it(dir, {QStringLiteral("*") + suffix},
                    QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isFile()) {
            files.prepend(it.fileInfo());
        }
    }
    // Archives packed in one burst can share a creation time; every one of them is listed.
    auto created = [](const QFileInfo &file) {
        return file.birthTime().isValid() ? file.birthTime() : file.metadataChangeTime();
    };
    std::stable_sort(files.begin(), files.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        return created(a) > created(b);
    });
    return files;
}

void FileUtil::makePath(const QString &path) const
{
    const bool absolute = path.startsWith(QLatin1Char('/')) || path.contains(QLatin1String(":/"));
    const QString folder = absolute ? path : QStringLiteral("%1/%2").arg(appPath(), path);
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
    }
}

void FileUtil::openPath(const QString &path) const
{
    // No folder yet (before any session): the file browser opens at the top of the file system
    // rather than not at all.
    QDesktopServices::openUrl(path.isEmpty() ? QUrl(QStringLiteral("file:///"))
                                             : QUrl::fromLocalFile(path));
}
