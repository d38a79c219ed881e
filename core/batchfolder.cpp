/*
 * Builds and parses the names of the scan tree: scan root, course, day and batch folders, the pack
 * folders, page files and sheet archives. Static helpers compose paths from FileUtil's application
 * path and name cleaning, and list folders through FileUtil's numerically sorted names. A
 * BatchFolder holds only its path and reads the disk afresh on each call. pageNumber turns file
 * names into numbers, pages() gathers them into a map, and completeSheets and sheetPages cut that
 * map into sheets; archives are judged by name alone through firstPageOf and isSheetArchiveName.
 */
#include "batchfolder.h"

#include "appconstants.h"
#include "fileutil.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace {

// pageNumber skips this many digits after the prefix and reads only what follows, so
// "12345678000012" gives page 12.
constexpr int dayDigits = 8;  // "yyyyMMdd" before the page number

// Empty text fails, and only ASCII 0 to 9 pass, so a sign or space never makes a name a number.
bool digitsOnly(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// The value of a decimal text, when it is one that an int can hold.
int boundedNumber(const QString &digits)
{
    // Leading zeros are dropped but the last digit is kept, so "000" becomes "0" and "000012"
    // becomes "12"; zero padding then never counts against the ten-digit limit.
    int first = 0;
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0')) {
        ++first;
    }
    const QString significant = digits.mid(first);
    // Ten digits at most reach int's range; more could overflow the parse itself.
    if (significant.size() > 10) {
        return -1;
    }
    // Ten digits always fit a qint64, so this parse cannot overflow; "2147483648", one above int's
    // maximum, gives -1, which callers read as no number.
    const qint64 value = significant.toLongLong();
    return value <= std::numeric_limits<int>::max() ? int(value) : -1;
}

QString joined(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

}  // namespace

BatchFolder::BatchFolder(const QString &path) : path_(path) {}

QString BatchFolder::scanRoot()
{
    return joined(FileUtil::instance()->appPath(), AppConstants::scanFileDir);
}

QString BatchFolder::courseFolder(const QString &course)
{
    return joined(scanRoot(), FileUtil::instance()->pathComponent(course));
}

QString BatchFolder::courseDayFolder(const QString &course, const QDate &day)
{
    return joined(courseFolder(course), day.toString(QStringLiteral("yyyyMMdd")));
}

BatchFolder BatchFolder::next(const QString &courseDayFolder)
{
    // Example: batch folders "1", "3" and "notes" give highest 3 and a new batch 4; toInt's flag
    // also drops digit names beyond int's range.
    int highest = 0;
    const QStringList names = FileUtil::instance()->dirNames(courseDayFolder);
    for (const QString &name : names) {
        // A folder of any other name must not lead a new session into an earlier batch.
        bool fits = false;
        const int number = name.toInt(&fits);
        if (digitsOnly(name) && fits) {
            highest = qMax(highest, number);
        }
    }
    int next = highest + 1;
    // dirNames lists folders only, so a plain file named "4" is found here and the new batch
    // becomes 5.
    while (QFileInfo::exists(joined(courseDayFolder, QString::number(next)))) {
        ++next;  // a file of that name, say
    }
    return BatchFolder(joined(courseDayFolder, QString::number(next)));
}

QList<BatchFolder> BatchFolder::all(const QString &scanRoot)
{
    // Every folder at the third level counts as a batch, numbered or not; a missing root or level
    // adds nothing, since dirNames answers empty for a missing folder.
    QList<BatchFolder> batches;
    FileUtil *files = FileUtil::instance();
    for (const QString &course : files->dirNames(scanRoot)) {
        const QString courseDir = joined(scanRoot, course);
        for (const QString &day : files->dirNames(courseDir)) {
            const QString dayDir = joined(courseDir, day);
            for (const QString &batch : files->dirNames(dayDir)) {
                batches << BatchFolder(joined(dayDir, batch));
            }
        }
    }
    return batches;
}

BatchFolder BatchFolder::ofPackedArchive(const QString &archivePath)
{
    const QFileInfo archive(archivePath);
    // The archive's own folder must be a pack folder: for ".../3/PACKPAIR/x.zip" that is
    // "PACKPAIR", and the batch is its parent, ".../3".
    if (!isPackDirName(archive.dir().dirName())) {
        return BatchFolder();
    }
    return BatchFolder(QFileInfo(archive.absolutePath()).absolutePath());
}

int BatchFolder::number() const
{
    const QString name = QFileInfo(path_).fileName();
    // A name that is not all digits, or exceeds int, gives 0: boundedNumber's -1 is lifted to 0 by
    // qMax.
    return digitsOnly(name) ? qMax(0, boundedNumber(name)) : 0;
}

QString BatchFolder::relativePath(const QString &scanRoot) const
{
    // Both paths are made absolute and cleaned so relative or "./" forms compare alike; requiring
    // the root plus "/" keeps a sibling such as "ScanFile2" out and makes the root itself answer
    // empty.
    const QString root = QDir::cleanPath(QFileInfo(scanRoot).absoluteFilePath());
    const QString batch = QDir::cleanPath(QFileInfo(path_).absoluteFilePath());
    if (!batch.startsWith(root + QLatin1Char('/'))) {
        return QString();
    }
    return batch.mid(root.size() + 1);
}

QString BatchFolder::packPairDir() const
{
    return joined(path_, AppConstants::packPairName);
}

QString BatchFolder::transferPackPairDir() const
{
    return joined(path_, AppConstants::transferPackPairName);
}

QString BatchFolder::upPackPairDir() const
{
    return joined(path_, AppConstants::upPackPairName);
}

QString BatchFolder::uploadRecordDir() const
{
    return joined(path_, AppConstants::uploadRecordName);
}

QStringList BatchFolder::packDirs() const
{
    return {packPairDir(), transferPackPairDir(), upPackPairDir()};
}

bool BatchFolder::isPackDirName(const QString &name)
{
    return name == AppConstants::packPairName || name == AppConstants::transferPackPairName ||
           name == AppConstants::upPackPairName;
}

QString BatchFolder::pageFileName(int number, const QString &extension)
{
    return AppConstants::imageFilePrefix + FileUtil::instance()->makeFileName(number) + extension;
}

QString BatchFolder::pagePath(int number, const QString &extension) const
{
    return joined(path_, pageFileName(number, extension));
}

int BatchFolder::pageNumber(const QString &fileName)
{
    // A page has one extension: archives and working copies named after it have more.
    if (!fileName.startsWith(AppConstants::imageFilePrefix) ||
        fileName.count(QLatin1Char('.')) != 1) {
        return -1;
    }
    // Example: prefix plus "12345678000012.jpg" yields digits "12345678000012", whose page part
    // "000012" gives 12; the same name with ".zip" added has two dots and fails above.
    const QString digits =
        fileName.mid(AppConstants::imageFilePrefix.size()).section(QLatin1Char('.'), 0, 0);
    // At least one digit must follow the eight day digits.
    if (digits.size() <= dayDigits || !digitsOnly(digits)) {
        return -1;
    }
    const int number = boundedNumber(digits.mid(dayDigits));
    if (number < 0) {
        qWarning() << "Not a page: its number is beyond any page count:" << fileName;
        return -1;
    }
    // Page 0 is no page: numbering starts at 1.
    return number > 0 ? number : -1;
}

QMap<int, QString> BatchFolder::pages() const
{
    QMap<int, QString> pages;
    const QStringList files = QDir(path_).entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int number = pageNumber(file);
        if (number > 0 && !pages.contains(number)) {
            pages.insert(number, file);
        }
    }
    return pages;
}

QList<QStringList> BatchFolder::completeSheets(int pagesPerSheet) const
{
    QList<QStringList> sheets;
    if (pagesPerSheet < 1) {
        return sheets;
    }
    QStringList sheet;  // the pages found of one sheet, in page order
    // A group becomes a sheet only at full size, and partial groups are dropped; reversing gives
    // last page first. An empty group never passes, since pagesPerSheet is at least 1.
    const auto takeIfComplete = [&] {
        if (sheet.size() == pagesPerSheet) {
            std::reverse(sheet.begin(), sheet.end());
            sheets << sheet;
        }
        sheet.clear();
    };
    // Starting at -1 makes the first page open a new group.
    qint64 sheetIndex = -1;
    const QMap<int, QString> found = pages();
    for (auto page = found.cbegin(); page != found.cend(); ++page) {
        // Example with 2 pages per sheet: pages 1, 2, 3, 5, 6 fall in groups 0, 0, 1, 2, 2, giving
        // sheets [2, 1] and [6, 5]; page 3 alone is dropped.
        const qint64 index = (qint64(page.key()) - 1) / pagesPerSheet;
        if (index != sheetIndex) {
            takeIfComplete();
            sheetIndex = index;
        }
        sheet << joined(path_, page.value());
    }
    // Closes the last group, which no later page would close.
    takeIfComplete();
    return sheets;
}

QString BatchFolder::sheetArchiveName(const QString &firstPage)
{
    return QFileInfo(firstPage).fileName() + AppConstants::zipSuffix;
}

QString BatchFolder::firstPageOf(const QString &sheetArchiveName)
{
    if (!sheetArchiveName.endsWith(AppConstants::zipSuffix)) {
        return QString();
    }
    return sheetArchiveName.left(sheetArchiveName.size() - AppConstants::zipSuffix.size());
}

bool BatchFolder::isSheetArchiveName(const QString &name, int pagesPerSheet)
{
    const int first = pageNumber(firstPageOf(name));
    // Example with 2 pages per sheet: an archive named after page 3 passes, since (3-1)%2 is 0,
    // and page 4 fails; a name with no parsable page gives -1 and fails.
    return pagesPerSheet > 0 && first > 0 && (first - 1) % pagesPerSheet == 0;
}

QStringList BatchFolder::sheetPages(const QString &sheetArchiveName, int pagesPerSheet) const
{
    if (!isSheetArchiveName(sheetArchiveName, pagesPerSheet)) {
        return {};
    }
    const QString firstPage = firstPageOf(sheetArchiveName);
    const int first = pageNumber(firstPage);
    // Where two files carry the first page's number, only the one pages() chose matches the
    // archive's name.
    const QMap<int, QString> found = pages();
    // The bound also keeps a wild pages-per-sheet from counting far past the pages there are.
    if (found.value(first) != firstPage || pagesPerSheet > found.size()) {
        return {};
    }
    QStringList sheet;
    // Counts down in qint64 so first plus pagesPerSheet cannot overflow int; first 3 with 2 pages
    // looks up 4, then 3. Any gap empties the result.
    for (qint64 number = qint64(first) + pagesPerSheet - 1; number >= first; --number) {
        const auto page = found.constFind(int(number));
        if (page == found.cend()) {
            return {};
        }
        sheet << joined(path_, page.value());
    }
    return sheet;
}

QString BatchFolder::sheetArchivePath(const QString &firstPage) const
{
    return joined(packPairDir(), sheetArchiveName(firstPage));
}

QStringList BatchFolder::sheetArchivesIn(const QString &folder, int pagesPerSheet,
                                         QStringList *others)
{
    QStringList archives;
    for (const QString &name : FileUtil::instance()->fileNames(folder)) {
        if (isSheetArchiveName(name, pagesPerSheet)) {
            archives << name;
        } else if (others) {
            *others << joined(folder, name);
        }
    }
    return archives;
}

QStringList BatchFolder::sheetArchives(int pagesPerSheet, QStringList *others) const
{
    // TRANSFERPACKPAIR is read first and PACKPAIR names join only when absent, so a name in both
    // is listed once; others collects the non-sheet files of both folders.
    QStringList archives = sheetArchivesIn(transferPackPairDir(), pagesPerSheet, others);
    for (const QString &name : sheetArchivesIn(packPairDir(), pagesPerSheet, others)) {
        if (!archives.contains(name)) {
            archives << name;
        }
    }
    return FileUtil::instance()->sortedNumerically(archives);
}

QStringList BatchFolder::waitingSheetArchives(int pagesPerSheet) const
{
    return sheetArchivesIn(packPairDir(), pagesPerSheet, nullptr);
}

bool BatchFolder::fileAsDelivered(const QString &archivePath)
{
    const QFileInfo archive(archivePath);
    // A missing archive counts as filed: nothing is left to move.
    if (!archive.exists()) {
        return true;
    }
    const BatchFolder batch = ofPackedArchive(archivePath);
    if (batch.isNull()) {
        return false;
    }
    const QString delivered = joined(batch.upPackPairDir(), archive.fileName());
    // An archive already lying in UPPACKPAIR is filed where it is.
    if (QFileInfo(delivered).absoluteFilePath() == archive.absoluteFilePath()) {
        return true;
    }
    FileUtil::instance()->makePath(batch.upPackPairDir());
    // A copy delivered before stays: both hold the one sheet.
    const bool gone = QFileInfo(delivered).isFile() ? QFile::remove(archivePath)
                                                    : QFile::rename(archivePath, delivered);
    if (!gone) {
        qWarning() << "Delivered archive not moved:" << archivePath;
    }
    return gone;
}

QString BatchFolder::batchArchivePath(const QString &courseName, int batchNumber,
                                      const QString &scanModeText) const
{
    // Example: course "Math", batch 3 and a mode text starting "AB" give "<batch>/AMath_批次3_AB"
    // plus the zip suffix; left(2) keeps a shorter mode text whole.
    return QStringLiteral("%1/A%2_%3_%4%5")
        .arg(path_, FileUtil::instance()->pathComponent(courseName),
             QStringLiteral("批次%1").arg(batchNumber), scanModeText.left(2),
             AppConstants::zipSuffix);
}
