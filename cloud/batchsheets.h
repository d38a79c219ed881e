#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The answer sheets of a batch folder as its page files show them. Pages are numbered from 1 in
// the order they were scanned ("QVLRN" + day + number + extension), and every run of
// pages-per-sheet pages from page 1 on is one sheet, whose archive is named after its first page.
class BatchSheets
{
public:
    // The page number of a page file name; -1 for any other file.
    static int pageNumber(const QString &fileName);

    // The archive name of the sheet that begins with `firstPage` (a file name or path).
    static QString archiveName(const QString &firstPage);

    // Every complete sheet of `batchDir` that has no archive in any of its pack folders, each
    // as the list of its page paths, last page first (the order sheets are packed in).
    static QList<QStringList> unpacked(const QString &batchDir, int pagesPerSheet);
};
