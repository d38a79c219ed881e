/*
 * Drives one automatic-mode session end to end against the harness's simulated cloud and a
 * scripted scanner of four pages a stack. The test logs in, picks an exam and turns on automatic
 * upload while the credential service answers without a token, so sheet archives stay in their
 * pack folder. It then scans two single-sided stacks and checks the page images and pair archives
 * on disk, and that exit is refused while uploads wait. Once the fault is cleared, it checks that
 * every archive reaches the uploaded folder and is reported, and that exit then ends the session.
 * init builds the harness first, because the watcher, cloud and scanner belong to it.
 */
#include "appconstants.h"
#include "cloudsim.h"
#include "config.h"
#include "globals.h"
#include "modalwatcher.h"
#include "scanmain.h"
#include "scansession.h"
#include "scriptedscanner.h"
#include "urlsink.h"
#include "windowharness.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

// One answer-sheet road in automatic mode, in one process: login, exam choice, automatic
// upload, a single-sided scan of two paper stacks, and the sheet archives on disk.
class TestAutomaticRoad : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scanTwoStacksIntoSheetArchives();

private:
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<ScanMain> window;
    ScriptedScanner *scanner = nullptr;
    std::optional<UrlSink> urls;
    QString createdFolder;  // removed afterwards
};

void TestAutomaticRoad::init()
{
    // emplace builds the harness in place; the test stops with the harness's own error text if it
    // is not valid.
    QVERIFY2(harness.emplace().isValid(), qPrintable(harness->errorString()));
    watcher = harness->watcher();
    sim = harness->cloud();
    urls.emplace();
    scanner = harness->installScanner(4);
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
}

void TestAutomaticRoad::cleanup()
{
    // Cleanup order matters: pending scanner deliveries and archive work finish before the window
    // is destroyed, and the harness goes last because the watcher and cloud are its own.
    if (scanner) {
        scanner->waitForDelivery();
    }
    QVERIFY(WindowHarness::waitForArchives(*window));
    window.reset();
    scanner = nullptr;
    // Set only when this test created the folder: the whole course folder if it was new, otherwise
    // just the batch folder.
    if (!createdFolder.isEmpty()) {
        QDir(createdFolder).removeRecursively();
        createdFolder.clear();
    }
    harness.reset();
    urls.reset();
}

void TestAutomaticRoad::scanTwoStacksIntoSheetArchives()
{
    const QString course = QStringLiteral("语文");  // 2 pages per sheet in the demo fixture
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString courseFolder =
        QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile/") + course;
    const QString courseDayFolder = courseFolder + QLatin1Char('/') + day;
    const bool courseFolderExisted = QDir(courseFolder).exists();
    // Batch folders are numbered, and the new batch is one past the highest number found. For
    // example, folders 1 and 3 give 4, and no folders give 1. Non-numeric names read as 0 and do
    // not raise the result.
    int expectedBatch = 1;
    for (const QString &name : QDir(courseDayFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        expectedBatch = qMax(expectedBatch, name.toInt() + 1);
    }

    // Log in through the dialog.
    Login *login = window->loginDialog();
    login->findChild<QLineEdit *>("lineEditUserName")->setText(QStringLiteral("13800138000"));
    login->findChild<QLineEdit *>("lineEditPassword")->setText(QStringLiteral("demo2024"));
    login->findChild<QPushButton *>("btnSubmit")->click();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_COMPARE(exams->count(), 4);
    QCOMPARE(child<QLabel>("userName")->text(), QStringLiteral("王丽华"));

    // The first exam; its first course and school are selected with the lists.
    exams->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted by hand to run the window's handler.
    emit exams->activated(1);
    auto *schools = child<QComboBox>("comboBoxSchool");
    QTRY_COMPARE(schools->count(), 3);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->currentText(), course);
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 2);

    // Credentials without a token hold every sheet in its pack folder until the test lets them go.
    const QString credentialsPath = QStringLiteral("/api/oss/getOssStsToken");
    // Replaces the token in the credential answer with null; this is the fault the comment above
    // relies on.
    sim->setFault(credentialsPath,
                  CloudFault::wrongDataKind(QJsonObject{{"securityToken", QJsonValue::Null}}));
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    // A real click, so the checkbox's own click handling runs rather than just its state being
    // set.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());
    // Turning the option on raises no box.
    QVERIFY(watcher->seen.isEmpty());

    // Single-sided scan from the scan menu, confirmed.
    if (!courseFolderExisted) {
        createdFolder = courseFolder;
    }
    // The answer is queued before the trigger because the confirmation box is modal and would
    // otherwise wait.
    watcher->answer(QMessageBox::Yes);
    auto *scanButton = child<QToolButton>("btnMain");
    QVERIFY(scanButton->menu());
    QAction *singleSided = nullptr;
    // Matched by text; if several actions matched, the last one would win.
    for (QAction *action : scanButton->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            singleSided = action;
        }
    }
    QVERIFY(singleSided);
    singleSided->trigger();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral(
                 "是否确认开始扫描答题卡到->考试2024学年第一学期高二期中联考-语文-城南第一中学？"));
    watcher->seen.clear();

    // A reference into the global scanner's parameters, read again after the second stack.
    const ScanParam &param = currentScanner->param;
    if (courseFolderExisted) {
        createdFolder = param.batchDir;
    }
    QCOMPARE(param.sideMode, 3);
    QCOMPARE(param.batchDir, courseDayFolder + QStringLiteral("/%1").arg(expectedBatch));
    QCOMPARE(scanButton->text(), AppConstants::textContinueScan);
    QVERIFY(!automatic->isEnabled());
    auto *records = child<QTableWidget>("tableWidget");
    // One table row per page of the first four-page stack.
    QTRY_COMPARE(records->rowCount(), 4);

    // The second stack.
    scanButton->click();
    QTRY_COMPARE(records->rowCount(), 8);
    // The second stack reuses the opened device: one open, two scans.
    QCOMPARE(scanner->openCalls, 1);
    QCOMPARE(scanner->scanCalls, 2);
    QVERIFY(WindowHarness::waitForArchives(*window));

    // Page file name: the fixed prefix, the day, then the page number zero-padded to six digits,
    // so page 3 ends in "000003.jpg".
    auto pageName = [&day](int page) {
        return QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
    };
    const QDir batch(param.batchDir);
    QStringList pages;
    for (int page = 1; page <= 8; ++page) {
        pages << pageName(page);
        QVERIFY2(!QImage(batch.filePath(pages.last())).isNull(), qPrintable(pages.last()));
    }
    // Exactly the eight pages and nothing else, compared in name order.
    QCOMPARE(batch.entryList(QDir::Files, QDir::Name), pages);

    const QDir packPair(param.packPairDir);
    QCOMPARE(param.packPairDir, param.batchDir + QStringLiteral("/PACKPAIR"));
    QStringList archives;
    // The first pages of the sheets are 1, 3, 5 and 7. Each archive is named after the odd page
    // and lists the even page before it, giving four archives for eight pages.
    for (int first = 1; first <= 7; first += 2) {
        archives << pageName(first) + AppConstants::zipSuffix;
        QCOMPARE(JlCompress::getFileList(packPair.filePath(archives.last())),
                 (QStringList{pageName(first + 1), pageName(first)}));
    }
    QCOMPARE(packPair.entryList(QDir::Files, QDir::Name), archives);

    // The session cannot end while sheets wait for their upload.
    child<QToolButton>("btnExit")->click();
    // The exit is refused with one box, and the checks below confirm that nothing was reset.
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QCOMPARE(watcher->seen.first().text, QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    QCOMPARE(scanButton->text(), AppConstants::textContinueScan);
    QVERIFY(!currentScanner->needInit());
    QCOMPARE(records->rowCount(), 8);

    // The upload ticks take the sheets one by one into the storage and report them.
    sim->clearFaults();
    // Archives arrive here once stored; the long timeout covers the upload ticks.
    const QDir uploaded(param.upPackPairDir);
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.entryList(QDir::Files, QDir::Name), archives, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(sim->uploads().size(), 4, 10000);
    // Both the pack and transfer folders are empty, so every archive has moved on.
    QVERIFY(packPair.entryList(QDir::Files).isEmpty());
    QVERIFY(QDir(param.transferPackPairDir).entryList(QDir::Files).isEmpty());
    for (const UploadRecord &record : sim->uploads()) {
        QVERIFY2(sim->hasObject(record.uploadFilePath), qPrintable(record.uploadFilePath));
        // Object keys start with the year, month and day cut from the yyyyMMdd string as 4, 2 and
        // 2 characters.
        QVERIFY(record.uploadFilePath.startsWith(
            QStringLiteral("ktr/ac/zip/%1/%2/%3/").arg(day.left(4), day.mid(4, 2), day.right(2))));
    }
    for (int row = 0; row < 8; ++row) {
        // Column 1 holds each page's upload status.
        QTRY_COMPARE(records->item(row, 1)->text(), QStringLiteral("已上传"));
    }

    // With every sheet gone on, the session ends, and no batch archive is made.
    child<QToolButton>("btnExit")->click();
    // The watcher was not cleared after the first exit, so a size of 1 means this exit raised no
    // box.
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(scanButton->text(), AppConstants::textStartScan);
    QVERIFY(scanButton->menu());
    QVERIFY(currentScanner->needInit());
    QCOMPARE(scanner->stopCalls, 1);
    QCOMPARE(records->rowCount(), 0);
    QVERIFY(automatic->isEnabled());
    QVERIFY(!window->findChild<ScanSession *>()->isPacking());
    // Posted events are flushed so that any deferred work after the session ends has run before
    // the batch folder is checked.
    QCoreApplication::sendPostedEvents(window.get());
    QVERIFY(batch.entryList({QStringLiteral("*.ZIP")}, QDir::Files).isEmpty());
    // No folder was opened in the file browser.
    QVERIFY(urls->opened.isEmpty());
}

QTEST_MAIN(TestAutomaticRoad)
#include "tst_automaticroad.moc"
