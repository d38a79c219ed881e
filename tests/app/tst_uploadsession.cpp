// The session scanned now: a batch folder taken again while a sheet of its earlier session is
// under way leaves nothing of that sheet's road to call back.

#include "appconstants.h"
#include "globals.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QtTest>

Q_DECLARE_METATYPE(CloudFault)

// Keeps the desktop's file browser out of the run.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestUploadSession : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void batchFolderTakenAgainWhileItsSheetIsUnderWay_data();
    void batchFolderTakenAgainWhileItsSheetIsUnderWay();

private:
    UrlSink urls;
};

void TestUploadSession::init()
{
    setUpWindow();
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
}

void TestUploadSession::cleanup()
{
    tearDownWindow();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestUploadSession::batchFolderTakenAgainWhileItsSheetIsUnderWay_data()
{
    QTest::addColumn<CloudFault>("slowStorage");
    CloudFault transfer = CloudFault::delay(1500);
    transfer.method = QStringLiteral("PUT");
    transfer.times = 1;
    QTest::newRow("its transfer") << transfer;
    CloudFault check = CloudFault::delay(1500);
    check.method = QStringLiteral("HEAD");
    check.times = 1;
    QTest::newRow("its existence check") << check;
}

void TestUploadSession::batchFolderTakenAgainWhileItsSheetIsUnderWay()
{
    QFETCH(CloudFault, slowStorage);
    const QString objects = QStringLiteral("/%1/*").arg(sim->ossBucket());
    sim->setFault(objects, slowStorage);
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;
    if (slowStorage.method == QLatin1String("PUT")) {
        QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/TRANSFERPACKPAIR")).size(), 1,
                                  10000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("PUT"), 200).size(), 1, 10000);
    }

    // The user removes the batch and scans anew: the new session gets the same folder.
    QVERIFY(QDir(batchDir).removeRecursively());
    QVERIFY(endSession());
    startSession(2);
    QCOMPARE(currentScanner->param.batchDir, batchDir);

    // The earlier sheet's storage request ends meanwhile; the new session's sheet goes up once.
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), sheetArchives(2),
                              20000);
    const QList<UploadRecord> reports = reportsOf(sheetArchives(2).first());
    QCOMPARE(reports.size(), 1);
    QVERIFY(sim->hasObject(reports.first().uploadFilePath));
    QCOMPARE(sim->uploads().size(), 1);
    QVERIFY(endSession());
}

QTEST_MAIN(TestUploadSession)
#include "tst_uploadsession.moc"
