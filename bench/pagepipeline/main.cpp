// The page pipeline against plain tools: the real main window and the simulated Panasonic
// toolkit in one process, one paper stack per session, each measured from the confirmed scan
// start to its last answer-sheet archive, beside `cp` and `zip -q` doing the same file work on
// the same files. Also the GUI event loop's lateness, the resident memory, and the event loop
// while the storage stalls an existence check.
//
//   bench_pagepipeline [--base N] [--pages N,N...] [--stall-seconds S]

#include "pipelinedriver.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

// Rows go out one at a time and are flushed, so each session's row appears as soon as that session
// ends.
QTextStream out(stdout);

// For example, 500 pages in 10 s gives 20 ms a page.
double perPageMs(const PipelineDriver::Session &session)
{
    return session.seconds * 1000 / session.pages;
}

double megabytes(qint64 bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// Resident growth over one session, scaled to 1000 pages. For example, 3 MB over 2000 pages gives
// 1.5 MB.
double growthPerThousand(const PipelineDriver::Session &session)
{
    return megabytes(session.residentAfter - session.residentBefore) * 1000 / session.pages;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

void printSession(const QString &label, const PipelineDriver::Session &session)
{
    // Pages a second for the pipeline and for the `cp` and `zip` reference. Their quotient is the
    // ratio column, where above 1 means the pipeline was faster.
    const double pipeline = session.pages / session.seconds;
    const double reference = session.pages / session.referenceSeconds;
    // The field widths match those of the header row printed before the first session.
    out << QStringLiteral("%1 %2 %3 %4 %5   %6 / %7 / %8   %9\n")
               .arg(label, 14)
               .arg(pipeline, 9, 'f', 1)
               .arg(reference, 9, 'f', 1)
               .arg(pipeline / reference, 6, 'f', 2)
               .arg(perPageMs(session), 8, 'f', 2)
               .arg(session.lateness.p50Ms, 6, 'f', 1)
               .arg(session.lateness.p99Ms, 6, 'f', 1)
               .arg(session.lateness.maxMs, 7, 'f', 1)
               .arg(growthPerThousand(session), 8, 'f', 2);
    out.flush();
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, which are the 1, 5 and 15 minute averages, and gives "?" when
    // the file cannot be read.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2)
                                          : QStringLiteral("?");
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Page pipeline against plain tools."));
    parser.addHelpOption();
    const QCommandLineOption baseOption(
        QStringLiteral("base"),
        QStringLiteral("Pages of the stack whose per-page cost is the yardstick."),
        QStringLiteral("pages"), QStringLiteral("100"));
    const QCommandLineOption pagesOption(
        QStringLiteral("pages"), QStringLiteral("Pages of the measured stacks, comma-separated."),
        QStringLiteral("list"), QStringLiteral("500,2000"));
    const QCommandLineOption stallOption(
        QStringLiteral("stall-seconds"),
        QStringLiteral("How long the storage holds an existence check; 0 skips that run."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    parser.addOptions({baseOption, pagesOption, stallOption});
    parser.process(application);

    // A value that is not a number becomes 0, and the sheet check below rejects it.
    const int base = parser.value(baseOption).toInt();
    QList<int> measured;
    // Empty items, as in "500,,2000", are skipped rather than read as 0.
    for (const QString &pages : parser.value(pagesOption).split(',', Qt::SkipEmptyParts)) {
        measured << pages.toInt();
    }
    const int stallSeconds = parser.value(stallOption).toInt();
    // Every stack must be a whole number of two-page sheets. For example, 100 and 500 pass, while
    // 0, 1 and 501 fail.
    const bool sheetsWhole = base >= 2 && base % 2 == 0 &&
                             std::all_of(measured.begin(), measured.end(),
                                         [](int pages) { return pages >= 2 && pages % 2 == 0; });
    // Exit code 2 marks bad arguments, and 1 marks a failed run.
    if (measured.isEmpty() || !sheetsWhole || stallSeconds < 0) {
        out << "every stack needs an even number of pages (two a sheet), at least 2\n";
        return 2;
    }
    // The largest stack is run twice at the end, so memory can be compared between two sessions of
    // the same size.
    const int largest = *std::max_element(measured.begin(), measured.end());
    const int stallPages = 2;
    // One short session first takes what is done once per run (the web page, caches) out of
    // the yardstick.
    const int warmUpPages = 20;

    // The toolkit's stacks, in the order the sessions ask for them.
    QList<int> stacks = QList<int>{warmUpPages, base} + measured + QList<int>{largest};
    // The stall stack goes last because the stalled session is the last one run.
    if (stallSeconds > 0) {
        stacks << stallPages;
    }
    PipelineDriver driver(stacks);
    QString error;
    if (!driver.start(&error)) {
        out << "cannot start: " << error << '\n';
        return 1;
    }

    out << "Page pipeline: the main window on the simulated Panasonic toolkit (A4, 200 dpi, grey\n"
           "JPEG, no delay per page), 2 pages a sheet, automatic upload ticked, no transfer.\n"
           "Reference: one cp per page and one zip -q per sheet on the same files.\n"
        << "Load average at start: " << loadAverage() << "\n\n"
        << QStringLiteral("%1 %2 %3 %4 %5   %6   %7\n")
               .arg(QStringLiteral("pages"), 14)
               .arg(QStringLiteral("pages/s"), 9)
               .arg(QStringLiteral("ref p/s"), 9)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("ms/page"), 8)
               .arg(QStringLiteral("lateness p50 / p99 / max ms"), 26)
               .arg(QStringLiteral("RSS MB/1000 p"));
    out.flush();

    // The warm-up session is neither printed nor kept. Only its failure matters.
    const PipelineDriver::Session warmUp = driver.scanWithoutTransfer(warmUpPages);
    if (!warmUp.error.isEmpty()) {
        out << "warm-up session failed: " << warmUp.error << '\n';
        return 1;
    }
    QList<PipelineDriver::Session> sessions;
    for (int pages : QList<int>{base} + measured + QList<int>{largest}) {
        const PipelineDriver::Session session = driver.scanWithoutTransfer(pages);
        if (!session.error.isEmpty()) {
            out << "session of " << pages << " pages failed: " << session.error << '\n';
            return 1;
        }
        // True only on the repeated largest session. With the defaults, `sessions` already holds
        // 100, 500 and 2000, so the row reads "2000 again".
        const bool repeat = sessions.size() == measured.size() + 1;
        printSession(repeat ? QStringLiteral("%1 again").arg(pages) : QString::number(pages),
                     session);
        sessions << session;
    }

    const PipelineDriver::Session &yardstick = sessions.first();
    // `first` is the session just before the repeat, which means the last stack in the `--pages`
    // list. `second` is the repeat of the largest stack.
    const PipelineDriver::Session &first = sessions.at(sessions.size() - 2);
    const PipelineDriver::Session &second = sessions.last();
    out << "\nGoals\n";
    // Indices 1 to measured.size() are the sessions in list order, after the base at 0.
    for (int i = 1; i <= measured.size(); ++i) {
        const PipelineDriver::Session &session = sessions.at(i);
        // Expressed as reference time over pipeline time. For example, 4 s against 6 s gives
        // 0.67x, which meets the 0.5x goal.
        const double ratio = session.referenceSeconds / session.seconds;
        out << QStringLiteral("  %1 pages: pipeline at least 0.5x the plain tools: %2x  %3\n")
                   .arg(session.pages)
                   .arg(ratio, 0, 'f', 2)
                   .arg(verdict(ratio >= 0.5));
    }
    // For example, 22 ms a page against 20 ms gives 1.10, which still passes because the test is
    // "at most".
    const double costRatio = perPageMs(first) / perPageMs(yardstick);
    out << QStringLiteral("  per-page cost of %1 pages within 10% of %2 pages: %3x  %4\n")
               .arg(largest)
               .arg(base)
               .arg(costRatio, 0, 'f', 2)
               .arg(verdict(costRatio <= 1.10));
    // The lateness comes from the event-loop samples taken during that one session.
    out << QStringLiteral(
               "  lateness during %1 pages, p99 under 20 ms and max under 100 ms: "
               "%2 / %3 ms  %4\n")
               .arg(largest)
               .arg(first.lateness.p99Ms, 0, 'f', 1)
               .arg(first.lateness.maxMs, 0, 'f', 1)
               .arg(verdict(first.lateness.p99Ms < 20 && first.lateness.maxMs < 100));
    // Growth is measured within the session, from its own start to its own end.
    const double growth = growthPerThousand(first);
    out << QStringLiteral("  memory growth under 2 MB per 1000 pages: %1 MB  %2\n")
               .arg(growth, 0, 'f', 2)
               .arg(verdict(growth < 2));
    // The allocator's own jitter from run to run is about a megabyte; a leak of a kilobyte a
    // page shows above it.
    const double nextSession = megabytes(second.residentAfter - first.residentAfter);
    // The allowance is one megabyte per thousand pages of the largest stack. For example, 2000
    // pages allow 2.0 MB.
    const double allowance = largest / 1000.0;
    out << QStringLiteral(
               "  no growth from one session to the next, within %1 MB (resident at "
               "the end of each %2-page session: %3 MB, then %4 MB): %5 MB  %6\n")
               .arg(allowance, 0, 'f', 1)
               .arg(largest)
               .arg(megabytes(first.residentAfter), 0, 'f', 1)
               .arg(megabytes(second.residentAfter), 0, 'f', 1)
               .arg(nextSession, 0, 'f', 2)
               .arg(verdict(nextSession < allowance));
    out.flush();

    if (stallSeconds > 0) {
        // The stall is given to the driver in milliseconds. For example, the default of 30 s
        // becomes 30,000.
        const PipelineDriver::Session stalled =
            driver.scanWithStalledCheck(stallPages, stallSeconds * 1000);
        // The expected count is half of the stall stack, which is one sheet. Any error from the
        // run is added at the end of the line.
        out << QStringLiteral(
                   "  lateness while an existence check stalls %1 s, under 50 ms: "
                   "p50 %2 / p99 %3 / max %4 ms  %5 (%6 of %7 sheets reported in "
                   "%8 s%9)\n")
                   .arg(stallSeconds)
                   .arg(stalled.lateness.p50Ms, 0, 'f', 1)
                   .arg(stalled.lateness.p99Ms, 0, 'f', 1)
                   .arg(stalled.lateness.maxMs, 0, 'f', 1)
                   .arg(verdict(stalled.lateness.maxMs < 50))
                   .arg(stalled.storedSheets)
                   .arg(stallPages / 2)
                   .arg(stalled.seconds, 0, 'f', 1)
                   .arg(stalled.error.isEmpty() ? QString() : QStringLiteral("; ") + stalled.error);
    }
    // A missed goal still exits with 0. Only the verdict words report it.
    return 0;
}
