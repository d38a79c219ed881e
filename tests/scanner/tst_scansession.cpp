#include "appconstants.h"
#include "batchfolder.h"
#include "heldthreadpool.h"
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

private:
    QString scanFileDir() const;
    // The first sheet of an automatic session of two pages per sheet opened on `session`, its
    // pages written into the batch folder.
    ScanSession::Sheet writeSheet(ScanSession &session);
    std::unique_ptr<Scan> backend;
    SheetPacker packer;
};

QString TestScanSession::scanFileDir() const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + AppConstants::scanFileDir;
}

void TestScanSession::init()
{
    QVERIFY(QDir(scanFileDir()).removeRecursively());
    backend = std::make_unique<ScriptedScanner>(0);
    backend->param.scanModeText = AppConstants::textSingleSided;
}

void TestScanSession::cleanup()
{
    backend.reset();
    QDir(scanFileDir()).removeRecursively();
}

void TestScanSession::courseNameIsOneFolder_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("数学") << QStringLiteral("数学");
    QTest::newRow("dotted, not only dots") << QStringLiteral("v1.2") << QStringLiteral("v1.2");
    QTest::newRow("separator") << QStringLiteral("语文/数学") << QStringLiteral("语文_数学");
    QTest::newRow("climbs out") << QStringLiteral("../../Setting")
                                << QStringLiteral(".._.._Setting");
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

    session.open(course);

    const ScanParam &param = backend->param;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QCOMPARE(param.courseName, course);
    QCOMPARE(param.courseDir, QStringLiteral("%1/%2/%3").arg(scanFileDir(), folder, day));
    QCOMPARE(QFileInfo(param.batchDir).canonicalFilePath(),
             QStringLiteral("%1/%2/%3/1")
                 .arg(QFileInfo(scanFileDir()).canonicalFilePath(), folder, day));
    QCOMPARE(QDir(scanFileDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{folder});

    const QString archive = session.end(false);
    QCOMPARE(QFileInfo(archive).absolutePath(), param.batchDir);
    QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("A%1_批次1_单面.ZIP").arg(folder));
}

ScanSession::Sheet TestScanSession::writeSheet(ScanSession &session)
{
    session.open(QStringLiteral("数学"), true, 2);
    QStringList pages;
    for (const char *name : {"QVLRN20240105000001.jpg", "QVLRN20240105000002.jpg"}) {
        pages << backend->param.batchDir + QLatin1Char('/') + QLatin1String(name);
        QFile page(pages.last());
        if (!page.open(QIODevice::WriteOnly) || page.write(name) <= 0) {
            return {};
        }
    }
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
    QTest::newRow("second page of two") << true << 2 << 2 << 0 << QList<int>{2, 1};
    QTest::newRow("fourth page of two") << true << 2 << 4 << 0 << QList<int>{4, 3};
    QTest::newRow("first page of two") << true << 2 << 1 << 0 << QList<int>();
    QTest::newRow("one page a sheet") << true << 1 << 3 << 0 << QList<int>{3};
    QTest::newRow("without automatic upload") << false << 2 << 2 << 0 << QList<int>();
    QTest::newRow("pages per sheet unset") << true << 0 << 2 << 0 << QList<int>();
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
    const auto pageInRow = [&batch](int row) { return batch.pagePath(row + 1, ".jpg"); };
    if (unsavedPage > 0) {
        UnsavedPages::report(pageInRow(unsavedPage - 1), UnsavedPages::Reason::TargetExists);
    }

    const std::optional<ScanSession::Sheet> closed = session.sheetClosedBy(count, pageInRow);

    QCOMPARE(closed.has_value(), !sheet.isEmpty());
    if (closed) {
        QStringList pages;
        for (int number : sheet) {
            pages << pageInRow(number - 1);
        }
        QCOMPARE(closed->pages, pages);
        QCOMPARE(closed->archivePath, batch.sheetArchivePath(pages.last()));
    }
    // Once the session has ended, no page closes a sheet.
    session.end(automatic);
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
    QVERIFY(!sheet.isEmpty());
    if (pageMissing) {
        QVERIFY(QFile::remove(sheet.first()));
    }
    const QString archive = closed.archivePath;
    QSignalSpy written(&session, &ScanSession::archiveWritten);
    QSignalSpy failed(&session, &ScanSession::archiveFailed);

    session.packSheet(archive, sheet);
    QVERIFY(session.isPacking());
    QVERIFY((pageMissing ? failed : written).wait(30000));

    QVERIFY(!session.isPacking());
    QCOMPARE(written.count() + failed.count(), 1);
    QCOMPARE((pageMissing ? failed : written).first().first().toString(), archive);
    const QStringList entries = pageMissing ? QStringList()
                                            : QStringList{QFileInfo(sheet.at(0)).fileName(),
                                                          QFileInfo(sheet.at(1)).fileName()};
    QCOMPARE(JlCompress::getFileList(archive), entries);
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
    auto session = std::make_unique<ScanSession>(backend, packer);
    const ScanSession::Sheet closed = writeSheet(*session);
    const QStringList sheet = closed.pages;
    QVERIFY(!sheet.isEmpty());
    const QString archive = closed.archivePath;
    const QString batchDir = backend->param.batchDir;
    QSignalSpy written(session.get(), &ScanSession::archiveWritten);
    QSignalSpy failed(session.get(), &ScanSession::archiveFailed);
    {
        HeldThreadPool pool;  // the archive waits for a thread
        session->packSheet(archive, sheet);
        QVERIFY(session->isPacking());
        if (reopened) {
            session->end(true);
            QVERIFY(QDir(batchDir).removeRecursively());
            QCOMPARE(writeSheet(*session).pages, sheet);
            QCOMPARE(session->batchDir(), batchDir);
            QVERIFY(!session->isPacking());
        } else {
            session.reset();
        }
    }
    // Nothing can signal any more: only the pool tells when the writer has had its turn.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(written.count() + failed.count(), 0);

    QVERIFY(!QFileInfo::exists(archive));
    const QStringList pages{QFileInfo(sheet.at(1)).fileName(), QFileInfo(sheet.at(0)).fileName()};
    QCOMPARE(QDir(batchDir).entryList(QDir::Files), pages);
}

QTEST_GUILESS_MAIN(TestScanSession)
#include "tst_scansession.moc"
