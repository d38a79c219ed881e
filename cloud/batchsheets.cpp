/*
 * Finds the scanned pages of a batch folder and groups them into sheets that still need an
 * archive. pageNumber reads a page's number from its file name. unpacked groups consecutive
 * numbers into sheets of a fixed size and skips those already archived in any of the three pack
 * folders. archiveName gives the archive name that unpacked and its callers both use for a sheet.
 */
#include "batchsheets.h"

#include "appconstants.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

namespace {

constexpr int dayDigits = 8;  // "yyyyMMdd" before the page number

}  // namespace

// The number follows the first eight digits: the prefix, then "1234567803", then one extension
// gives 3. A non-digit, eight digits or fewer, more than one dot, or a number of 0 gives -1.
int BatchSheets::pageNumber(const QString &fileName)
{
    // A page has one extension: archives and working copies named after it have more.
    if (!fileName.startsWith(AppConstants::imageFilePrefix) ||
        fileName.count(QLatin1Char('.')) != 1) {
        return -1;
    }
    const QString digits =
        fileName.mid(AppConstants::imageFilePrefix.size()).section(QLatin1Char('.'), 0, 0);
    if (digits.size() <= dayDigits) {
        return -1;
    }
    for (const QChar digit : digits) {
        if (!digit.isDigit()) {
            return -1;
        }
    }
    bool valid = false;
    const int number = digits.mid(dayDigits).toInt(&valid);
    return valid && number > 0 ? number : -1;
}

QString BatchSheets::archiveName(const QString &firstPage)
{
    return QFileInfo(firstPage).fileName() + AppConstants::zipSuffix;
}

// Pages are grouped from page 1 in runs of pagesPerSheet, each listed from its highest page down,
// so the last entry is the first page and names the archive. A run with a missing page, or a
// trailing run shorter than a sheet, is skipped. With 2 pages a sheet and pages 1, 3, 4 and 5: the
// run 1 to 2 lacks page 2, the run 3 to 4 gives [4, 3], and page 5 waits for page 6.
QList<QStringList> BatchSheets::unpacked(const QString &batchDir, int pagesPerSheet)
{
    QList<QStringList> sheets;
    if (pagesPerSheet < 1) {
        return sheets;
    }
    QMap<int, QString> pages;
    const QStringList files = QDir(batchDir).entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const int number = pageNumber(file);
        // When two files give the same number, the first in name order is kept.
        if (number > 0 && !pages.contains(number)) {
            pages.insert(number, file);
        }
    }
    if (pages.isEmpty()) {
        return sheets;
    }
    const QStringList packFolders{AppConstants::packPairName, AppConstants::transferPackPairName,
                                  AppConstants::upPackPairName};
    const int lastPage = pages.lastKey();
    for (int first = 1; first + pagesPerSheet - 1 <= lastPage; first += pagesPerSheet) {
        QStringList sheet;
        for (int page = first + pagesPerSheet - 1; page >= first && pages.contains(page); --page) {
            sheet << batchDir + QLatin1Char('/') + pages.value(page);
        }
        if (sheet.size() != pagesPerSheet) {
            continue;
        }
        const QString archive = archiveName(sheet.last());
        bool packed = false;
        for (const QString &folder : packFolders) {
            // A sheet counts as packed when its archive exists in any one of the three folders:
            // waiting, under way or uploaded.
            packed = packed ||
                     QFileInfo::exists(QStringLiteral("%1/%2/%3").arg(batchDir, folder, archive));
        }
        if (!packed) {
            sheets << sheet;
        }
    }
    return sheets;
}
