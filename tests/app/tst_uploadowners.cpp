// Whose sheets the automatic upload takes up after a restart: each session by one uploader
// only.

#include "autouploader.h"
#include "globals.h"
#include "timednetworkaccessmanager.h"
#include "uploadroadtest.h"

#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

class TestUploadOwners : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void secondUploaderLeavesTheSession();
};

void TestUploadOwners::secondUploaderLeavesTheSession()
{
    const QString batchDir = writeBatch(1, 8, sessionJson(QStringLiteral("S2")));
    QVERIFY(!batchDir.isEmpty());
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    userId = QStringLiteral("U100");

    // Two uploaders of one application directory, as two clients of two accounts on one PC.
    TimedNetworkAccessManager firstNetwork;
    TimedNetworkAccessManager secondNetwork;
    AutoUploader first(firstNetwork);
    AutoUploader second(secondNetwork);
    for (auto pair :
         {std::make_pair(&firstNetwork, &first), std::make_pair(&secondNetwork, &second)}) {
        AutoUploader *uploader = pair.second;
        connect(pair.first, &QNetworkAccessManager::finished, uploader,
                [uploader](QNetworkReply *reply) {
                    if (!uploader->takeReply(reply)) {
                        reply->deleteLater();
                    }
                });
    }
    const AutoUploader::Resumed byFirst = first.resumeEarlierSessions(BatchFolder::scanRoot());
    const AutoUploader::Resumed bySecond = second.resumeEarlierSessions(BatchFolder::scanRoot());
    QCOMPARE(byFirst.sessions, 1);
    QCOMPARE(byFirst.sheets, 4);
    QCOMPARE(bySecond.sessions, 0);
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, [&] {
        first.tick(false);
        second.tick(false);
    });
    ticks.start(50);

    verifyDeliveredOnce(batchDir, sheetArchives(8), QStringLiteral("S2"));
    QCOMPARE(sim->objectKeys().size(), 4);
    QCOMPARE(sim->uploads().size(), 4);
    // Once the first has let it go, closed, nobody takes it up again.
    QTRY_VERIFY(!first.hasPendingSessions());
    QCOMPARE(second.resumeEarlierSessions(BatchFolder::scanRoot()).sessions, 0);
}

QTEST_MAIN(TestUploadOwners)
#include "tst_uploadowners.moc"
