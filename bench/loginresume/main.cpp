// How long a login blocks the window while it takes up the sessions earlier runs left
// (AutoUploader::resumeEarlierSessions): an application folder with 200 closed and 5 open
// batches of 150 two-page sheets each, against an empty one, measured alternately in one run.
// The batches lie in the scan root of this program's own folder, made at the start and removed
// at the end.
#include "autouploader.h"
#include "batchfolder.h"
#include "config.h"
#include "globals.h"
#include "serviceendpoints.h"
#include "sessionrecord.h"
#include "sheetpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int closedBatches = 200;
constexpr int openBatches = 5;
constexpr int sheetsPerBatch = 150;
constexpr int pagesPerSheet = 2;
constexpr int rounds = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
}

// A batch as a finished session leaves it (every sheet reported and its archive in
// "UPPACKPAIR", the record closed), or, when `open`, as a crash leaves one: a third of its
// sheets delivered, the rest waiting in "PACKPAIR" with the first of them under way.
bool writeBatch(const BatchFolder &batch, bool open, const SessionRecord::Owner &owner)
{
    UploadContext context;
    context.examId = QStringLiteral("E1");
    context.examName = QStringLiteral("期中联考");
    context.courseId = QStringLiteral("C1");
    context.courseName = QStringLiteral("物理");
    context.schoolId = QStringLiteral("S1");
    context.schoolName = QStringLiteral("第一中学");
    context.casAcStatusId = QStringLiteral("cas-E1-C1-S1");
    context.pageNumber = QString::number(pagesPerSheet);
    for (const QString &folder : batch.packDirs()) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
    }
    QString error;
    std::optional<SessionRecord> record = SessionRecord::create(batch, context, owner, &error);
    if (!record) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    for (int sheet = 0; sheet < sheetsPerBatch; ++sheet) {
        const int first = sheet * pagesPerSheet + 1;
        for (int page = first; page < first + pagesPerSheet; ++page) {
            if (!touch(batch.pagePath(page, QStringLiteral(".jpg")))) {
                return false;
            }
        }
        const QString archive =
            BatchFolder::sheetArchiveName(BatchFolder::pageFileName(first, QStringLiteral(".jpg")));
        const bool delivered = !open || sheet < sheetsPerBatch / 3;
        const bool underWay = open && sheet == sheetsPerBatch / 3;
        if (!touch((delivered ? batch.upPackPairDir() : batch.packPairDir()) + QLatin1Char('/') +
                   archive)) {
            return false;
        }
        if (delivered || underWay) {
            SessionRecord::Sheet written;
            written.archiveName = archive;
            written.remoteName = QStringLiteral("20261214080000000_") + archive;
            written.objectKey =
                QStringLiteral("ktr/ac/zip/2026/12/14/E1/C1/S1/") + written.remoteName;
            written.stored = delivered;
            written.reportSent = delivered;
            written.reported = delivered;
            if (!record->save(written, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return false;
            }
        }
    }
    return open || record->close(&error);
}

// Milliseconds the look for earlier sessions below `scanRoot` takes; -1 when it does not find
// the `expected` open sessions.
double resumeMilliseconds(const QString &scanRoot, int expected)
{
    QNetworkAccessManager network;
    SheetPacker packer;
    AutoUploader uploader(network, packer);
    QElapsedTimer clock;
    clock.start();
    const AutoUploader::Resumed resumed = uploader.resumeEarlierSessions(scanRoot);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (resumed.sessions != expected) {
        std::fprintf(stderr, "took up %d sessions, not %d\n", resumed.sessions, expected);
        return -1;
    }
    return ms;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    accessToken = QStringLiteral("bench-token");
    userId = QStringLiteral("U100");
    const SessionRecord::Owner owner{
        userId, readConfig(QStringLiteral("CONFIG"), ServiceEndpoints::examHostKey)};

    const QString scanRoot = BatchFolder::scanRoot();
    QDir(scanRoot).removeRecursively();
    const QString day = BatchFolder::courseDayFolder(QStringLiteral("物理"));
    for (int batch = 1; batch <= closedBatches + openBatches; ++batch) {
        if (!writeBatch(BatchFolder(QStringLiteral("%1/%2").arg(day).arg(batch)),
                        batch > closedBatches, owner)) {
            std::fprintf(stderr, "cannot write the batches below %s\n", qPrintable(scanRoot));
            QDir(scanRoot).removeRecursively();
            return 1;
        }
    }
    QTemporaryDir empty;

    std::vector<double> emptyTimes;
    std::vector<double> fullTimes;
    for (int round = 0; round < rounds; ++round) {
        const double emptyMs = resumeMilliseconds(empty.path(), 0);
        const double fullMs = resumeMilliseconds(scanRoot, openBatches);
        if (emptyMs < 0 || fullMs < 0) {
            QDir(scanRoot).removeRecursively();
            return 1;
        }
        emptyTimes.push_back(emptyMs);
        fullTimes.push_back(fullMs);
    }
    QDir(scanRoot).removeRecursively();

    const double extra = median(fullTimes) - median(emptyTimes);
    std::printf("login, empty application folder:             %8.2f ms (median of %d)\n",
                median(emptyTimes), rounds);
    std::printf("login, %d closed and %d open batches of %d sheets: %8.2f ms\n", closedBatches,
                openBatches, sheetsPerBatch, median(fullTimes));
    std::printf("beyond the empty folder:                      %8.2f ms (goal: below 50 ms) %s\n",
                extra, extra < 50 ? "met" : "NOT MET");
    return 0;
}
