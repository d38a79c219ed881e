/*
 * Finds the pages of a batch folder that fall in no complete sheet and words the notice that names
 * them. inBatch gathers the file names in complete sheets, then walks the batch's pages in key
 * order, merging consecutive keys into runs that pageRuns and notice render.
 */
#include "pageswithoutsheet.h"

#include "batchfolder.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QStringList>

PagesWithoutSheet::PagesWithoutSheet(int first, int last, int pagesPerSheet)
    : PagesWithoutSheet(QList<Run>{{first, last}}, pagesPerSheet)
{}

PagesWithoutSheet::PagesWithoutSheet(const QList<Run> &runs, int pagesPerSheet)
    : runs(runs), pagesPerSheet_(pagesPerSheet)
{}

std::optional<PagesWithoutSheet> PagesWithoutSheet::inBatch(const BatchFolder &batch,
                                                            int pagesPerSheet)
{
    // Below one page a sheet there are no sheets to count, so no value is made.
    if (pagesPerSheet < 1) {
        return std::nullopt;
    }
    QSet<QString> inSheets;
    for (const QStringList &sheet : batch.completeSheets(pagesPerSheet)) {
        for (const QString &page : sheet) {
            // Only the file name is kept, and each value of pages() is matched against it.
            inSheets.insert(QFileInfo(page).fileName());
        }
    }
    QList<Run> runs;
    const QMap<int, QString> pages = batch.pages();
    for (auto page = pages.cbegin(); page != pages.cend(); ++page) {
        if (inSheets.contains(page.value())) {
            continue;
        }
        // The QMap hands keys in ascending order, so a key one past the last run's end extends it:
        // pages 3, 4 and 7 give runs 3-4 and 7.
        if (!runs.isEmpty() && runs.last().last == page.key() - 1) {
            runs.last().last = page.key();
        } else {
            runs << Run{page.key(), page.key()};
        }
    }
    if (runs.isEmpty()) {
        return std::nullopt;
    }
    return PagesWithoutSheet(runs, pagesPerSheet);
}

QString PagesWithoutSheet::pageRuns() const
{
    QStringList named;
    for (const Run &run : runs) {
        named << (run.first == run.last ? QString::number(run.first)
                                        : QStringLiteral("%1-%2").arg(run.first).arg(run.last));
    }
    return named.join(QStringLiteral("、"));
}

QString PagesWithoutSheet::notice(const QString &batchName) const
{
    // One pass of arg: a batch name holding "%1" stays as it is.
    const QString perSheet = QString::number(pagesPerSheet_);
    if (batchName.isEmpty()) {
        return QStringLiteral("第 %1 页不足一份答题卡（每份 %2 页），未上传，请检查后重新扫描。")
            .arg(pageRuns(), perSheet);
    }
    // %3 comes before %1 in the text, yet each argument still fills its own number.
    return QStringLiteral(
               "批次 %3 中第 %1 页不足一份答题卡（每份 %2 页），未上传，请检查后重新扫描。")
        .arg(pageRuns(), perSheet, batchName);
}
