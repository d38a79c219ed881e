#pragma once

#include <QList>
#include <QString>

#include <optional>

class BatchFolder;

// Pages of a batch that make no whole answer sheet (a double feed, a jam, the last sheet cut
// short): they are packed into no sheet and so never uploaded, and stay in the batch folder,
// which no later session takes. The value words the notice that names them to the user, who
// would otherwise learn of them only when a sheet's marks are missing.
class PagesWithoutSheet
{
public:
    // Pages `first` to `last` of a session of `pagesPerSheet` pages a sheet.
    PagesWithoutSheet(int first, int last, int pagesPerSheet);
    // Every page of `batch` that belongs to no complete sheet, as BatchFolder::completeSheets
    // counts sheets; none when every page does, or when `pagesPerSheet` is below one.
    static std::optional<PagesWithoutSheet> inBatch(const BatchFolder &batch, int pagesPerSheet);

    int pagesPerSheet() const { return pagesPerSheet_; }
    // The pages as runs, "3" or "21-23", several runs joined by "、".
    QString pageRuns() const;
    // What the user is told, naming the batch (as "物理/20261214/1") when it is given: a
    // session that ended by "结束扫描" needs no name, its batch is the one just scanned.
    QString notice(const QString &batchName = QString()) const;

private:
    struct Run
    {
        int first = 0;
        int last = 0;
    };
    PagesWithoutSheet(const QList<Run> &runs, int pagesPerSheet);

    QList<Run> runs;  // in page order, none touching the next
    int pagesPerSheet_ = 0;
};
