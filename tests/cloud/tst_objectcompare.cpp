// Whether an object the storage holds is a sheet's archive on disk, as the uploader asks of an
// upload listed under the archive's name: the same sheet packed again from its pages, whose file
// times have changed, is the same; other pages, fewer, another order, or an object that is no
// whole archive differ; a storage that does not answer leaves it unknown.
#include "archivepacker.h"
#include "objectupload.h"
#include "windowharness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <optional>

// Lets the data table carry the Sameness enum, so QFETCH can read it.
Q_DECLARE_METATYPE(ObjectUpload::Sameness)

namespace {

// Every row stores and compares under this one key.
const QString key = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S1/20240105080000000_sheet.ZIP");

// The same seed always gives the same bytes, so the rows repeat exactly; random bytes also barely
// compress.
QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// True only when the file opened and every byte was written; any earlier content is truncated
// first.
bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

// Returns an empty array when the file cannot be opened, so a comparison against it fails.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestObjectCompare : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listedObjectIsTheSheetsArchive_data();
    void listedObjectIsTheSheetsArchive();
    void cancelledComparisonIsUnknown();

private:
    QString page(int number) const
    {
        // For example, page(2) gives the file QVLRN2.jpg inside the pages folder.
        return QStringLiteral("%1/QVLRN%2.jpg").arg(pages).arg(number);
    }
    // The archive of `files` as the client packs a sheet, under `name` in the work folder.
    QString pack(const QString &name, const QStringList &files) const;
    ObjectUpload::Credentials credentials() const;

    std::optional<WindowHarness> harness;
    QString pages;
};

void TestObjectCompare::init()
{
    WindowHarness::Options options;
    options.environment = {{"SCAN_STORAGE_RETRY_WAIT_MS", "1"}};
    // emplace returns the new harness, so its start is checked in the same step; errorString
    // explains a failed start.
    QVERIFY2(harness.emplace(options).isValid(), qPrintable(harness->errorString()));
    pages = QDir::current().filePath(QStringLiteral("pages"));
    QVERIFY(QDir().mkpath(pages));
    // A relative folder below the current directory, which pack() passes as the packer's working
    // folder.
    QVERIFY(QDir().mkpath(QStringLiteral("work")));
    QVERIFY(write(page(1), noise(40000, 1)));
    QVERIFY(write(page(2), noise(30000, 2)));
}

void TestObjectCompare::cleanup()
{
    // Dropping the harness lets init() build a fresh one for the next row.
    harness.reset();
}

QString TestObjectCompare::pack(const QString &name, const QStringList &files) const
{
    const QString archive = QDir::current().filePath(name);
    // On a failed pack this returns an empty string, which callers test with isEmpty().
    return ArchivePacker::pack(archive, files, QStringLiteral("work")) ? archive : QString();
}

ObjectUpload::Credentials TestObjectCompare::credentials() const
{
    // Issues fresh temporary credentials from the simulated cloud and reshapes them into the three
    // fields ObjectUpload takes.
    const StsCredentials issued = harness->cloud()->issueCredentials();
    return {issued.accessKeyId, issued.accessKeySecret, issued.securityToken};
}

void TestObjectCompare::listedObjectIsTheSheetsArchive_data()
{
    QTest::addColumn<QString>("stored");  // what the storage holds under the key
    QTest::addColumn<QString>("local");   // the archive on disk
    QTest::addColumn<QString>("fault");   // the storage's: on every request, or on GET only
    QTest::addColumn<ObjectUpload::Sameness>("sameness");
    QTest::addColumn<bool>("readsDirectory");  // a part of the object was read

    using S = ObjectUpload::Sameness;
    // A byte-identical archive is found Same without any ranged read of the object.
    QTest::newRow("the very archive") << "sheet"
                                      << "same file"
                                      << "" << S::Same << false;
    // The bytes differ but the size matches, so the object's directory has to be read before the
    // archive counts as Same.
    QTest::newRow("packed again after the pages' times changed") << "sheet"
                                                                 << "other times"
                                                                 << "" << S::Same << true;
    QTest::newRow("other pages") << "sheet"
                                 << "other pages"
                                 << "" << S::Differs << true;
    QTest::newRow("one page less") << "sheet"
                                   << "one page"
                                   << "" << S::Differs << true;
    QTest::newRow("pages in another order") << "sheet"
                                            << "other order"
                                            << "" << S::Differs << true;
    QTest::newRow("object that is no archive") << "no archive"
                                               << "other times"
                                               << "" << S::Differs << true;
    QTest::newRow("object cut short") << "cut short"
                                      << "other times"
                                      << "" << S::Differs << true;
    // With nothing stored under the key, the result is Differs and no part of the object is read.
    QTest::newRow("object missing") << "none"
                                    << "same file"
                                    << "" << S::Differs << false;
    // A local archive with no valid end differs without the stored object being read.
    QTest::newRow("local archive damaged") << "sheet"
                                           << "damaged"
                                           << "" << S::Differs << false;
    // A storage that answers 503 to every request leaves the result Unknown rather than Differs.
    QTest::newRow("storage failing") << "sheet"
                                     << "other times"
                                     << "all" << S::Unknown << false;
    QTest::newRow("storage failing to read the object") << "sheet"
                                                        << "other times"
                                                        << "GET" << S::Unknown << false;
    QTest::newRow("storage dropping the read") << "sheet"
                                               << "other times"
                                               << "GET drop" << S::Unknown << false;
}

void TestObjectCompare::listedObjectIsTheSheetsArchive()
{
    QFETCH(QString, stored);
    QFETCH(QString, local);
    QFETCH(QString, fault);
    QFETCH(ObjectUpload::Sameness, sameness);
    QFETCH(bool, readsDirectory);
    CloudSim *sim = harness->cloud();

    // The stored sheet puts page 2 before page 1; the "other order" row packs them the other way
    // round and must differ.
    const QString sheet = pack(QStringLiteral("stored.ZIP"), {page(2), page(1)});
    QVERIFY(!sheet.isEmpty());
    const QByteArray sheetBytes = contentOf(sheet);
    // For "none", nothing is put under the key.
    if (stored == "sheet") {
        QVERIFY(sim->putObject(key, sheetBytes));
    } else if (stored == "no archive") {
        QVERIFY(sim->putObject(key, noise(sheetBytes.size(), 9)));
    } else if (stored == "cut short") {
        // Dropping the last 30 bytes cuts off the end of the ZIP, where its central directory
        // sits.
        QVERIFY(sim->putObject(key, sheetBytes.left(sheetBytes.size() - 30)));
    }

    QString archive = sheet;
    if (local == "other times") {
        // A copy that kept no times: the pages' are days later, the ZIP entries' with them.
        for (int number : {1, 2}) {
            QFile file(page(number));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(3),
                                     QFileDevice::FileModificationTime));
        }
        archive = pack(QStringLiteral("local.ZIP"), {page(2), page(1)});
        // These two checks make sure the row really tests changed times: other bytes, but the same
        // size.
        QVERIFY(contentOf(archive) != sheetBytes);
        QCOMPARE(contentOf(archive).size(), sheetBytes.size());
    } else if (local == "other pages") {
        // Page 1 keeps its size of 40000 bytes but gets other content from another seed.
        QVERIFY(write(page(1), noise(40000, 11)));
        archive = pack(QStringLiteral("local.ZIP"), {page(2), page(1)});
    } else if (local == "one page") {
        archive = pack(QStringLiteral("local.ZIP"), {page(2)});
    } else if (local == "other order") {
        archive = pack(QStringLiteral("local.ZIP"), {page(1), page(2)});
    } else if (local == "damaged") {
        archive = QDir::current().filePath(QStringLiteral("local.ZIP"));
        // Half the archive followed by plain text, so the file has no valid ZIP end.
        QVERIFY(write(archive, sheetBytes.left(sheetBytes.size() / 2) + "and no end"));
    }
    QVERIFY(!archive.isEmpty());
    // Faults and journal entries are keyed by this path, the bucket followed by the key.
    const QString objectPath = '/' + sim->ossBucket() + '/' + key;
    if (!fault.isEmpty()) {
        // Rows ending in "drop" cut the connection, while the others answer 503; a method of GET
        // limits the fault to reads, and an empty one fails every method.
        CloudFault failing =
            fault.endsWith("drop") ? CloudFault::dropConnection() : CloudFault::httpStatus(503);
        failing.method = fault.startsWith("GET") ? QStringLiteral("GET") : QString();
        sim->setFault(objectPath, failing);
    }
    // Clears the journal, so only the requests compare() sends are looked at.
    sim->clearJournal();

    QCOMPARE(ObjectUpload::compare(credentials(), archive, key), sameness);
    QList<JournalEntry> reads;
    for (const JournalEntry &entry : sim->journal(objectPath)) {
        // Only GETs answered with 206 Partial Content count as reads of a part of the object.
        if (entry.method == "GET" && entry.status == 206) {
            reads << entry;
        }
    }
    QCOMPARE(!reads.isEmpty(), readsDirectory);
    // Only the end of the object is read, never all of it.
    for (const JournalEntry &read : reads) {
        QVERIFY(read.header("range").startsWith("bytes="));
        // A range starting at "bytes=0-" would read from the beginning, so it is rejected.
        QVERIFY(!read.header("range").startsWith("bytes=0-"));
    }
}

void TestObjectCompare::cancelledComparisonIsUnknown()
{
    const QString sheet = pack(QStringLiteral("stored.ZIP"), {page(2), page(1)});
    QVERIFY(!sheet.isEmpty());
    QVERIFY(harness->cloud()->putObject(key, contentOf(sheet)));
    ObjectUpload::Cancellation cancellation;
    // Cancelled before compare() is called, so it answers Unknown and sends no request at all, as
    // the empty journal shows.
    cancellation.cancel();
    QCOMPARE(ObjectUpload::compare(credentials(), sheet, key, &cancellation),
             ObjectUpload::Sameness::Unknown);
    QVERIFY(harness->cloud()->journal().isEmpty());
}

QTEST_MAIN(TestObjectCompare)
#include "tst_objectcompare.moc"
