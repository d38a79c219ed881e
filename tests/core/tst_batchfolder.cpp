// How a batch folder's files are named and read: faults the window cannot reach cheaply (page
// names across midnight, stray numbers beyond any page count).

#include "batchfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool touch(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write("x") == 1;
}

}  // namespace

class TestBatchFolder : public QObject
{
    Q_OBJECT

private slots:
    void pageNumbers_data();
    void pageNumbers();
    void completeSheets();
};

void TestBatchFolder::pageNumbers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("first page") << "QVLRN20240105000001.jpg" << 1;
    QTest::newRow("other image type") << "QVLRN20240105001000.tif" << 1000;
    QTest::newRow("beyond six digits") << "QVLRN202401051000000.jpg" << 1000000;
    QTest::newRow("sheet archive") << "QVLRN20240105000001.jpg.ZIP" << -1;
    QTest::newRow("batch archive") << "A物理_批次1_单面.ZIP" << -1;
    QTest::newRow("no number") << "QVLRN20240105.jpg" << -1;
    QTest::newRow("page zero") << "QVLRN20240105000000.jpg" << -1;
    QTest::newRow("not digits") << "QVLRN2024010500000a.jpg" << -1;
    QTest::newRow("working copy") << "QVLRN20240105000001.jpg.ZIP.part" << -1;
    QTest::newRow("largest page count") << "QVLRN202401052147483647.jpg" << 2147483647;
    QTest::newRow("beyond any page count") << "QVLRN202401052147483648.jpg" << -1;
    QTest::newRow("far beyond") << "QVLRN2024010599999999999999999999.jpg" << -1;
    QTest::newRow("leading zeros") << "QVLRN20240105000000000000000000042.jpg" << 42;
}

void TestBatchFolder::pageNumbers()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(BatchFolder::pageNumber(name), number);
}

void TestBatchFolder::completeSheets()
{
    QTemporaryDir batch;
    // Seven pages of two-page sheets scanned across midnight; page 4 is missing, and a stray
    // file carries the largest number a page count can reach.
    const QStringList pages{"QVLRN20240105000001.jpg",    "QVLRN20240105000002.jpg",
                            "QVLRN20240105000003.jpg",    "QVLRN20240106000005.jpg",
                            "QVLRN20240106000006.jpg",    "QVLRN20240106000007.jpg",
                            "QVLRN202401062147483647.jpg"};
    for (const QString &page : pages) {
        QVERIFY(touch(batch.filePath(page)));
    }
    // Archives named after a page are no pages.
    QVERIFY(touch(batch.filePath(QStringLiteral("UPPACKPAIR/QVLRN20240105000001.jpg.ZIP"))));

    const QList<QStringList> sheets = BatchFolder(batch.path()).completeSheets(2);
    QCOMPARE(sheets.size(), 2);
    QCOMPARE(sheets.first(), (QStringList{batch.filePath("QVLRN20240105000002.jpg"),
                                          batch.filePath("QVLRN20240105000001.jpg")}));
    QCOMPARE(sheets.last(), (QStringList{batch.filePath("QVLRN20240106000006.jpg"),
                                         batch.filePath("QVLRN20240106000005.jpg")}));
    QCOMPARE(BatchFolder::sheetArchiveName(sheets.last().last()),
             QStringLiteral("QVLRN20240106000005.jpg.ZIP"));
    QVERIFY(BatchFolder(batch.path()).completeSheets(0).isEmpty());
    // One page a sheet: the last page is a sheet of its own, however far off its number.
    QCOMPARE(BatchFolder(batch.path()).completeSheets(1).size(), pages.size());
}

QTEST_GUILESS_MAIN(TestBatchFolder)
#include "tst_batchfolder.moc"
