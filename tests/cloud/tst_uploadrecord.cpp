// What the automatic upload keeps on disk about a session, and how it reads a batch folder's
// sheets: faults the window cannot reach cheaply (a record that cannot be written or read, page
// names across midnight).

#include "batchfolder.h"
#include "sessionrecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

UploadContext context()
{
    UploadContext context;
    context.examId = QStringLiteral("E1");
    context.examName = QStringLiteral("期中联考");
    context.courseId = QStringLiteral("C1");
    context.courseName = QStringLiteral("物理");
    context.schoolId = QStringLiteral("S1");
    context.schoolName = QStringLiteral("第一中学");
    context.casAcStatusId = QStringLiteral("cas-1");
    context.pageNumber = QStringLiteral("2");
    return context;
}

bool touch(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write("x") == 1;
}

}  // namespace

class TestUploadRecord : public QObject
{
    Q_OBJECT

private slots:
    void recordReadsBackAsWritten();
    void sheetThatCannotBeWrittenKeepsItsLastState();
    void unusableRecords_data();
    void unusableRecords();

    void pageNumbers_data();
    void pageNumbers();
    void completeSheets();
};

void TestUploadRecord::recordReadsBackAsWritten()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), context(), {}, &error);
    QVERIFY2(record, qPrintable(error));
    QVERIFY(SessionRecord::exists(BatchFolder(batch.path())));
    SessionRecord::Sheet sheet = record->sheet(QStringLiteral("QVLRN20240105000001.jpg.ZIP"));
    QVERIFY(sheet.objectKey.isEmpty());
    sheet.remoteName = QStringLiteral("20240105080000000_QVLRN20240105000001.jpg.ZIP");
    sheet.objectKey = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S1/") + sheet.remoteName;
    sheet.stored = true;
    QVERIFY2(record->save(sheet, &error), qPrintable(error));
    QVERIFY2(record->close(&error), qPrintable(error));

    const std::optional<SessionRecord> read =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(read->isClosed());
    QCOMPARE(read->context().toJson(), context().toJson());
    const SessionRecord::Sheet back = read->sheet(sheet.archiveName);
    QCOMPARE(back.objectKey, sheet.objectKey);
    QCOMPARE(back.remoteName, sheet.remoteName);
    QVERIFY(back.stored && !back.reportSent && !back.reported);

    // A person can read it.
    QFile file(batch.filePath(QStringLiteral("UPLOADRECORD/QVLRN20240105000001.jpg.ZIP.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("\n    \"objectKey\": \"ktr/ac/zip/")), qPrintable(text));
}

void TestUploadRecord::sheetThatCannotBeWrittenKeepsItsLastState()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), context(), {}, &error);
    QVERIFY(record);
    const QString name = QStringLiteral("QVLRN20240105000001.jpg.ZIP");
    // Something that is no file stands where the sheet's record goes.
    QVERIFY(QDir().mkpath(batch.filePath(QStringLiteral("UPLOADRECORD/%1.json").arg(name))));
    SessionRecord::Sheet sheet = record->sheet(name);
    sheet.objectKey = QStringLiteral("ktr/ac/zip/key");
    sheet.remoteName = QStringLiteral("remote");
    QVERIFY(!record->save(sheet, &error));
    QVERIFY(error.contains(name));
    QVERIFY(record->sheet(name).objectKey.isEmpty());
    QVERIFY(!record->hasSheet(name));
}

void TestUploadRecord::unusableRecords_data()
{
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QByteArray>("sheet");  // empty: none
    const QByteArray sound = R"({"examId":"E1","courseId":"C1","schoolId":"S1","pageNumber":"2"})";
    QTest::newRow("cut off") << QByteArray(R"({"examId":"E1","cour)") << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"(["E1","C1","S1"])") << QByteArray();
    QTest::newRow("no school") << QByteArray(R"({"examId":"E1","courseId":"C1"})") << QByteArray();
    QTest::newRow("sheet cut off") << sound << QByteArray(R"({"archive":"a.ZIP","objectK)");
    QTest::newRow("key without its remote name")
        << sound << QByteArray(R"({"archive":"a.ZIP","objectKey":"ktr/ac/zip/x"})");
}

void TestUploadRecord::unusableRecords()
{
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, sheet);
    QTemporaryDir batch;
    QVERIFY(QDir().mkpath(batch.filePath(QStringLiteral("UPLOADRECORD"))));
    QFile sessionFile(batch.filePath(QStringLiteral("UPLOADRECORD/session.json")));
    QVERIFY(sessionFile.open(QIODevice::WriteOnly) && sessionFile.write(session) > 0);
    sessionFile.close();
    if (!sheet.isEmpty()) {
        QFile sheetFile(batch.filePath(QStringLiteral("UPLOADRECORD/a.ZIP.json")));
        QVERIFY(sheetFile.open(QIODevice::WriteOnly) && sheetFile.write(sheet) > 0);
    }
    QString error;
    QVERIFY(!SessionRecord::open(BatchFolder(batch.path()), &error));
    QVERIFY(!error.isEmpty());
}

void TestUploadRecord::pageNumbers_data()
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

void TestUploadRecord::pageNumbers()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(BatchFolder::pageNumber(name), number);
}

void TestUploadRecord::completeSheets()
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

QTEST_MAIN(TestUploadRecord)
#include "tst_uploadrecord.moc"
