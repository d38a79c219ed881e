// The archives the automatic upload packs itself: sheets that lack one, sheets whose packing
// failed and archives found damaged. Each is packed from its pages, once its wait is over, and
// nothing of a session that was let go is written.

#include "archivepacker.h"
#include "batchfolder.h"
#include "contextfixture.h"
#include "sessionrecord.h"
#include "sheetpacker.h"
#include "sheetrepacker.h"
#include "uploadnotices.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>

namespace {

// Used in both the page names and the batch path.
const QString day = QStringLiteral("20261214");

QString pageName(int page)
{
    // For example, pageName(5) gives QVLRN20261214000005.jpg, with the page number padded to six
    // digits.
    return QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
}

QString archiveName(int firstPage)
{
    // An archive is named after the first page of its sheet.
    return pageName(firstPage) + QStringLiteral(".ZIP");
}

QStringList files(const QString &folder)
{
    // File names only, sorted by name.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TestSheetRepacker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void sheetsWithoutArchiveArePacked();
    void failedPackingIsToldAndTriedAfterAWait();
    void damagedArchive_data();
    void damagedArchive();
    void nothingIsWrittenForASessionLetGo();

private:
    // A batch of `pages` page files with a record of two pages a sheet.
    void makeBatch(int pages);

    std::optional<QTemporaryDir> root;
    BatchFolder batch;
    std::optional<SessionRecord> record;
};

void TestSheetRepacker::initTestCase()
{
    // Set once, before any repacker exists, so the retry waits in these tests take milliseconds
    // rather than longer.
    qputenv("SCAN_SHEET_RETRY_WAIT_MS", "200");
    qputenv("SCAN_SHEET_RETRY_LIMIT_MS", "800");
}

void TestSheetRepacker::init()
{
    // Each test gets a new temporary directory; emplace destroys the old one, which removes it.
    root.emplace();
    QVERIFY(root->isValid());
    batch = BatchFolder(root->filePath(QStringLiteral("物理/") + day + QStringLiteral("/1")));
}

void TestSheetRepacker::makeBatch(int pages)
{
    // The pack folders must exist before the record is created and before any archive is written.
    for (const QString &folder : batch.packDirs()) {
        QVERIFY(QDir().mkpath(folder));
    }
    for (int page = 1; page <= pages; ++page) {
        QFile file(batch.path() + QLatin1Char('/') + pageName(page));
        // Each page holds "page N", so no two pages have the same content.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("page " + QByteArray::number(page)));
    }
    QString error;
    record = SessionRecord::create(batch, sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
}

void TestSheetRepacker::sheetsWithoutArchiveArePacked()
{
    // Sheet 1 went up, sheet 3 was reported before its archive was lost, sheet 5 waits for
    // its archive, page 7 makes no sheet.
    makeBatch(7);
    QFile::copy(batch.path() + QLatin1Char('/') + pageName(1),
                batch.upPackPairDir() + QLatin1Char('/') + archiveName(1));
    SessionRecord::Sheet reported = record->sheet(archiveName(3));
    reported.reported = true;
    QString error;
    // The reported flag has to be saved to the record for the repacker to see it.
    QVERIFY2(record->save(reported, &error), qPrintable(error));

    SheetPacker packer;
    UploadNotices notices;
    SheetRepacker repacker(packer, notices);
    QSignalSpy packed(&repacker, &SheetRepacker::packed);
    // Returns false here, as packing of sheet 5 starts; once its archive is written, the same call
    // returns true.
    QVERIFY(!repacker.packMissing(*record));
    QVERIFY(repacker.isPacking(batch.path()));
    QTRY_COMPARE_WITH_TIMEOUT(packed.size(), 1, 20000);
    // Only sheet 5 gets an archive: sheets 1 and 3 are passed over, and page 7 alone makes no
    // sheet.
    QCOMPARE(files(batch.packPairDir()), QStringList{archiveName(5)});
    const std::optional<QStringList> entries =
        ArchivePacker::readEntries(batch.packPairDir() + QLatin1Char('/') + archiveName(5));
    // The entries are expected with page 6 listed before page 5.
    QCOMPARE(entries.value_or(QStringList()), (QStringList{pageName(6), pageName(5)}));
    QVERIFY(repacker.packMissing(*record));
    // A successful repack tells the user nothing.
    QVERIFY(!notices.hasPending());
}

void TestSheetRepacker::failedPackingIsToldAndTriedAfterAWait()
{
    makeBatch(2);
    std::atomic<int> attempts{0};
    // The first attempt fails and later ones build; the counter is atomic because the packing
    // function runs off the test thread, as the semaphore test below relies on.
    SheetPacker packer([&attempts](const QString &working, const QStringList &pages) {
        return ++attempts > 1 && ArchivePacker::build(working, pages);
    });
    UploadNotices notices;
    SheetRepacker repacker(packer, notices);
    QSignalSpy packed(&repacker, &SheetRepacker::packed);

    QVERIFY(!repacker.packMissing(*record));
    QTRY_VERIFY_WITH_TIMEOUT(notices.hasPending(), 20000);
    QVERIFY(notices.next().text.startsWith(QStringLiteral("未能生成压缩包：")));
    QVERIFY(repacker.hasFailed(batch.path(), archiveName(1)));
    // Not again before its wait is over.
    QVERIFY(!repacker.packMissing(*record));
    QVERIFY(!repacker.isPacking(batch.path()));
    // While the failed sheet waits, the repacker reports a finite wait end.
    QVERIFY(!repacker.nextWaitEnd().isForever());

    QTRY_VERIFY_WITH_TIMEOUT(repacker.nextWaitEnd().isForever(), 20000);
    // With the wait over, this call starts the second attempt.
    QVERIFY(!repacker.packMissing(*record));
    QTRY_COMPARE_WITH_TIMEOUT(packed.size(), 1, 20000);
    QCOMPARE(attempts.load(), 2);
    QVERIFY(!repacker.hasFailed(batch.path(), archiveName(1)));
    QCOMPARE(files(batch.packPairDir()), QStringList{archiveName(1)});

    // The scan session's own packing failed: packed again here once its wait is over.
    repacker.packingFailed(batch.path(), archiveName(1));
    QVERIFY(QFile::remove(batch.packPairDir() + QLatin1Char('/') + archiveName(1)));
    // Called right after the failure was marked, this starts nothing, because the sheet is still
    // within its wait.
    repacker.packMarked(*record);
    QVERIFY(!repacker.isPacking(batch.path()));
    // The comma operator calls packMarked on every poll and then tests the count, so packing
    // starts as soon as the wait ends.
    QTRY_VERIFY_WITH_TIMEOUT((repacker.packMarked(*record), packed.size() == 2), 20000);
    QCOMPARE(files(batch.packPairDir()), QStringList{archiveName(1)});
}

void TestSheetRepacker::damagedArchive_data()
{
    QTest::addColumn<bool>("pagesThere");
    QTest::newRow("pages there") << true;
    QTest::newRow("pages gone") << false;
}

void TestSheetRepacker::damagedArchive()
{
    QFETCH(bool, pagesThere);
    makeBatch(2);
    // The damaged archive sits in the transfer folder, not in the pack folder.
    const QString damaged = batch.transferPackPairDir() + QLatin1Char('/') + archiveName(1);
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a zip"));
    file.close();
    if (!pagesThere) {
        // Without page 2, the sheet cannot be packed again from its pages.
        QVERIFY(QFile::remove(batch.path() + QLatin1Char('/') + pageName(2)));
    }
    SheetPacker packer;
    UploadNotices notices;
    SheetRepacker repacker(packer, notices);
    QSignalSpy packed(&repacker, &SheetRepacker::packed);

    if (!pagesThere) {
        // Left where it is, for a later look; told once however often it is found.
        QCOMPARE(repacker.damaged(*record, archiveName(1)), SheetRepacker::Damage::PagesGone);
        QCOMPARE(repacker.damaged(*record, archiveName(1)), SheetRepacker::Damage::PagesGone);
        QVERIFY(QFile::exists(damaged));
        QVERIFY(notices.next().text.contains(QStringLiteral("已损坏")));
        notices.shown();
        QVERIFY(!notices.hasPending());
        return;
    }
    // The damaged file is removed at once, but packing only starts with packMarked.
    QCOMPARE(repacker.damaged(*record, archiveName(1)), SheetRepacker::Damage::PackedAgain);
    QVERIFY(!QFile::exists(damaged));
    repacker.packMarked(*record);
    QTRY_COMPARE_WITH_TIMEOUT(packed.size(), 1, 20000);
    QVERIFY(ArchivePacker::readEntries(batch.packPairDir() + QLatin1Char('/') + archiveName(1)));

    // Damaged once more, it is packed again only after a wait.
    QCOMPARE(repacker.damaged(*record, archiveName(1)), SheetRepacker::Damage::PackedAgain);
    repacker.packMarked(*record);
    QVERIFY(!repacker.isPacking(batch.path()));
    // After a second damage, no archive sits in the pack folder until the wait is over.
    QVERIFY(files(batch.packPairDir()).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT((repacker.packMarked(*record), packed.size() == 2), 20000);
    QCOMPARE(files(batch.packPairDir()), QStringList{archiveName(1)});
    // When the pages are there, a damaged archive is repacked without telling the user.
    QVERIFY(!notices.hasPending());
}

void TestSheetRepacker::nothingIsWrittenForASessionLetGo()
{
    makeBatch(2);
    // The two semaphores hold the packing function mid-build, so that forget() lands while a job
    // is running.
    QSemaphore started;
    QSemaphore release;
    SheetPacker packer([&](const QString &working, const QStringList &pages) {
        started.release();
        release.acquire();
        return ArchivePacker::build(working, pages);
    });
    UploadNotices notices;
    SheetRepacker repacker(packer, notices);
    QSignalSpy packed(&repacker, &SheetRepacker::packed);
    repacker.packMissing(*record);
    QVERIFY(started.tryAcquire(1, 20000));

    repacker.forget(batch.path());
    QVERIFY(!repacker.isPacking(batch.path()));
    release.release();
    // After the held job finishes, no archive is written and packed is never emitted.
    QTRY_VERIFY_WITH_TIMEOUT(!packer.hasJobs(), 20000);
    QVERIFY(files(batch.packPairDir()).isEmpty());
    QCOMPARE(packed.size(), 0);
}

QTEST_MAIN(TestSheetRepacker)
#include "tst_sheetrepacker.moc"
