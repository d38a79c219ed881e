// What the automatic upload keeps on disk about a session: faults the window cannot reach
// cheaply (a record that cannot be written or read).

#include "batchfolder.h"
#include "contextfixture.h"
#include "sessionrecord.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestUploadRecord : public QObject
{
    Q_OBJECT

private slots:
    void recordReadsBackAsWritten();
    void reportTimeReadsBack();
    void endAndAnsweredReportReadBack();
    void sheetThatCannotBeWrittenKeepsItsLastState();
    void unusableRecords_data();
    void unusableRecords();
    void deliveredSheetFiledElsewhereKeepsTheRecordUsable();
    void closedRecordIsReadNoFurther();
    void ownersCompareExamServicesAsServices_data();
    void ownersCompareExamServicesAsServices();
};

// Creates a record in an empty batch folder, stores one sheet, then reopens the folder from disk.
// Each value is compared against what reopening returns, so the test checks the stored form rather
// than the record still in memory. Closing is checked the same way at the end.
void TestUploadRecord::recordReadsBackAsWritten()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
    QVERIFY(SessionRecord::exists(BatchFolder(batch.path())));
    // An archive that was never saved yields a sheet with an empty objectKey, which is what the
    // check after this relies on.
    SessionRecord::Sheet sheet = record->sheet(QStringLiteral("QVLRN20240105000001.jpg.ZIP"));
    QVERIFY(sheet.objectKey.isEmpty());
    sheet.remoteName = QStringLiteral("20240105080000000_QVLRN20240105000001.jpg.ZIP");
    sheet.objectKey = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S1/") + sheet.remoteName;
    sheet.stored = true;
    // The sheet is written to its own file under UPLOADRECORD, named after archiveName plus
    // ".json"; the path read further down depends on that name.
    QVERIFY2(record->save(sheet, &error), qPrintable(error));

    // open() builds a separate record from the files alone, so any field that save() leaves out
    // shows up here as a mismatch.
    const std::optional<SessionRecord> read =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(!read->isClosed());
    QCOMPARE(read->context().toJson(), sampleContext().toJson());
    const SessionRecord::Sheet back = read->sheet(sheet.archiveName);
    QCOMPARE(back.objectKey, sheet.objectKey);
    QCOMPARE(back.remoteName, sheet.remoteName);
    // Only stored was set, so reportSent and reported must come back false rather than being
    // carried over.
    QVERIFY(back.stored && !back.reportSent && !back.reported);

    // A person can read it.
    QFile file(batch.filePath(QStringLiteral("UPLOADRECORD/QVLRN20240105000001.jpg.ZIP.json")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The pattern asks for a newline and four spaces of indentation before "objectKey", so the
    // file has to be written indented rather than compact.
    QVERIFY2(text.contains(QStringLiteral("\n    \"objectKey\": \"ktr/ac/zip/")), qPrintable(text));

    // Closing does not delete the record. It still opens, reports isClosed, and keeps the full
    // session context.
    QVERIFY2(record->close(&error), qPrintable(error));
    const std::optional<SessionRecord> closed =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(closed, qPrintable(error));
    QVERIFY(closed->isClosed());
    QCOMPARE(closed->context().toJson(), sampleContext().toJson());
}

// A report time saved with milliseconds must read back unchanged. A sheet file that has no such
// field takes its file's modification time instead.
void TestUploadRecord::reportTimeReadsBack()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
    SessionRecord::Sheet sheet = record->sheet(QStringLiteral("QVLRN20240105000001.jpg.ZIP"));
    sheet.remoteName = QStringLiteral("20240105080000000_QVLRN20240105000001.jpg.ZIP");
    sheet.objectKey = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S1/") + sheet.remoteName;
    sheet.stored = true;
    sheet.reportSent = true;
    sheet.reportSentAt = QDateTime(QDate(2024, 1, 5), QTime(8, 0, 1, 234), Qt::UTC);
    QVERIFY2(record->save(sheet, &error), qPrintable(error));
    // A record of an earlier version names no time: its file's stands in.
    const QString earlier = QStringLiteral("QVLRN20240105000003.jpg.ZIP");
    QFile file(batch.filePath(QStringLiteral("UPLOADRECORD/%1.json").arg(earlier)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Hand-written in the older shape: the remote name, key and flags are present, but there is no
    // reportSentAt member.
    QVERIFY(file.write(QStringLiteral(R"({"archive":"%1","remoteName":"20240105080000000_%1",)"
                                      R"("objectKey":"ktr/ac/zip/2024/01/05/E1/C1/S1/)"
                                      R"(20240105080000000_%1","stored":true,"reportSent":true})")
                           .arg(earlier)
                           .toUtf8()) > 0);
    // Flushed before the time is set, so that no pending write at close() moves the modification
    // time again.
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(QDateTime(QDate(2024, 1, 6), QTime(9, 30), Qt::UTC),
                             QFileDevice::FileModificationTime));
    file.close();

    const std::optional<SessionRecord> read =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->sheet(sheet.archiveName).reportSentAt, sheet.reportSentAt);
    // Compared in UTC so the check holds whatever time spec the fallback value carries.
    QCOMPARE(read->sheet(earlier).reportSentAt.toUTC(),
             QDateTime(QDate(2024, 1, 6), QTime(9, 30), Qt::UTC));
}

// A report that was answered survives a reopen. The ended state appears only after end() has been
// written.
void TestUploadRecord::endAndAnsweredReportReadBack()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
    SessionRecord::Sheet sheet = record->sheet(QStringLiteral("QVLRN20240105000001.jpg.ZIP"));
    sheet.reportSent = true;
    sheet.reportAnswered = true;
    QVERIFY2(record->save(sheet, &error), qPrintable(error));
    // Reopened before end(), as after a crash: the record exists, but nothing on disk marks it as
    // ended.
    std::optional<SessionRecord> read = SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read, qPrintable(error));
    // A session the client went down in has not ended.
    QVERIFY(!read->hasEnded());
    QVERIFY(read->sheet(sheet.archiveName).reportAnswered);

    // end() is called on the original object. The reopened copy shows ended but not closed,
    // because ending and closing are stored separately.
    QVERIFY2(record->end(&error), qPrintable(error));
    read = SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read && read->hasEnded() && !read->isClosed(), qPrintable(error));
}

// If writing a sheet's file fails, the in-memory record must stay as it was before the save.
void TestUploadRecord::sheetThatCannotBeWrittenKeepsItsLastState()
{
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY(record);
    const QString name = QStringLiteral("QVLRN20240105000001.jpg.ZIP");
    // Something that is no file stands where the sheet's record goes.
    QVERIFY(QDir().mkpath(batch.filePath(QStringLiteral("UPLOADRECORD/%1.json").arg(name))));
    SessionRecord::Sheet sheet = record->sheet(name);
    sheet.objectKey = QStringLiteral("ktr/ac/zip/key");
    sheet.remoteName = QStringLiteral("remote");
    // The failed save reports the archive name in its error and changes nothing. sheet() still has
    // an empty key and hasSheet is false, so the record changes only after its file is written.
    QVERIFY(!record->save(sheet, &error));
    QVERIFY(error.contains(name));
    QVERIFY(record->sheet(name).objectKey.isEmpty());
    QVERIFY(!record->hasSheet(name));
}

// Each row gives the text of session.json and, optionally, of a.ZIP.json. Every row must make
// open() fail with a message.
void TestUploadRecord::unusableRecords_data()
{
    QTest::addColumn<QByteArray>("session");
    // An empty value means the row writes no sheet file at all.
    QTest::addColumn<QByteArray>("sheet");  // empty: none
    // A session that passes every check, so the sheet rows fail because of their sheet alone.
    // pageNumber is kept as a string.
    const QByteArray sound = R"({"examId":"E1","courseId":"C1","schoolId":"S1","pageNumber":"2"})";
    QTest::newRow("cut off") << QByteArray(R"({"examId":"E1","cour)") << QByteArray();
    QTest::newRow("not an object") << QByteArray(R"(["E1","C1","S1"])") << QByteArray();
    QTest::newRow("no school") << QByteArray(R"({"examId":"E1","courseId":"C1"})") << QByteArray();
    QTest::newRow("sheet cut off") << sound << QByteArray(R"({"archive":"a.ZIP","objectK)");
    QTest::newRow("key without its remote name")
        << sound << QByteArray(R"({"archive":"a.ZIP","objectKey":"ktr/ac/zip/x"})");
    // The key files the sheet under school S9 while the session names S1. An undelivered sheet
    // like this one makes the record unusable.
    QTest::newRow("key of another school")
        << sound
        << QByteArray(R"({"archive":"a.ZIP","remoteName":"20240105080000000_a.ZIP",)"
                      R"("objectKey":"ktr/ac/zip/2024/01/05/E1/C1/S9/20240105080000000_a.ZIP"})");
}

// The same school mismatch as in the rejected row is accepted here, because the sheet is marked
// stored, reportSent and reported.
void TestUploadRecord::deliveredSheetFiledElsewhereKeepsTheRecordUsable()
{
    // The manual upload filed it for the school chosen then: history, that sends nothing.
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
    // Built by hand rather than through sheet(), so archiveName must be set explicitly.
    SessionRecord::Sheet sheet;
    sheet.archiveName = QStringLiteral("a.ZIP");
    sheet.remoteName = QStringLiteral("20240105080000000_a.ZIP");
    sheet.objectKey = QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S9/") + sheet.remoteName;
    sheet.stored = sheet.reportSent = sheet.reported = true;
    // saveSheet writes a sheet for the batch folder without going through the record object that
    // create() returned.
    QVERIFY2(SessionRecord::saveSheet(BatchFolder(batch.path()), sheet, &error), qPrintable(error));
    const std::optional<SessionRecord> read =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(read->sheet(sheet.archiveName).reported);
}

// The files are written directly, so each fault reaches open() without create() or save() having a
// chance to refuse it.
void TestUploadRecord::unusableRecords()
{
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, sheet);
    QTemporaryDir batch;
    // No record was created here, so the UPLOADRECORD folder has to be made by hand.
    QVERIFY(QDir().mkpath(batch.filePath(QStringLiteral("UPLOADRECORD"))));
    QFile sessionFile(batch.filePath(QStringLiteral("UPLOADRECORD/session.json")));
    QVERIFY(sessionFile.open(QIODevice::WriteOnly) && sessionFile.write(session) > 0);
    sessionFile.close();
    if (!sheet.isEmpty()) {
        // The QFile closes when this block ends, which flushes the sheet's bytes before open()
        // reads them.
        QFile sheetFile(batch.filePath(QStringLiteral("UPLOADRECORD/a.ZIP.json")));
        QVERIFY(sheetFile.open(QIODevice::WriteOnly) && sheetFile.write(sheet) > 0);
    }
    QString error;
    // Failure shows as an empty optional, with the reason left in error.
    QVERIFY(!SessionRecord::open(BatchFolder(batch.path()), &error));
    QVERIFY(!error.isEmpty());
}

void TestUploadRecord::closedRecordIsReadNoFurther()
{
    // Logins read every record: a closed one costs its session file only, and what became of
    // its sheets' records no longer matters.
    QTemporaryDir batch;
    QString error;
    std::optional<SessionRecord> record =
        SessionRecord::create(BatchFolder(batch.path()), sampleContext(), {}, &error);
    QVERIFY(record);
    QVERIFY(record->close(&error));
    QFile sheetFile(batch.filePath(QStringLiteral("UPLOADRECORD/a.ZIP.json")));
    // A cut-off sheet file is written after the record is closed. In unusableRecords the same kind
    // of file makes open() fail.
    QVERIFY(sheetFile.open(QIODevice::WriteOnly) && sheetFile.write("{\"archive\":\"a.Z") > 0);
    sheetFile.close();
    const std::optional<SessionRecord> read =
        SessionRecord::open(BatchFolder(batch.path()), &error);
    // open() still succeeds, which shows that a closed record's sheet files are not parsed.
    QVERIFY2(read, qPrintable(error));
    QVERIFY(read->isClosed());
}

// Each row pairs the service stored in an owner with the one configured now, and says whether they
// must count as the same service.
void TestUploadRecord::ownersCompareExamServicesAsServices_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("same");
    const QString service = QStringLiteral("http://exam.school.cn/api");
    QTest::newRow("as configured") << service << service << true;
    // A trailing slash on the path makes no difference.
    QTest::newRow("trailing slash") << service + QLatin1Char('/') << service << true;
    // The scheme is ignored: https matches http for the same host and path.
    QTest::newRow("https") << QStringLiteral("https://exam.school.cn/api") << service << true;
    // Scheme and host compare without regard to case; the path "/api" is the same in both.
    QTest::newRow("capitals") << QStringLiteral("HTTP://Exam.School.CN/api") << service << true;
    // Port 80 for http, port 443 for https and a trailing slash all reduce to the configured form.
    QTest::newRow("default ports") << QStringLiteral("http://exam.school.cn:80/api")
                                   << QStringLiteral("https://exam.school.cn:443/api/") << true;
    // The scheme is ignored even when both sides name the same non-default port.
    QTest::newRow("same port, other scheme")
        << QStringLiteral("http://127.0.0.1:8080/api")
        << QStringLiteral("https://127.0.0.1:8080/api") << true;
    QTest::newRow("another host") << QStringLiteral("http://exam.other.cn/api") << service << false;
    QTest::newRow("another port") << QStringLiteral("http://127.0.0.1:8081/api")
                                  << QStringLiteral("http://127.0.0.1:8080/api") << false;
    // An explicit non-default port never matches a URL that names no port.
    QTest::newRow("port against none")
        << QStringLiteral("http://exam.school.cn:8080/api") << service << false;
    QTest::newRow("another path") << QStringLiteral("http://exam.school.cn/api2") << service
                                  << false;
    // An empty recorded service never matches a configured one.
    QTest::newRow("none against one") << QString() << service << false;
}

void TestUploadRecord::ownersCompareExamServicesAsServices()
{
    QFETCH(QString, recorded);
    QFETCH(QString, configured);
    QFETCH(bool, same);
    const SessionRecord::Owner record{QStringLiteral("U100"), recorded};
    const SessionRecord::Owner now{QStringLiteral("U100"), configured};
    // With equal user ids, == must agree with sameService. The last check shows that a different
    // user id makes owners unequal even when the service is the same.
    QCOMPARE(record.sameService(now), same);
    QCOMPARE(record == now, same);
    QVERIFY(record != SessionRecord::Owner({QStringLiteral("U200"), configured}));
}

QTEST_MAIN(TestUploadRecord)
#include "tst_uploadrecord.moc"
