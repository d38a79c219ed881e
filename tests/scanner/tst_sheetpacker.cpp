// The sheet packer: a job belongs to its owner and writes nowhere once the owner has gone, and
// an archive is told whole only when it holds exactly its sheet's pages, every one readable.

#include "archivepacker.h"
#include "batchfolder.h"
#include "heldthreadpool.h"
#include "sheetpacker.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

class TestSheetPacker : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void holdsSheet_data();
    void holdsSheet();

    void droppedJobWritesNowhere_data();
    void droppedJobWritesNowhere();

private:
    QString page(int number) const;
    bool writePage(int number, const QByteArray &content) const;
    QString archive() const;  // the first sheet's, in "PACKPAIR"

    std::unique_ptr<QTemporaryDir> root;
    QString batchDir;
};

void TestSheetPacker::init()
{
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    batchDir = root->filePath(QStringLiteral("1"));
    QVERIFY(QDir().mkpath(batchDir + QStringLiteral("/PACKPAIR")));
    for (int number = 1; number <= 4; ++number) {
        QVERIFY(writePage(number, "page " + QByteArray::number(number)));
    }
}

QString TestSheetPacker::page(int number) const
{
    return QStringLiteral("%1/QVLRN20240105%2.jpg").arg(batchDir).arg(number, 6, 10, QChar('0'));
}

bool TestSheetPacker::writePage(int number, const QByteArray &content) const
{
    QFile file(page(number));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString TestSheetPacker::archive() const
{
    return BatchFolder(batchDir).sheetArchivePath(page(1));
}

void TestSheetPacker::holdsSheet_data()
{
    QTest::addColumn<QList<int>>("entries");  // pages packed, in this order
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("pagesGone");
    QTest::addColumn<bool>("holds");

    const QList<int> sheet{2, 1};
    QTest::newRow("whole") << sheet << "" << false << true;
    QTest::newRow("whole, its pages gone") << sheet << "" << true << true;
    QTest::newRow("pages in another order") << QList<int>{1, 2} << "" << false << true;
    QTest::newRow("0 bytes") << sheet << "empty" << false << false;
    QTest::newRow("cut in half") << sheet << "half" << false << false;
    QTest::newRow("garbage") << sheet << "garbage" << false << false;
    QTest::newRow("an entry's data changed") << sheet << "flipped" << false << false;
    QTest::newRow("a page missing") << QList<int>{1} << "" << false << false;
    QTest::newRow("a page missing, pages gone") << QList<int>{1} << "" << true << false;
    QTest::newRow("a page twice") << QList<int>{1, 1} << "" << false << false;
    QTest::newRow("the next sheet's page") << QList<int>{3, 1} << "" << false << false;
    QTest::newRow("a page too many") << QList<int>{3, 2, 1} << "" << false << false;
    QTest::newRow("a page under another name") << sheet << "renamed" << false << false;
}

void TestSheetPacker::holdsSheet()
{
    QFETCH(QList<int>, entries);
    QFETCH(QString, damage);
    QFETCH(bool, pagesGone);
    QFETCH(bool, holds);

    QStringList files;
    for (int number : entries) {
        files << page(number);
    }
    if (damage == QLatin1String("renamed")) {
        // Page 2 of another day: a name the batch does not hold for that number.
        files.first() = root->filePath(QStringLiteral("QVLRN20240106000002.jpg"));
        QVERIFY(QFile::copy(page(2), files.first()));
    }
    QVERIFY(JlCompress::compressFiles(archive(), files));
    QFile file(archive());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (damage == QLatin1String("empty")) {
        bytes.clear();
    } else if (damage == QLatin1String("half")) {
        bytes.truncate(bytes.size() / 2);
    } else if (damage == QLatin1String("garbage")) {
        bytes = QByteArray(bytes.size(), 'x');
    } else if (damage == QLatin1String("flipped")) {
        // The first entry's data follows its local header and name.
        const int nameLength = uchar(bytes.at(26)) | uchar(bytes.at(27)) << 8;
        const int extraLength = uchar(bytes.at(28)) | uchar(bytes.at(29)) << 8;
        const int data = 30 + nameLength + extraLength;
        bytes[data + 1] = char(bytes.at(data + 1) ^ 0x55);
    }
    QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
    file.close();
    if (pagesGone) {
        for (int number = 1; number <= 4; ++number) {
            QVERIFY(QFile::remove(page(number)));
        }
    }

    QCOMPARE(SheetPacker::holdsSheet(archive(), BatchFolder(batchDir), 2), holds);
}

void TestSheetPacker::droppedJobWritesNowhere_data()
{
    QTest::addColumn<bool>("begun");  // the job was writing when its owner went
    QTest::newRow("not begun") << false;
    QTest::newRow("under way") << true;
}

void TestSheetPacker::droppedJobWritesNowhere()
{
    QFETCH(bool, begun);
    // Each job writes its working file, then waits until the test lets it go on: the first job
    // at the first gate, any other at the second.
    struct Gates
    {
        QMutex mutex;
        QStringList working;  // of each job that wrote, in order
        QSemaphore written;
        QSemaphore open[2];
    };
    const auto gates = std::make_shared<Gates>();
    SheetPacker packer([gates](const QString &working, const QStringList &pages) {
        int job = 0;
        {
            QMutexLocker lock(&gates->mutex);
            job = std::min(int(gates->working.size()), 1);
            gates->working << working;
        }
        const bool built = ArchivePacker::build(working, pages);
        gates->written.release();
        gates->open[job].acquire();
        return built;
    });
    const QStringList sheet{page(2), page(1)};
    int earlierTold = 0;
    auto earlier = std::make_unique<SheetPacker::Owner>();
    {
        std::unique_ptr<HeldThreadPool> pool;
        if (!begun) {
            pool = std::make_unique<HeldThreadPool>();
        }
        QVERIFY(packer.pack(*earlier, archive(), sheet, this, [&](bool) { ++earlierTold; }));
        // One job at a time for an archive.
        QVERIFY(!packer.pack(*earlier, archive(), sheet, this, [&](bool) { ++earlierTold; }));
        if (begun) {
            QVERIFY(gates->written.tryAcquire(1, 30000));
            QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.part")}).size(), 1);
        }
        // The session goes; a new one takes its batch folder, with pages of its own.
        earlier.reset();
        QVERIFY(writePage(1, "new page 1") && writePage(2, "new page 2"));
    }
    if (begun) {
        // The job under way ends without moving its archive into place.
        gates->open[0].release();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(gates->working.first()), 30000);
        QVERIFY(!QFile::exists(archive()));
    }

    // A client that ended while packing left its working file.
    QFile leftOver(batchDir + QStringLiteral("/QVLRN20240105000001.jpg.ZIP.7.part"));
    QVERIFY(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    SheetPacker::Owner later;
    std::optional<bool> laterWritten;
    QVERIFY(
        packer.pack(later, archive(), sheet, this, [&](bool written) { laterWritten = written; }));
    gates->open[0].release();
    gates->open[1].release();
    QTRY_VERIFY_WITH_TIMEOUT(laterWritten.has_value(), 30000);
    QVERIFY(*laterWritten);
    // Every job has had its turn, the dropped ones too.
    QTRY_VERIFY_WITH_TIMEOUT(!packer.hasJobs(), 30000);

    QCOMPARE(earlierTold, 0);
    QCOMPARE(gates->working.size(), begun ? 2 : 1);
    QVERIFY(!packer.isPacking(later));
    QTemporaryDir extracted;
    QCOMPARE(JlCompress::extractDir(archive(), extracted.path()).size(), 2);
    QFile first(extracted.filePath(QFileInfo(page(1)).fileName()));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("new page 1"));
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.part")}), QStringList());
}

QTEST_GUILESS_MAIN(TestSheetPacker)
#include "tst_sheetpacker.moc"
