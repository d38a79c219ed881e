// The exam web page of the local cloud as a web view shows it: like the service's own page, it
// keeps its figures current by itself, and keeps showing them while the cloud cannot answer.
#include "cloudsim.h"
#include "simclient.h"
#include "zipendrecord.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(CloudFault)

namespace {

// The page path is the route the page polls; the fault and journal calls below are keyed by this
// same path.
const QString pagePath = QStringLiteral("/ktr/main/answerRecognition/uploadAcList");
// recordThreeSheets stores an archive under this key and then reports the same key as
// uploadFilePath, so the recorded upload points at a stored object.
const QString archiveKey = QStringLiteral("ktr/ac/zip/2024/11/01/e1/c1/s1/A语文_批次1_单面.ZIP");

}  // namespace

class TestCloudSimExamPage : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void figuresFollowTheUploads();
    void figuresStayWhileTheCloudCannotAnswer_data();
    void figuresStayWhileTheCloudCannotAnswer();

private:
    QString pageText();
    void recordThreeSheets();

    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<QWebEngineView> view;
    QByteArray token;
};

void TestCloudSimExamPage::init()
{
    CloudSim::Options options;
    options.fixturePath = QStringLiteral(CLOUDSIM_TEST_FIXTURE);
    // A 100 ms refresh lets the page poll many times within a QTRY timeout, so waiting for a
    // change stays short.
    options.examPageRefresh = std::chrono::milliseconds(100);
    sim = std::make_unique<CloudSim>(options);
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    // The token goes both into the page URL's access_token and into the client's upload request,
    // so it is kept as Latin-1 bytes.
    token = sim->mintToken(QStringLiteral("13900000001")).toLatin1();

    view = std::make_unique<QWebEngineView>();
    view->resize(800, 400);
    view->show();
    // The spy is attached before load() so that a fast loadFinished is not missed.
    QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
    view->load(QUrl(sim->examWebFrontEnd() + pagePath +
                    QStringLiteral("?menuBar=N&client_id=userapp&user_id=u-1&examId=e1"
                                   "&subExamId=&courseId=c1&schoolId=s1&coursePaperId="
                                   "&reTailorFlag=N&access_token=") +
                    QString::fromLatin1(token)));
    QVERIFY(loaded.wait(20000));
    QCOMPARE(loaded.first().first().toBool(), true);
    // The figures arrive after the page's own fetch, not with loadFinished, so this waits until
    // they are shown.
    QTRY_VERIFY(pageText().contains(QStringLiteral("已上传：0")));
}

void TestCloudSimExamPage::cleanup()
{
    view.reset();
    sim.reset();
}

QString TestCloudSimExamPage::pageText()
{
    QString text;
    QEventLoop done;
    // toPlainText answers through a callback, so a local event loop blocks until it runs. That
    // wait also keeps the by-reference capture of text valid.
    view->page()->toPlainText([&](const QString &shown) {
        text = shown;
        done.quit();
    });
    done.exec();
    return text;
}

void TestCloudSimExamPage::recordThreeSheets()
{
    // Six entries reported with pageNumber 2 are expected to count as three sheets, as the check
    // below asserts.
    QVERIFY(sim->putObject(archiveKey, zipWithEntries(6)));
    SimClient client;
    const SimClient::Reply recorded =
        client.post(QUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/receive")),
                    {{"examId", "e1"},
                     {"courseId", "c1"},
                     {"pageNumber", "2"},
                     {"schoolId", "s1"},
                     {"casAcStatusId", "cas-e1-c1-s1"},
                     {"uploadFileName", "A语文_批次1_单面.ZIP"},
                     {"uploadFilePath", archiveKey}},
                    token);
    QCOMPARE(recorded.json().value("code").toString(), QStringLiteral("success"));
    QCOMPARE(sim->uploadedCount("e1", "c1", "s1"), 3);
}

void TestCloudSimExamPage::figuresFollowTheUploads()
{
    QVERIFY(pageText().contains(QStringLiteral("暂无上传记录")));
    recordThreeSheets();
    // Nothing reloads the page here; only its own periodic refresh can bring the new count.
    QTRY_VERIFY(pageText().contains(QStringLiteral("已上传：3")));
    const QString text = pageText();
    QVERIFY(text.contains(QStringLiteral("A语文_批次1_单面.ZIP")));
    QVERIFY(!text.contains(QStringLiteral("暂无上传记录")));
    QVERIFY(text.contains(QStringLiteral("期中考试")));
}

void TestCloudSimExamPage::figuresStayWhileTheCloudCannotAnswer_data()
{
    QTest::addColumn<CloudFault>("fault");
    // The rows cover a server error, a refused token, a dropped connection and a 200 reply whose
    // body is not what the page expects.
    QTest::newRow("service error") << CloudFault::httpStatus(500, "服务暂不可用");
    QTest::newRow("token refused") << CloudFault::httpStatus(401, "access_token 无效");
    QTest::newRow("connection dropped") << CloudFault::dropConnection();
    QTest::newRow("not the page") << CloudFault::httpStatus(200, "{\"code\":\"success\"}");
}

void TestCloudSimExamPage::figuresStayWhileTheCloudCannotAnswer()
{
    QFETCH(CloudFault, fault);
    sim->setFault(pagePath, fault);
    // The request count taken before the upload serves as a baseline, so the wait below counts
    // only the page's later polls.
    const int asked = sim->journal(pagePath).size();
    recordThreeSheets();
    // Waiting for at least three more polls, about 300 ms at the 100 ms refresh, ensures that
    // several failed fetches happen after the upload.
    QTRY_VERIFY(sim->journal(pagePath).size() >= asked + 3);
    const QString text = pageText();
    // The count must still read 0 even though three sheets are recorded, because failed fetches
    // leave the last figures on screen.
    QVERIFY2(text.contains(QStringLiteral("已上传：0")), qPrintable(text));
    // The rest of the page also stays visible while the fetches fail.
    QVERIFY(text.contains(QStringLiteral("期中考试")));

    // Once the cloud answers again, so does the page.
    sim->clearFault(pagePath);
    // After the fault is cleared, the next successful poll brings the count up to 3.
    QTRY_VERIFY(pageText().contains(QStringLiteral("已上传：3")));
}

QTEST_MAIN(TestCloudSimExamPage)
#include "tst_cloudsimexampage.moc"
