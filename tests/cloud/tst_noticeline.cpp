// What the automatic upload tells the user waits in line until it has been shown, and is told
// as sparingly as promised: once for what is told once, and no failure after another before a
// sheet has gone through.

#include "appconstants.h"
#include "batchfolder.h"
#include "contextfixture.h"
#include "pageswithoutsheet.h"
#include "sessionrecord.h"
#include "uploadnotices.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <optional>

namespace {

// Every notice in line, shown one after the other.
QStringList showAll(UploadNotices &notices)
{
    QStringList texts;
    while (notices.hasPending()) {
        texts << notices.next().text;
        notices.shown();
    }
    return texts;
}

}  // namespace

class TestNoticeLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Removes the whole scan root after each test, so the next init() starts from an empty tree.
    void cleanup() { QDir(BatchFolder::scanRoot()).removeRecursively(); }

    void noticesWaitInLineUntilShown();
    void toldOnceCountsOnlyOnceShown();
    void failuresAreToldSparingly();
    void noticesNameTheBatchAsTheUserKnowsIt();
    void loginFindingsAreToldInTurn();

private:
    // Rebuilt by init() for each test; it is empty when SessionRecord::create fails, which init()
    // checks before any test body runs.
    std::optional<SessionRecord> record;
};

void TestNoticeLine::init()
{
    // The suite's own application directory holds the scan root.
    QDir(BatchFolder::scanRoot()).removeRecursively();
    // The batch lies under subject, day and number below the scan root;
    // noticesNameTheBatchAsTheUserKnowsIt expects exactly this relative path, 物理/20261214/3, as
    // the batch name.
    const BatchFolder batch(BatchFolder::scanRoot() + QStringLiteral("/物理/20261214/3"));
    QVERIFY(QDir().mkpath(batch.path()));
    QString error;
    // If create fails, error receives the reason, which QVERIFY2 then prints.
    record = SessionRecord::create(batch, sampleContext(), {}, &error);
    QVERIFY2(record, qPrintable(error));
}

void TestNoticeLine::noticesWaitInLineUntilShown()
{
    UploadNotices notices;
    // Counts emissions of pending: one is expected for each notice told, even while an earlier one
    // is still waiting.
    QSignalSpy pending(&notices, &UploadNotices::pending);
    notices.tellFailure(QStringLiteral("第一个"));
    notices.tellRefusal(*record, QStringLiteral("暂停接收"));
    QCOMPARE(pending.size(), 2);

    // The second waits behind the first, however long that one is shown.
    QVERIFY(notices.hasPending());
    // next() leaves the head in place, so its title and text can be read several times; only
    // shown() moves the line on.
    QCOMPARE(notices.next().title, AppConstants::titleError);
    QCOMPARE(notices.next().text, QStringLiteral("第一个"));
    QCOMPARE(notices.next().text, QStringLiteral("第一个"));
    notices.shown();
    QVERIFY(notices.next().text.contains(QStringLiteral("暂停接收")));
    notices.shown();
    QVERIFY(!notices.hasPending());
}

void TestNoticeLine::toldOnceCountsOnlyOnceShown()
{
    UploadNotices notices;
    notices.tellRefusal(*record, QStringLiteral("暂停接收"));
    // A second refusal for the same record, told before the first was shown, still yields one
    // notice.
    notices.tellRefusal(*record, QStringLiteral("暂停接收"));
    QCOMPARE(showAll(notices).size(), 1);
    // Once the refusal has been shown, a refusal with another reason adds nothing for this record.
    notices.tellRefusal(*record, QStringLiteral("又一次"));
    QVERIFY(!notices.hasPending());

    // Pages without a sheet count as told only once the user has seen them.
    const PagesWithoutSheet pages(3, 3, 2);
    QCOMPARE(notices.pagesWithoutSheet(*record), UploadNotices::Telling::Untold);
    notices.tellPagesWithoutSheet(*record, pages);
    QCOMPARE(notices.pagesWithoutSheet(*record), UploadNotices::Telling::Waiting);
    // While the first notice is Waiting, telling it again adds no second notice.
    notices.tellPagesWithoutSheet(*record, pages);
    QCOMPARE(showAll(notices).size(), 1);
    QCOMPARE(notices.pagesWithoutSheet(*record), UploadNotices::Telling::Told);
}

void TestNoticeLine::failuresAreToldSparingly()
{
    UploadNotices notices;
    notices.tellFailure(QStringLiteral("甲"));
    notices.tellFailure(QStringLiteral("甲"));
    // Before any success, a failure with another text is dropped as well, so only the first 甲 gets
    // through.
    notices.tellFailure(QStringLiteral("乙"));  // before any sheet went through
    QCOMPARE(showAll(notices), QStringList{QStringLiteral("甲")});

    notices.tellSucceeded();
    // A success lets failures through again, but 甲 was already told and stays silent, while the
    // new 乙 is shown.
    notices.tellFailure(QStringLiteral("甲"));  // the same again
    QVERIFY(!notices.hasPending());
    notices.tellFailure(QStringLiteral("乙"));
    // Told after 乙 with no success in between, the missing login is dropped like any other
    // failure.
    notices.tellLoginMissing();
    QCOMPARE(showAll(notices), QStringList{QStringLiteral("乙")});

    notices.tellSucceeded();
    notices.tellLoginMissing();
    // After a success, the missing login comes under the tip title, not the error title; the
    // compared text keeps its leading space.
    QCOMPARE(notices.next().title, AppConstants::titleTip);
    QCOMPARE(showAll(notices), QStringList{QStringLiteral(" 当前未登录用户，请先登录。")});
}

void TestNoticeLine::noticesNameTheBatchAsTheUserKnowsIt()
{
    UploadNotices notices;
    // The batch name is its path below the scan root, with no leading slash.
    QCOMPARE(UploadNotices::batchName(*record), QStringLiteral("物理/20261214/3"));
    // The expected text names page 5, the number in the last digits of the archive's name.
    notices.tellDamagedWithoutPages(*record, QStringLiteral("QVLRN20261214000005.jpg.ZIP"));
    notices.tellPagesWithoutSheet(*record, PagesWithoutSheet(21, 23, 2));
    notices.tellRefusal(*record, QStringLiteral("暂停接收"));
    const QStringList texts = showAll(notices);
    QCOMPARE(texts.size(), 3);
    QCOMPARE(texts.at(0), QStringLiteral("批次 物理/20261214/3 中从第 5 页起的答题卡压缩包已损坏，"
                                         "其扫描图像也已不在批次文件夹中，无法重新压缩，"
                                         "这份答题卡不会上传。"));
    QCOMPARE(texts.at(1), QStringLiteral("批次 物理/20261214/3 中第 21-23 页不足一份答题卡"
                                         "（每份 2 页），未上传，请检查后重新扫描。"));
    // Unlike the two notices above, the refusal does not name the batch folder.
    QCOMPARE(texts.at(2),
             QStringLiteral("考试服务未接收考试期中联考-物理-第一中学的答题卡：\n"
                            "暂停接收\n这些答题卡保留在批次文件夹中，稍后将自动重试。"));
}

void TestNoticeLine::loginFindingsAreToldInTurn()
{
    UploadNotices notices;
    // An empty Resumed, with zero counts and empty lists, queues nothing.
    notices.tellResumed({});
    QVERIFY(!notices.hasPending());

    SessionRegistry::Resumed resumed;
    resumed.sheets = 4;
    resumed.othersSheets = 2;
    resumed.otherServiceSheets = 1;
    resumed.unusable = QStringList{QStringLiteral("物理/20261214/1")};
    resumed.copies << SessionRegistry::Copy{QStringLiteral("物理/20261214/1 - 副本"),
                                            QStringLiteral("物理/20261214/1")};
    // The findings come out as unusable batches, copies, other service, other accounts, and last
    // the resumed count, which is the reverse of the order the fields were set in.
    notices.tellResumed(resumed);
    const QStringList texts = showAll(notices);
    QCOMPARE(texts.size(), 5);
    // The unusable batches follow the notice's opening after a line break.
    QVERIFY(texts.at(0).endsWith(QStringLiteral("\n物理/20261214/1")));
    QVERIFY(
        texts.at(1).endsWith(QStringLiteral("物理/20261214/1 - 副本（原批次：物理/20261214/1）")));
    QVERIFY(texts.at(2).startsWith(QStringLiteral("另有 1 份答题卡属于其他考试服务")));
    QCOMPARE(texts.at(3),
             QStringLiteral("另有 2 份答题卡属于其他账号，将在该账号登录后继续上传。"));
    QCOMPARE(texts.at(4), QStringLiteral("上次未上传完成的答题卡共 4 份，正在继续上传。"));
}

QTEST_MAIN(TestNoticeLine)
#include "tst_noticeline.moc"
