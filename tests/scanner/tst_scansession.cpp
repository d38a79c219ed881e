/*
 * Tests ScanSession over a ScriptedScanner backend and one shared SheetPacker: how a course name
 * becomes a single sanitized folder, when a page count closes a sheet, how sheet archives are
 * packed and signalled, and what happens to jobs still queued when the session goes. Further tests
 * cover what answerEnd returns from the upload backlog, what end reports, and how
 * PagesWithoutSheet finds pages outside whole sheets. Each test gets a fresh backend from init,
 * and the scan-file folder under the application folder is wiped before and after each test.
 */
#include "appconstants.h"
#include "batchfolder.h"
#include "heldthreadpool.h"
#include "pageswithoutsheet.h"
#include "scansession.h"
#include "scriptedscanner.h"
#include "sheetpacker.h"
#include "unsavedpages.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Each test function builds its own ScanSession from the backend and packer fields; each _data
// function supplies the rows that QFETCH reads.
class TestScanSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // The course names come from the exam service; the session's folders and the batch archive
    // must stay where they belong whatever a name holds.
    void courseNameIsOneFolder_data();
    void courseNameIsOneFolder();

    // Sheet archives, and the session's end.
    void sheetClosedByItsLastPage_data();
    void sheetClosedByItsLastPage();
    void sheetArchiveOutcomeIsSignalled_data();
    void sheetArchiveOutcomeIsSignalled();
    void archivesNotBegunWhenTheSessionGoesAreNeverWritten_data();
    void archivesNotBegunWhenTheSessionGoesAreNeverWritten();

    // When an end, or the client's close, goes on, is refused or asked, from what the upload
    // still holds; and what the window is to do once the session has ended.
    void endAnswer_data();
    void endAnswer();
    void endedTellsWhatFollows_data();
    void endedTellsWhatFollows();
    // Pages of a batch that make no whole sheet, and their notice.
    void pagesWithoutSheetInBatch_data();
    void pagesWithoutSheetInBatch();
    void pagesWithoutSheetNoticeNamesTheBatch();

private:
    QString scanFileDir() const;
    // The first sheet of an automatic session of two pages per sheet opened on `session`, its
    // pages written into the batch folder.
    ScanSession::Sheet writeSheet(ScanSession &session);
    // Recreated in init for every test function, so parameters one test sets on it never reach the
    // next.
    std::unique_ptr<Scan> backend;
    // A single packer for the whole test object, shared by every session the tests build and never
    // reset between them.
    SheetPacker packer;
};

QString TestScanSession::scanFileDir() const
{
    // The root that every session's course folders are expected under: the application's folder
    // joined with AppConstants::scanFileDir.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + AppConstants::scanFileDir;
}

void TestScanSession::init()
{
    // Removing a folder that does not exist still succeeds, so this fails only when leftovers
    // cannot be deleted. It leaves no course folders behind, which the one-entry listing in
    // courseNameIsOneFolder relies on.
    QVERIFY(QDir(scanFileDir()).removeRecursively());
    backend = std::make_unique<ScriptedScanner>(0);
    // With this mode set, every expected batch archive name below ends in 单面.
    backend->param.scanModeText = AppConstants::textSingleSided;
}

void TestScanSession::cleanup()
{
    backend.reset();
    // The result goes unchecked here because init verifies the removal before the next test.
    QDir(scanFileDir()).removeRecursively();
}

void TestScanSession::courseNameIsOneFolder_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<QString>("folder");
    // Each row pairs a raw course name with the one folder name it must become.
    QTest::newRow("plain") << QStringLiteral("数学") << QStringLiteral("数学");
    QTest::newRow("dotted, not only dots") << QStringLiteral("v1.2") << QStringLiteral("v1.2");
    // Separators, colons, wildcards, quotes, the pipe and a tab each become one underscore. For
    // example, C:\x:y gives C__x_y, and the six marks between b and c in the last row give six
    // underscores.
    QTest::newRow("separator") << QStringLiteral("语文/数学") << QStringLiteral("语文_数学");
    // Dots are kept when the name holds more than dots, so only the slashes change.
    QTest::newRow("climbs out") << QStringLiteral("../../Setting")
                                << QStringLiteral(".._.._Setting");
    // A name made only of dots has every dot replaced; an empty name becomes a single underscore.
    QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("__");
    QTest::newRow("empty") << QString() << QStringLiteral("_");
    QTest::newRow("drive and stream") << QStringLiteral("C:\\x:y") << QStringLiteral("C__x_y");
    QTest::newRow("wildcards, quotes, control")
        << QStringLiteral("a*b?\"<>|\tc") << QStringLiteral("a_b______c");
}

void TestScanSession::courseNameIsOneFolder()
{
    QFETCH(QString, course);
    QFETCH(QString, folder);
    ScanSession session(backend, packer);

    // Called with the course name alone, so the session is opened without automatic upload.
    session.open(course);

    const ScanParam &param = backend->param;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QCOMPARE(param.courseName, course);
    // The course folder is scan root, then the sanitized name, then the day as yyyyMMdd.
    QCOMPARE(param.courseDir, QStringLiteral("%1/%2/%3").arg(scanFileDir(), folder, day));
    // canonicalFilePath is empty for a path that does not exist, so this also proves that batch
    // folder 1 was created on disk under the sanitized course folder.
    QCOMPARE(QFileInfo(param.batchDir).canonicalFilePath(),
             QStringLiteral("%1/%2/%3/1")
                 .arg(QFileInfo(scanFileDir()).canonicalFilePath(), folder, day));
    // Exactly one entry, hidden ones included: names such as .. or ../../Setting must not create
    // anything beside or above the sanitized folder.
    QCOMPARE(QDir(scanFileDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{folder});

    // A session opened without automatic upload yields a batch archive when it ends.
    const QString archive = session.end(false).batchArchive;
    QCOMPARE(QFileInfo(archive).absolutePath(), param.batchDir);
    // The archive name carries the sanitized folder, for example A.._.._Setting_批次1_单面.ZIP for
    // ../../Setting, and it lies inside the batch folder.
    QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("A%1_批次1_单面.ZIP").arg(folder));
}

ScanSession::Sheet TestScanSession::writeSheet(ScanSession &session)
{
    // Automatic with two pages per sheet, so a count of 2 closes the first sheet.
    session.open(QStringLiteral("数学"), true, 2);
    QStringList pages;
    for (const char *name : {"QVLRN20240105000001.jpg", "QVLRN20240105000002.jpg"}) {
        pages << backend->param.batchDir + QLatin1Char('/') + QLatin1String(name);
        QFile page(pages.last());
        // Each page holds its own name so that it is not empty. Any failure returns a Sheet with
        // no pages, which callers check for.
        if (!page.open(QIODevice::WriteOnly) || page.write(name) <= 0) {
            return {};
        }
    }
    // The lambda maps a zero-based row to its path, and QStringList::value gives an empty string
    // past the end. When no sheet closes, the result is a default Sheet with no pages.
    return session.sheetClosedBy(2, [&pages](int row) { return pages.value(row); })
        .value_or(ScanSession::Sheet());
}

void TestScanSession::sheetClosedByItsLastPage_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("pagesPerSheet");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("unsavedPage");   // 0: every page saved
    QTest::addColumn<QList<int>>("sheet");  // its page numbers, last first; empty: none
    // With two pages per sheet, a count of 4 closes the sheet of pages 3 and 4, listed last first
    // as {4, 3}. An odd count closes nothing.
    QTest::newRow("second page of two") << true << 2 << 2 << 0 << QList<int>{2, 1};
    QTest::newRow("fourth page of two") << true << 2 << 4 << 0 << QList<int>{4, 3};
    QTest::newRow("first page of two") << true << 2 << 1 << 0 << QList<int>();
    QTest::newRow("one page a sheet") << true << 1 << 3 << 0 << QList<int>{3};
    QTest::newRow("without automatic upload") << false << 2 << 2 << 0 << QList<int>();
    // Zero pages per sheet leaves the session non-automatic, as the isAutomatic check below
    // confirms.
    QTest::newRow("pages per sheet unset") << true << 0 << 2 << 0 << QList<int>();
    // Page 3 is reported unsaved, so reaching page 4 does not close the sheet of pages 3 and 4.
    QTest::newRow("a page not saved") << true << 2 << 4 << 3 << QList<int>();
}

void TestScanSession::sheetClosedByItsLastPage()
{
    QFETCH(bool, automatic);
    QFETCH(int, pagesPerSheet);
    QFETCH(int, count);
    QFETCH(int, unsavedPage);
    QFETCH(QList<int>, sheet);
    ScanSession session(backend, packer);
    session.open(QStringLiteral("数学"), automatic, pagesPerSheet);
    const BatchFolder batch(session.batchDir());
    // Row r is page r + 1, because BatchFolder numbers pages from one.
    const auto pageInRow = [&batch](int row) { return batch.pagePath(row + 1, ".jpg"); };
    if (unsavedPage > 0) {
        // The unsaved report is made before the count arrives, so sheetClosedBy sees it.
        UnsavedPages::report(pageInRow(unsavedPage - 1), UnsavedPages::Reason::TargetExists);
    }

    const std::optional<ScanSession::Sheet> closed = session.sheetClosedBy(count, pageInRow);

    // The session is automatic only when the flag is set and pages per sheet is positive.
    QCOMPARE(session.isAutomatic(), automatic && pagesPerSheet > 0);
    QCOMPARE(closed.has_value(), !sheet.isEmpty());
    if (closed) {
        QStringList pages;
        for (int number : sheet) {
            pages << pageInRow(number - 1);
        }
        QCOMPARE(closed->pages, pages);
        // The archive path is derived from the sheet's first page, which comes last in the list.
        QCOMPARE(closed->archivePath, batch.sheetArchivePath(pages.last()));
    }
    // Once the session has ended, no page closes a sheet.
    session.end(automatic);
    // After end, the same count closes no sheet.
    QVERIFY(!session.sheetClosedBy(count, pageInRow));
}

void TestScanSession::sheetArchiveOutcomeIsSignalled_data()
{
    QTest::addColumn<bool>("pageMissing");
    QTest::newRow("written") << false;
    QTest::newRow("a page went missing") << true;
}

void TestScanSession::sheetArchiveOutcomeIsSignalled()
{
    QFETCH(bool, pageMissing);
    ScanSession session(backend, packer);
    const ScanSession::Sheet closed = writeSheet(session);
    const QStringList sheet = closed.pages;
    // An empty list means writeSheet could not write its page files.
    QVERIFY(!sheet.isEmpty());
    if (pageMissing) {
        // The sheet lists its last page first, so this removes page 2 after the sheet has closed
        // and leaves the job a page it cannot read.
        QVERIFY(QFile::remove(sheet.first()));
    }
    const QString archive = closed.archivePath;
    QSignalSpy written(&session, &ScanSession::archiveWritten);
    QSignalSpy failed(&session, &ScanSession::archiveFailed);

    // packSheet queues the work and returns at once; isPacking stays true until an outcome is
    // signalled. wait runs the event loop for up to 30 s.
    session.packSheet(archive, sheet);
    QVERIFY(session.isPacking());
    QVERIFY((pageMissing ? failed : written).wait(30000));

    QVERIFY(!session.isPacking());
    // Exactly one of the two signals is emitted, never both.
    QCOMPARE(written.count() + failed.count(), 1);
    QCOMPARE((pageMissing ? failed : written).first().first().toString(), archive);
    // A failed job leaves no archive, so the file list is empty. A written archive holds both page
    // files by name, last page first.
    const QStringList entries = pageMissing ? QStringList()
                                            : QStringList{QFileInfo(sheet.at(0)).fileName(),
                                                          QFileInfo(sheet.at(1)).fileName()};
    QCOMPARE(JlCompress::getFileList(archive), entries);
    // Neither outcome leaves a working .part file in the batch folder.
    QCOMPARE(QDir(backend->param.batchDir).entryList({QStringLiteral("*.part")}), QStringList());
}

void TestScanSession::archivesNotBegunWhenTheSessionGoesAreNeverWritten_data()
{
    QTest::addColumn<bool>("reopened");
    QTest::newRow("the scan session goes") << false;
    // Its batch folder removed, the next session opens under the folder's name.
    QTest::newRow("the next session opens in its folder") << true;
}

void TestScanSession::archivesNotBegunWhenTheSessionGoesAreNeverWritten()
{
    QFETCH(bool, reopened);
    // Held in a unique_ptr so the no-reopen row can destroy the session while its job is still
    // queued.
    auto session = std::make_unique<ScanSession>(backend, packer);
    const ScanSession::Sheet closed = writeSheet(*session);
    const QStringList sheet = closed.pages;
    QVERIFY(!sheet.isEmpty());
    const QString archive = closed.archivePath;
    const QString batchDir = backend->param.batchDir;
    QSignalSpy written(session.get(), &ScanSession::archiveWritten);
    QSignalSpy failed(session.get(), &ScanSession::archiveFailed);
    {
        // While the pool is held, the queued job cannot run. Leaving this block releases it, but
        // only after the session has ended or gone.
        HeldThreadPool pool;  // the archive waits for a thread
        session->packSheet(archive, sheet);
        QVERIFY(session->isPacking());
        if (reopened) {
            // Ending the session and removing its batch folder lets writeSheet open the next
            // session under the same folder 1 and rewrite the same page paths.
            session->end(true);
            QVERIFY(QDir(batchDir).removeRecursively());
            QCOMPARE(writeSheet(*session).pages, sheet);
            QCOMPARE(session->batchDir(), batchDir);
            // The new session has no job of its own, even though the old session's job is still
            // queued.
            QVERIFY(!session->isPacking());
        } else {
            session.reset();
        }
    }
    // Nothing can signal any more: only the pool tells when the writer has had its turn.
    QThreadPool::globalInstance()->waitForDone();
    // Delivers any queued cross-thread signals, so the spies would record one if it had been
    // emitted.
    QCoreApplication::processEvents();
    QCOMPARE(written.count() + failed.count(), 0);

    QVERIFY(!QFileInfo::exists(archive));
    // Because the sheet lists its last page first, this expects pages 1 then 2 in name order: only
    // the pages remain, with no archive and no .part file.
    const QStringList pages{QFileInfo(sheet.at(1)).fileName(), QFileInfo(sheet.at(0)).fileName()};
    QCOMPARE(QDir(batchDir).entryList(QDir::Files), pages);
}

// Registers the enums so that test columns can hold them.
Q_DECLARE_METATYPE(ScanSession::EndBy)
Q_DECLARE_METATYPE(ScanSession::EndAnswer::Step)

namespace {

// Expected answers are written as title|text, split at the bar, in the form the shown column uses.
const QString refusedWhileUploading = QStringLiteral("提示|正在上传扫描的答题卡，请稍后...");
const QString refusedWhileScanning = QStringLiteral("错误|请点击扫描结束后再退出程序");

// The question asked by the scan button, carrying the batch's waiting count.
QString endQuestion(int waiting)
{
    return QStringLiteral(
               "提示|本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
               "是否现在结束扫描？结束后这些答题卡会在稍后继续自动上传。")
        .arg(waiting);
}

// The question asked by the close button; it differs from endQuestion only in its second sentence.
QString closeQuestion(int waiting)
{
    return QStringLiteral(
               "提示|本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
               "是否现在结束扫描并退出？这些答题卡会在下次登录后继续自动上传。")
        .arg(waiting);
}

}  // namespace

void TestScanSession::endAnswer_data()
{
    using By = ScanSession::EndBy;
    using Step = ScanSession::EndAnswer::Step;
    QTest::addColumn<By>("by");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("scanned");  // the device is open: a stack was scanned
    // Where the session's sheet is: "packed" (its archive waits to be written), "waiting" (in
    // the pack folder), "on its way" (taken by the upload), or nowhere.
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<int>("waiting");  // the upload's backlog of the batch
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("agreed");
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("shown");  // title|text

    const By end = By::ScanButton;
    const By close = By::CloseButton;
    QTest::newRow("end, nothing held")
        << end << true << true << "" << 0 << 0 << false << Step::Go << QString();
    // With automatic upload and nothing failed, a sheet in the pack folder or an archive still
    // packing refuses the end. Sheets only in the transfer folder let it go.
    QTest::newRow("end, a sheet waits for the upload")
        << end << true << true << "waiting" << 2 << 0 << false << Step::Refuse
        << refusedWhileUploading;
    QTest::newRow("end, the last sheet is packed")
        << end << true << true << "packed" << 0 << 0 << false << Step::Refuse
        << refusedWhileUploading;
    QTest::newRow("end, sheets on their way")
        << end << true << true << "on its way" << 2 << 0 << false << Step::Go << QString();
    // Left for another account's login, the upload counts nothing of the session.
    QTest::newRow("end, a sheet waits for another account")
        << end << true << true << "waiting" << 0 << 0 << false << Step::Go << QString();
    // When any sheet has failed, the answer asks, and the question carries the waiting count.
    // Agreeing then turns Ask into Go, but agreement with no failures left still refuses.
    QTest::newRow("end, some failed")
        << end << true << true << "waiting" << 3 << 1 << false << Step::Ask << endQuestion(3);
    QTest::newRow("end, some failed, one packed")
        << end << true << true << "packed" << 2 << 2 << false << Step::Ask << endQuestion(2);
    // Failed after the upload took them: none in the pack folder, yet they wait.
    QTest::newRow("end, failed on their way")
        << end << true << true << "on its way" << 2 << 2 << false << Step::Ask << endQuestion(2);
    QTest::newRow("end, some failed, agreed")
        << end << true << true << "waiting" << 3 << 1 << true << Step::Go << QString();
    QTest::newRow("end, agreed, but none failed any more")
        << end << true << true << "waiting" << 3 << 0 << true << Step::Refuse
        << refusedWhileUploading;
    // A session without automatic upload ends whatever the backlog holds.
    QTest::newRow("end of a session without automatic upload")
        << end << false << true << "waiting" << 3 << 3 << false << Step::Go << QString();

    // With no device open, a close goes through whatever is held.
    QTest::newRow("close, no session open")
        << close << true << false << "waiting" << 3 << 3 << false << Step::Go << QString();
    // With a device open, a close with nothing failed is refused with the scanning message, even
    // when nothing waits.
    QTest::newRow("close, session open, nothing held")
        << close << true << true << "" << 0 << 0 << false << Step::Refuse << refusedWhileScanning;
    QTest::newRow("close, a sheet waits for the upload")
        << close << true << true << "waiting" << 2 << 0 << false << Step::Refuse
        << refusedWhileScanning;
    QTest::newRow("close, some failed")
        << close << true << true << "waiting" << 2 << 1 << false << Step::Ask << closeQuestion(2);
    QTest::newRow("close, failed on their way") << close << true << true << "on its way" << 2 << 2
                                                << false << Step::Ask << closeQuestion(2);
    QTest::newRow("close, some failed, agreed")
        << close << true << true << "waiting" << 2 << 1 << true << Step::Go << QString();
    // A close while an archive is still packing is ignored rather than asked, even with failures.
    QTest::newRow("close while the last sheet is packed")
        << close << true << true << "packed" << 2 << 1 << false << Step::Ignore << QString();
    QTest::newRow("close, session without automatic upload open")
        << close << false << true << "waiting" << 2 << 1 << false << Step::Refuse
        << refusedWhileScanning;
}

void TestScanSession::endAnswer()
{
    QFETCH(ScanSession::EndBy, by);
    QFETCH(bool, automatic);
    QFETCH(bool, scanned);
    QFETCH(QString, sheet);
    QFETCH(int, waiting);
    QFETCH(int, failed);
    QFETCH(bool, agreed);
    QFETCH(ScanSession::EndAnswer::Step, step);
    QFETCH(QString, shown);
    ScanSession session(backend, packer);
    QStringList askedFor;
    // The stub records every batch folder it is asked about and answers with the row's counts; the
    // loop after the call checks it was only asked about the session's own batch.
    session.setUploadBacklog([&](const QString &batchDir) {
        askedFor << batchDir;
        return UploadBacklog{waiting, failed};
    });
    // writeSheet opens the session with automatic upload; non-automatic rows reopen it plain just
    // below.
    const ScanSession::Sheet closed = writeSheet(session);
    QVERIFY(!closed.pages.isEmpty());
    if (!automatic) {
        session.open(QStringLiteral("数学"));
    }
    if (scanned) {
        // Scanning a stack opens the device, which isOpen then reports.
        session.scanStack();
        QVERIFY(session.isOpen());
    }
    const BatchFolder batch(session.batchDir());
    // An empty file named like the sheet's archive goes into the pack folder for waiting rows, or
    // into the transfer pack folder for rows on their way.
    if (sheet == QLatin1String("waiting") || sheet == QLatin1String("on its way")) {
        const QString folder =
            sheet == QLatin1String("waiting") ? batch.packPairDir() : batch.transferPackPairDir();
        QFile archive(folder + QLatin1Char('/') + QFileInfo(closed.archivePath).fileName());
        QVERIFY(archive.open(QIODevice::WriteOnly));
    }
    std::optional<HeldThreadPool> pool;  // the sheet's archive waits for a thread
    if (sheet == QLatin1String("packed")) {
        pool.emplace();
        session.packSheet(closed.archivePath, closed.pages);
        QVERIFY(session.isPacking());
    }

    const ScanSession::EndAnswer answer = session.answerEnd(by, agreed, !automatic);

    QCOMPARE(answer.step, step);
    // Go and Ignore answers carry an empty title and text, so joining them gives a lone bar.
    QCOMPARE(answer.title + QLatin1Char('|') + answer.text,
             shown.isEmpty() ? QStringLiteral("|") : shown);
    for (const QString &batchDir : askedFor) {
        QCOMPARE(batchDir, session.batchDir());
    }
    // Releasing the pool lets the queued job run, and QTRY_VERIFY waits until it has finished
    // before the session is destroyed.
    pool.reset();
    QTRY_VERIFY(!session.isPacking());
}

void TestScanSession::endedTellsWhatFollows_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("pagesPerSheet");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("batchArchive");
    QTest::addColumn<QString>("notice");
    // One page with two pages per sheet leaves page 1 over.
    QTest::newRow("a page of a sheet of two")
        << true << 2 << 1 << false
        << QStringLiteral("第 1 页不足一份答题卡（每份 2 页），未上传，请检查后重新扫描。");
    // Eleven pages at four per sheet: pages 1-4 and 5-8 are whole sheets, so the notice names
    // 9-11.
    QTest::newRow("three pages after two sheets of four")
        << true << 4 << 11 << false
        << QStringLiteral("第 9-11 页不足一份答题卡（每份 4 页），未上传，请检查后重新扫描。");
    QTest::newRow("whole sheets") << true << 2 << 4 << false << QString();
    // Without automatic upload, the batch archive is produced and no notice is given.
    QTest::newRow("without automatic upload, the batch is packed whole")
        << false << 4 << 3 << true << QString();
}

void TestScanSession::endedTellsWhatFollows()
{
    QFETCH(bool, automatic);
    QFETCH(int, pagesPerSheet);
    QFETCH(int, pages);
    QFETCH(bool, batchArchive);
    QFETCH(QString, notice);
    ScanSession session(backend, packer);
    session.open(QStringLiteral("数学"), automatic, pagesPerSheet);
    // The page count is set directly on the backend; end must reset it to zero.
    backend->param.pageCount.storeRelease(pages);
    const QString batchDir = session.batchDir();

    // The box ticked now or not, the session ends as it was opened.
    const ScanSession::Ended ended = session.end(!automatic);

    QCOMPARE(ended.batchDir, batchDir);
    QCOMPARE(ended.batchArchive,
             batchArchive ? QStringLiteral("%1/A数学_批次1_单面.ZIP").arg(batchDir) : QString());
    QCOMPARE(ended.notice, notice);
    QCOMPARE(backend->param.pageCount.loadAcquire(), 0);
    QVERIFY(!session.isUnderWay());
    // Asked again with no session under way, the box decides: the last batch is packed again
    // unless the upload is ticked, and no page is told twice.
    QCOMPARE(session.end(true).batchArchive, QString());
    QCOMPARE(session.end(false).notice, QString());
}

void TestScanSession::pagesWithoutSheetInBatch_data()
{
    QTest::addColumn<QList<int>>("pages");  // the page files in the batch
    QTest::addColumn<int>("pagesPerSheet");
    QTest::addColumn<QString>("runs");  // empty: every page is in a sheet
    // Five pages at two per sheet: sheets 1-2 and 3-4 are whole, leaving page 5 alone.
    QTest::newRow("one page after whole sheets") << QList<int>{1, 2, 3, 4, 5} << 2 << "5";
    QTest::newRow("a run at the end") << QList<int>{1, 2, 3, 4, 5, 6, 7} << 4 << "5-7";
    // Sheet 3-4 lacks page 4 and sheet 5-6 lacks page 6, so pages 3 and 5 are left. They are not
    // adjacent, so 、 separates them.
    QTest::newRow("a page missing in two sheets") << QList<int>{1, 2, 3, 5} << 2 << "3、5";
    // Sheet 1-4 lacks page 2, sheet 5-8 its second half: the runs join across them.
    QTest::newRow("runs across sheets") << QList<int>{1, 3, 4, 5, 6} << 4 << "1、3-6";
    QTest::newRow("whole sheets only") << QList<int>{1, 2, 3, 4} << 2 << "";
    QTest::newRow("empty batch") << QList<int>{} << 2 << "";
    // With zero pages per sheet, no result is returned at all.
    QTest::newRow("pages per sheet unset") << QList<int>{1, 2, 3} << 0 << "";
}

void TestScanSession::pagesWithoutSheetInBatch()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, pagesPerSheet);
    QFETCH(QString, runs);
    // A temporary folder serves as the batch; no session is needed here.
    QTemporaryDir dir;
    const BatchFolder batch(dir.path());
    for (int number : pages) {
        QFile page(batch.pagePath(number, QStringLiteral(".jpg")));
        QVERIFY(page.open(QIODevice::WriteOnly));
    }
    // Neither a file that is no page nor a sheet's archive counts as a page.
    QVERIFY(QDir().mkpath(batch.packPairDir()));
    // An archive named from page 99 in the pack folder must not be counted as page 99.
    QFile archive(batch.sheetArchivePath(batch.pagePath(99, QStringLiteral(".jpg"))));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    QFile stray(dir.filePath(QStringLiteral("note.jpg")));
    QVERIFY(stray.open(QIODevice::WriteOnly));

    const std::optional<PagesWithoutSheet> left = PagesWithoutSheet::inBatch(batch, pagesPerSheet);

    QCOMPARE(left.has_value(), !runs.isEmpty());
    if (left) {
        QCOMPARE(left->pageRuns(), runs);
        QCOMPARE(left->pagesPerSheet(), pagesPerSheet);
    }
}

void TestScanSession::pagesWithoutSheetNoticeNamesTheBatch()
{
    // The arguments are the first page, the last page and pages per sheet, as the notice's 21-23
    // and 4 show.
    const PagesWithoutSheet left(21, 23, 4);
    QCOMPARE(left.notice(),
             QStringLiteral("第 21-23 页不足一份答题卡（每份 4 页），未上传，请检查后重新扫描。"));
    // Given a batch name, the notice is prefixed with 批次, the name and 中, and the name is inserted
    // as it stands.
    QCOMPARE(left.notice(QStringLiteral("物理/20261214/1")),
             QStringLiteral("批次 物理/20261214/1 中第 21-23 页不足一份答题卡（每份 4 页），"
                            "未上传，请检查后重新扫描。"));
    // A name is the services' text: whatever it holds is no placeholder.
    QCOMPARE(PagesWithoutSheet(3, 3, 2).notice(QStringLiteral("%1/%2/1")),
             QStringLiteral("批次 %1/%2/1 中第 3 页不足一份答题卡（每份 2 页），未上传，"
                            "请检查后重新扫描。"));
}

QTEST_GUILESS_MAIN(TestScanSession)
#include "tst_scansession.moc"
