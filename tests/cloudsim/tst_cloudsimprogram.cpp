// The `cloudsim` program: prints its base address, serves the fixture it was given, hands out
// credentials for the lifetime it was given, keeps its port and the exam service's records in
// its data folder between runs and ends on SIGTERM.
#include "simclient.h"
#include "zipendrecord.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <signal.h>

// Each test runs the built program as a child process with "--port 0" and its own temporary data
// folder, so no two runs share records. The base address is read from the first line the child
// prints. A running child is ended with SIGTERM, and most tests then check that it exits cleanly.
class TestCloudSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void servesUntilTerminated_data();
    void servesUntilTerminated();
    void unusableFixtureFails();
    void keepsItsPortBetweenRuns();
    void keepsItsRecordsBetweenRuns();
    void damagedRecordsStopTheStart_data();
    void damagedRecordsStopTheStart();
    void credentialsLastAsLongAsAsked();
    void unusableCredentialsLifetimeFails_data();
    void unusableCredentialsLifetimeFails();
    void offersAnUpdateUntilItIsDownloaded_data();
    void offersAnUpdateUntilItIsDownloaded();
    void missingUpdateFails();

private:
    // Waits until the child has printed a whole line, has stopped running, or sixty seconds have
    // passed, then returns whatever readLine gives, trimmed. An empty string means no line
    // arrived.
    static QString firstLine(QProcess &process);
    // A token of the fixture's first user, from the program serving at `base`.
    static QByteArray logIn(SimClient &client, const QString &base);
};

QByteArray TestCloudSimProgram::logIn(SimClient &client, const QString &base)
{
    // Builds the same login query that credentialsLastAsLongAsAsked builds by hand. If the reply
    // lacks data.access_token, the chain yields an empty array, which callers test with isEmpty.
    QUrl login(base + "/api/usr/basic/login");
    login.setQuery(QUrlQuery{{"userName", "13900000001"},
                             {"password", "59c39ccd37e1d88106512dcbb384cd31"},
                             {"applicationId", "SIM"}});
    return client.get(login)
        .json()
        .value("data")
        .toObject()
        .value("access_token")
        .toString()
        .toLatin1();
}

QString TestCloudSimProgram::firstLine(QProcess &process)
{
    // Only a program that hangs takes this long: a slow machine is still waited for.
    QDeadlineTimer deadline(60000);
    // canReadLine is checked first because the line may already be buffered. The short 100 ms
    // waits let a child that has exited be noticed through state() without sitting out the whole
    // deadline.
    while (!process.canReadLine() && process.state() == QProcess::Running &&
           !deadline.hasExpired()) {
        process.waitForReadyRead(100);
    }
    return QString::fromUtf8(process.readLine()).trimmed();
}

void TestCloudSimProgram::servesUntilTerminated_data()
{
    // One row per listener kind, so the same start, request and SIGTERM shutdown are checked over
    // plain HTTP and over HTTPS.
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

void TestCloudSimProgram::servesUntilTerminated()
{
    QFETCH(bool, tls);
    QTemporaryDir data;
    // Port 0 leaves the choice of a free port to the program, so the test learns the address only
    // from the program's output.
    QStringList arguments{"--port", "0", "--data", data.path(), "--fixture", CLOUDSIM_TEST_FIXTURE};
    if (tls) {
        arguments << "--tls";
    }
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM), arguments);
    QVERIFY(program.waitForStarted());

    const QString base = firstLine(program);
    QVERIFY2(base.startsWith(tls ? "https://127.0.0.1:" : "http://127.0.0.1:"), qPrintable(base));

    SimClient client;
    if (tls) {
        // The test expects the program, when given --tls, to have written its CA to tls/ca.pem in
        // the data folder. setCaCertificates replaces the default list, so the request succeeds
        // only if the served certificate chains to that file.
        const QString caPath = data.filePath("tls/ca.pem");
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setCaCertificates(QSslCertificate::fromPath(caPath));
        QVERIFY2(!configuration.caCertificates().isEmpty(), qPrintable(caPath));
        client.setSslConfiguration(configuration);
    }
    const auto reply = client.get(QUrl(base + "/api/scanClient/getConfig"));
    // The body is printed on failure because a TLS or connection error leaves no JSON to compare.
    QVERIFY2(reply.error == QNetworkReply::NoError, reply.body.constData());
    // "300" is the small fixture's, not the demo's.
    QCOMPARE(reply.json().value("data").toObject().value("defaultDpi").toString(),
             QStringLiteral("300"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // NormalExit with code 0 shows that SIGTERM was handled as an orderly stop; a process ended by
    // the signal itself would report CrashExit.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestCloudSimProgram::unusableFixtureFails()
{
    QTemporaryDir data;
    QProcess program;
    // The fixture path names a file that does not exist in the freshly created, empty temporary
    // folder.
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  {"--port", "0", "--data", data.path(), "--fixture", data.filePath("none.json")});
    QVERIFY(program.waitForFinished(30000));
    QVERIFY(program.exitCode() != 0);
    // Nothing on stdout means no base address was printed, so a caller waiting on the first line
    // gets nothing; stderr must name the file so the cause can be found.
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(program.readAllStandardError().contains("none.json"));
}

void TestCloudSimProgram::keepsItsPortBetweenRuns()
{
    QTemporaryDir data;
    // The program is expected to keep its chosen port in this file and to prefer it on the next
    // start while it is free, even though "--port 0" is passed each time.
    const QString portFile = data.filePath(QStringLiteral("port"));
    // The port of one run of the program, which is ended again.
    auto run = [&]() -> int {
        QProcess program;
        program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                      {"--port", "0", "--port-file", portFile, "--data", data.path(), "--fixture",
                       CLOUDSIM_TEST_FIXTURE});
        // Returning -1 makes the caller's "> 0" check fail for a program that never started.
        if (!program.waitForStarted()) {
            return -1;
        }
        // QUrl::port gives -1 when the printed line is no URL with a port, which also fails the
        // caller's checks.
        const int port = QUrl(firstLine(program)).port();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        program.waitForFinished(30000);
        return port;
    };
    auto remembered = [&] {
        QFile file(portFile);
        // A missing file yields 0, and so does text that is not a number, so neither can match a
        // real port.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    };

    // The first run picks a free port and writes it; the second must come back on the same port,
    // read from the file.
    const int first = run();
    QVERIFY(first > 0);
    QCOMPARE(remembered(), first);
    QCOMPARE(run(), first);

    // Taken meanwhile: another port, remembered from then on.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, quint16(first)));
    const int other = run();
    QVERIFY(other > 0);
    QVERIFY(other != first);
    QCOMPARE(remembered(), other);
}

void TestCloudSimProgram::keepsItsRecordsBetweenRuns()
{
    QTemporaryDir data;
    // An object the storage holds, where it keeps its objects.
    const QString key = QStringLiteral("ktr/ac/zip/2024/11/01/e1/c1/s1/20241101080000000_a.ZIP");
    // The object is placed under objects/kpqvlx/ followed by its key, the layout the program is
    // expected to read from its data folder.
    QVERIFY(QDir().mkpath(data.filePath("objects/kpqvlx/ktr/ac/zip/2024/11/01/e1/c1/s1")));
    QFile object(data.filePath("objects/kpqvlx/" + key));
    QVERIFY(object.open(QIODevice::WriteOnly));
    // The object must exist and be non-empty before the report that points at it is sent.
    QVERIFY(object.write(zipWithEntries(4)) > 0);
    object.close();
    // The report names the stored object by its key, and carries the exam, course and school that
    // the list and count queries below filter on.
    const QJsonObject report{{"examId", "e1"},
                             {"courseId", "c1"},
                             {"pageNumber", "2"},
                             {"schoolId", "s1"},
                             {"casAcStatusId", "cas-e1-c1-s1"},
                             {"uploadFileName", "20241101080000000_a.ZIP"},
                             {"uploadFilePath", key}};
    QProcess program;
    // start and stop share one QProcess, so the second run begins only after stop has seen the
    // first exit. start yields an empty string when the program does not start.
    auto start = [&] {
        program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                      {"--port", "0", "--data", data.path(), "--fixture", CLOUDSIM_TEST_FIXTURE});
        return program.waitForStarted() ? firstLine(program) : QString();
    };
    auto stop = [&] {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        return program.waitForFinished(30000) && program.exitCode() == 0;
    };
    SimClient client;
    QUrl list;
    QUrl counts;
    // The port can differ between runs, so both query URLs are rebuilt from each new base address.
    auto address = [&](const QString &base) {
        list = QUrl(base + "/api/acUpload/getUploadList");
        list.setQuery(QUrlQuery{{"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s1"}});
        counts = QUrl(base + "/api/acUpload/getExamAcInfo");
        counts.setQuery(QUrlQuery{{"examId", "e1"}, {"courseId", "c1"}});
    };

    QString base = start();
    QVERIFY2(base.startsWith("http://"), qPrintable(base));
    address(base);
    QByteArray token = logIn(client, base);
    QVERIFY(!token.isEmpty());
    const QJsonObject first =
        client.post(QUrl(base + "/api/acUpload/receive"), report, token).json();
    QCOMPARE(first.value("code").toString(), QStringLiteral("success"));
    // 数学 had no page count: the one set now stays, and so does the lock on 语文's.
    const QJsonObject pages{{"examId", "e1"}, {"id", "ec2"}, {"pageNumber", 4}};
    QCOMPARE(client.post(QUrl(base + "/api/ktrExamCourses/save"), pages, token)
                 .json()
                 .value("code")
                 .toString(),
             QStringLiteral("success"));
    const QJsonArray before = client.get(list, token).json().value("data").toArray();
    QCOMPARE(before.size(), 1);
    // Exit code 0 is required here, because the second run can only see what the first had stored
    // in the data folder by the time it ended.
    QVERIFY(stop());

    base = start();
    QVERIFY2(base.startsWith("http://"), qPrintable(base));
    address(base);
    // A fresh token is taken after the restart; the test does not rely on tokens outliving a run.
    token = logIn(client, base);
    // The whole list from before the stop is compared, not just its length, so every field of the
    // record must come back unchanged.
    QCOMPARE(client.get(list, token).json().value("data").toArray(), before);
    const QJsonObject info = client.get(counts, token).json().value("data").toObject();
    // These values are served by the second run, so they can only come from records read back from
    // the data folder.
    QCOMPARE(info.value("examCasAcStatusList").toArray().first().toObject().value("totalAcCnt"),
             QJsonValue(2));
    // ec2's page count, set before the stop, must still read as 4.
    QCOMPARE(info.value("examCourseList").toArray().last().toObject().value("pageNumber"),
             QJsonValue(4));
    // Changing ec1's page count is expected to be refused with this message after the restart as
    // well.
    const QJsonObject locked{{"examId", "e1"}, {"id", "ec1"}, {"pageNumber", 4}};
    QCOMPARE(client.post(QUrl(base + "/api/ktrExamCourses/save"), locked, token)
                 .json()
                 .value("msg")
                 .toString(),
             QStringLiteral("该科目已有答题卡上传，不能修改答题卡页数。"));
    // A report after the restart is another one.
    const QJsonObject second =
        client.post(QUrl(base + "/api/acUpload/receive"), report, token).json();
    // Distinct ids show that numbering continued from the stored records instead of starting over
    // and reusing the first id.
    QVERIFY(second.value("data").toObject().value("id") !=
            first.value("data").toObject().value("id"));
    // Two entries are expected: the restored report and the new one.
    QCOMPARE(client.get(list, token).json().value("data").toArray().size(), 2);
    QVERIFY(stop());
}

void TestCloudSimProgram::damagedRecordsStopTheStart_data()
{
    QTest::addColumn<QByteArray>("records");
    // Each row is a records file the program cannot use: truncated JSON, a JSON array, an object
    // without "uploads", and an upload that lacks its other fields.
    QTest::newRow("cut off") << QByteArray(R"({"uploads": [{"id": "rec-1", "exa)");
    QTest::newRow("not an object") << QByteArray("[1, 2, 3]");
    QTest::newRow("other members") << QByteArray(R"({"reports": []})");
    QTest::newRow("upload without its members")
        << QByteArray(R"({"uploads": [{"id": "rec-1"}], "nextUploadId": 2, "pageNumbers": []})");
}

void TestCloudSimProgram::damagedRecordsStopTheStart()
{
    // Rather than start empty and write over what is left of them.
    QFETCH(QByteArray, records);
    QTemporaryDir data;
    // The program is expected to read its exam-service records from exam-service.json in the data
    // folder.
    QFile file(data.filePath("exam-service.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(records) > 0);
    file.close();
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  {"--port", "0", "--data", data.path(), "--fixture", CLOUDSIM_TEST_FIXTURE});
    QVERIFY(program.waitForFinished(30000));
    // Exit code 1 is expected for bad records, unlike code 2 for bad command-line values in the
    // other failure tests.
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    const QByteArray error = program.readAllStandardError();
    // The message must name the file and say to remove it. The file is then read back to show it
    // is left byte for byte as written.
    QVERIFY2(error.contains(QFile::encodeName(file.fileName())) && error.contains("remove"),
             error.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), records);
}

void TestCloudSimProgram::credentialsLastAsLongAsAsked()
{
    QTemporaryDir data;
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  {"--port", "0", "--data", data.path(), "--fixture", CLOUDSIM_TEST_FIXTURE,
                   "--sts-seconds", "90"});
    QVERIFY(program.waitForStarted());
    const QString base = firstLine(program);
    QVERIFY2(base.startsWith("http://"), qPrintable(base));

    SimClient client;
    QUrl login(base + "/api/usr/basic/login");
    login.setQuery(QUrlQuery{{"userName", "13900000001"},
                             {"password", "59c39ccd37e1d88106512dcbb384cd31"},
                             {"applicationId", "SIM"}});
    const QByteArray token = client.get(login)
                                 .json()
                                 .value("data")
                                 .toObject()
                                 .value("access_token")
                                 .toString()
                                 .toLatin1();
    QVERIFY(!token.isEmpty());
    QUrl sts(base + "/api/oss/getOssStsToken");
    sts.setQuery(QUrlQuery{{"applicationId", "ktr"}});
    // The time is taken just before the request. Up to five seconds of difference is allowed for
    // the round trip and for second rounding.
    const QDateTime asked = QDateTime::currentDateTimeUtc();
    const QDateTime expiration = QDateTime::fromString(
        client.get(sts, token).json().value("data").toObject().value("expiration").toString(),
        Qt::ISODate);
    QVERIFY(expiration.isValid());
    // For example, asking at 12:00:00 and receiving an expiration of 12:01:32 gives a difference
    // of 2 seconds from 12:01:30, which passes.
    QVERIFY2(qAbs(asked.addSecs(90).secsTo(expiration)) <= 5, qPrintable(expiration.toString()));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
}

void TestCloudSimProgram::unusableCredentialsLifetimeFails_data()
{
    // Zero, negative and non-numeric lifetimes must each be refused.
    QTest::addColumn<QString>("seconds");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-5";
    QTest::newRow("not a number") << "soon";
}

void TestCloudSimProgram::unusableCredentialsLifetimeFails()
{
    QFETCH(QString, seconds);
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM), {"--port", "0", "--sts-seconds", seconds});
    QVERIFY(program.waitForFinished(30000));
    // Only the port and the lifetime are passed. Exit code 2 is expected, with the rejected value
    // echoed on stderr.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(program.readAllStandardError().contains(seconds.toLatin1()));
}

void TestCloudSimProgram::offersAnUpdateUntilItIsDownloaded_data()
{
    QTest::addColumn<QStringList>("versionArguments");
    QTest::addColumn<QString>("announced");
    QTest::newRow("default version") << QStringList() << "1.2.1.7";
    QTest::newRow("version given") << QStringList{"--update-version", "1.3"} << "1.3";
}

void TestCloudSimProgram::offersAnUpdateUntilItIsDownloaded()
{
    QFETCH(QStringList, versionArguments);
    QFETCH(QString, announced);
    QTemporaryDir data;
    const QByteArray patch("PK\x05\x06" + QByteArray(18, '\0'));  // an empty archive
    QFile patchFile(data.filePath("my patch.zip"));
    QVERIFY(patchFile.open(QIODevice::WriteOnly));
    patchFile.write(patch);
    patchFile.close();
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  QStringList{"--port", "0", "--update", patchFile.fileName()} + versionArguments);
    QVERIFY(program.waitForStarted());
    const QString base = firstLine(program);
    QVERIFY2(base.startsWith("http://"), qPrintable(base));

    SimClient client;
    const QUrl versionFile(base + "/client/update/qvlx/version.json");
    const QJsonObject offered = client.get(versionFile).json();
    QCOMPARE(offered.value("Version").toString(), announced);
    QCOMPARE(offered.value("Name").toString(), QStringLiteral("Patches.zip"));
    // The offered Md5 must be the hex MD5 of the exact file bytes, and the offered Url must serve
    // those same bytes.
    QCOMPARE(offered.value("Md5").toString(),
             QString::fromLatin1(QCryptographicHash::hash(patch, QCryptographicHash::Md5).toHex()));
    // The Url is used exactly as given, so it must be an absolute address the client can reach.
    const auto download = client.get(QUrl(offered.value("Url").toString()));
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, patch);

    // The client that the updater starts again finds its own version.
    QCOMPARE(client.get(versionFile).json().value("Version").toString(), QStringLiteral("1.2.1.6"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

void TestCloudSimProgram::missingUpdateFails()
{
    QTemporaryDir data;
    QProcess program;
    program.start(QStringLiteral(CLOUDSIM_PROGRAM),
                  {"--port", "0", "--update", data.filePath("none.zip")});
    QVERIFY(program.waitForFinished(30000));
    // A missing patch file ends the start with exit code 2, like an unusable lifetime, and stderr
    // must name the file.
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(program.readAllStandardOutput().isEmpty());
    QVERIFY(program.readAllStandardError().contains("none.zip"));
}

QTEST_GUILESS_MAIN(TestCloudSimProgram)
#include "tst_cloudsimprogram.moc"
