// What the automatic upload tells the user reaches the user: a notice that comes while another
// box is open is shown once that box has closed, and what a crashed session leaves behind that
// never goes up is told, once.

#include "appconstants.h"
#include "cloudsim.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>

Q_DECLARE_METATYPE(CloudFault)

namespace {

const QString receivePath = QStringLiteral("/api/acUpload/receive");
const QString listPath = QStringLiteral("/api/acUpload/getUploadList");

}  // namespace

class TestUploadNotices : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init() { setUpWindow(); }
    void cleanup() { tearDownWindow(); }

    void noticeWaitsForTheOpenBox_data();
    void noticeWaitsForTheOpenBox();
    void pagesOfACrashedSessionThatMakeNoSheetAreToldOnce();

private:
    int seenContaining(const QString &text) const;
};

int TestUploadNotices::seenContaining(const QString &text) const
{
    return int(
        std::count_if(watcher->seen.cbegin(), watcher->seen.cend(),
                      [&](const ModalWatcher::Seen &box) { return box.text.contains(text); }));
}

void TestUploadNotices::noticeWaitsForTheOpenBox_data()
{
    // What comes while the box of a failed transfer is left open.
    QTest::addColumn<QString>("later");
    QTest::newRow("damaged archive without pages") << QStringLiteral("已损坏");
    QTest::newRow("refusal of the exam service") << QStringLiteral("暂停接收");
}

void TestUploadNotices::noticeWaitsForTheOpenBox()
{
    QFETCH(QString, later);
    // Batch 1's sheet is looked up first, as one of an earlier run; that fails once, and the
    // user leaves the box of that failure open.
    CloudFault once = CloudFault::httpStatus(503);
    once.times = 1;
    sim->setFault(listPath, once);
    const QString first = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100", 1));
    QVERIFY(!first.isEmpty());
    QVERIFY(!writeSheetArchive(first, QStringLiteral("PACKPAIR"), 1).isEmpty());
    if (later == QStringLiteral("暂停接收")) {
        sim->setFault(receivePath,
                      CloudFault::refusal(QStringLiteral("ktr10099"), QStringLiteral("暂停接收")));
    } else {
        // Batch 2's only sheet is a cut archive whose pages are gone.
        const QString damaged = writeBatch(2, 2, sessionJson(QStringLiteral("S2"), "U100", 2));
        QVERIFY(!damaged.isEmpty());
        QFile archive(writeSheetArchive(damaged, QStringLiteral("PACKPAIR"), 1));
        QVERIFY(archive.resize(archive.size() / 2));
        for (int page = 1; page <= 2; ++page) {
            QVERIFY(QFile::remove(damaged + QLatin1Char('/') + pageName(page)));
        }
    }
    openWindow();
    logIn();
    QTRY_COMPARE(seenContaining(QStringLiteral("正在继续上传")), 1);

    const QString failure = QStringLiteral("未能向考试服务查询");
    // The failure's box stays open until the later notice has come.
    const bool refusal = later == QStringLiteral("暂停接收");
    bool cameWhileOpen = false;
    watcher->holdWhile = [&] {
        const bool came =
            refusal ? sim->journal(receivePath).size() >= 2 : sim->uploads().size() == 1;
        cameWhileOpen = cameWhileOpen || (came && seenContaining(failure) == 1);
        return !came;
    };
    QTRY_COMPARE_WITH_TIMEOUT(seenContaining(later), 1, 30000);
    QVERIFY(cameWhileOpen);
    QCOMPARE(seenContaining(failure), 1);

    // Told once only, however often it comes again.
    watcher->holdWhile = nullptr;
    if (refusal) {
        const int reports = sim->journal(receivePath).size();
        QTRY_VERIFY_WITH_TIMEOUT(sim->journal(receivePath).size() >= reports + 2, 20000);
    }
    QCOMPARE(seenContaining(later), 1);
}

void TestUploadNotices::pagesOfACrashedSessionThatMakeNoSheetAreToldOnce()
{
    // The client went down with page 3 scanned, at 2 pages a sheet.
    const QString batchDir = writeBatch(1, 3, sessionJson(QStringLiteral("S2"), "U100", 1));
    QVERIFY(!batchDir.isEmpty());
    const QString session = batchDir + QStringLiteral("/UPLOADRECORD/session.json");

    openWindow();
    logIn();
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S2"));
    const QString notice = QStringLiteral(
                               "批次 物理/%1/1 中第 3 页不足一份答题卡（每份 2 页），"
                               "未上传，请检查后重新扫描。")
                               .arg(today());
    QTRY_COMPARE_WITH_TIMEOUT(seenContaining(notice), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(readJson(session).value(QStringLiteral("closed")).toBool(), 20000);
    QVERIFY(QFile::exists(batchDir + QLatin1Char('/') + pageName(3)));

    // History: not told again at the next login.
    logIn();
    QCoreApplication::processEvents();
    QCOMPARE(seenContaining(notice), 1);
}

QTEST_MAIN(TestUploadNotices)
#include "tst_uploadnotices.moc"
