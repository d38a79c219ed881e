#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Where the scan sessions keep their work below the application directory, and what their
// files are called: the scan root "ScanFile", a folder per course and in it one per day
// ("yyyyMMdd"), numbered batch folders in the day's folder, and in each batch its page images
// ("QVLRN" + day + six-digit page number + image type), its batch archive, the pack folders
// "PACKPAIR", "TRANSFERPACKPAIR" and "UPPACKPAIR" of the answer-sheet archives, and the
// automatic upload's record "UPLOADRECORD". Every part of the client that builds or reads these
// names asks this class.
//
// A batch folder is a value: its path, and what can be read from it. Safe on any thread.
class BatchFolder
{
public:
    explicit BatchFolder(const QString &path = QString());

    // "<application directory>/ScanFile".
    static QString scanRoot();
    // The folder of a course in the scan root; the course name, which the services chose,
    // becomes one folder name.
    static QString courseFolder(const QString &course);
    // "<scan root>/<course>/<yyyyMMdd>": the batches of a course scanned on `day`.
    static QString courseDayFolder(const QString &course, const QDate &day = QDate::currentDate());
    // The batch a new session opens in `courseDayFolder`: one above the highest number among
    // its batch folders (only names made of digits are batches), past any entry that already
    // takes the name; batch 1 in an empty or missing folder.
    static BatchFolder next(const QString &courseDayFolder);
    // Every batch folder below `scanRoot` (course, day, batch), in name order.
    static QList<BatchFolder> all(const QString &scanRoot = BatchFolder::scanRoot());
    // The batch whose pack folder holds `archivePath`; a null folder when it lies in none.
    static BatchFolder ofPackedArchive(const QString &archivePath);

    bool isNull() const { return path_.isEmpty(); }
    const QString &path() const { return path_; }
    // The batch number its name gives; 0 when the name is no number.
    int number() const;
    // The path below `scanRoot`, "<course>/<day>/<batch>"; empty for a folder outside it.
    QString relativePath(const QString &scanRoot = BatchFolder::scanRoot()) const;

    QString packPairDir() const;          // sheet archives waiting for their upload
    QString transferPackPairDir() const;  // sheet archives under way
    QString upPackPairDir() const;        // sheet archives delivered
    QString uploadRecordDir() const;      // what the automatic upload keeps about the batch
    QStringList packDirs() const;         // the three pack folders, in that order
    // Whether `name` is the name of one of the three pack folders.
    static bool isPackDirName(const QString &name);

    // Page images. The day is the day of saving: a session that runs past midnight keeps its
    // folder and names its new pages with the new day.
    static QString pageFileName(int number, const QString &extension);
    QString pagePath(int number, const QString &extension) const;
    // The page number that a page file name carries; -1 for any other name. A number larger
    // than any page count can be is no page either (and is logged): nothing may ever count
    // or loop up to it.
    static int pageNumber(const QString &fileName);
    // The page files of the batch by page number (the first in name order where two carry one
    // number).
    QMap<int, QString> pages() const;
    // The answer sheets of `pagesPerSheet` pages whose every page is in the batch, each as
    // its page paths, last page first (the order sheets are packed in), in page order. Every
    // run of pages-per-sheet numbers from page 1 on is one sheet. Only the pages that exist
    // are looked at, never the numbers between them.
    QList<QStringList> completeSheets(int pagesPerSheet) const;

    // Archives. A sheet's archive is named after its first page, extension included.
    static QString sheetArchiveName(const QString &firstPage);
    // The file name of the first page of the sheet an archive of that name holds; empty for
    // a name that is no sheet archive's.
    static QString firstPageOf(const QString &sheetArchiveName);
    // Whether `name` is the archive of a sheet of `pagesPerSheet` pages: named after a page that
    // begins a sheet. Anything else in a pack folder is none of the session's.
    static bool isSheetArchiveName(const QString &name, int pagesPerSheet);
    // The page paths of the sheet whose archive is `sheetArchiveName`, last page first, when
    // every page of it is in the batch; empty otherwise.
    QStringList sheetPages(const QString &sheetArchiveName, int pagesPerSheet) const;
    // Where the archive of the sheet beginning with `firstPage` waits for its upload.
    QString sheetArchivePath(const QString &firstPage) const;
    // The names of the archives of sheets of `pagesPerSheet` pages that wait for their upload or
    // are under way ("PACKPAIR", "TRANSFERPACKPAIR"), each once, in numeric order. The paths of
    // whatever else lies there go to `others`, where given: none of the session's to deliver.
    QStringList sheetArchives(int pagesPerSheet, QStringList *others = nullptr) const;
    // Those of them that wait in "PACKPAIR" for the upload to take them.
    QStringList waitingSheetArchives(int pagesPerSheet) const;
    // Files the delivered archive `archivePath`, which lies in a pack folder of its batch, in
    // "UPPACKPAIR": moved there, or removed where one of its name lies there already. False when
    // it is still where it lay.
    static bool fileAsDelivered(const QString &archivePath);
    // The archive a session without automatic upload packs the whole batch into.
    QString batchArchivePath(const QString &courseName, int batchNumber,
                             const QString &scanModeText) const;

private:
    // The sheet archives among the files of `folder`, in its order; the others go to `others`.
    static QStringList sheetArchivesIn(const QString &folder, int pagesPerSheet,
                                       QStringList *others);

    QString path_;
};
