// The session scanned now keeps what it was opened with: what the user confirmed, whatever list
// arrives while the question is open; a login meanwhile changes nothing of it; a session whose
// record cannot be written does not pretend to upload; and a batch folder taken again while a sheet
// of its earlier session is under way leaves nothing of that sheet's road to call back.

#include "appconstants.h"
#include "diskfull.h"
#include "globals.h"
#include "modalwatcher.h"
#include "replylog.h"
#include "timednetworkaccessmanager.h"
#include "uploadroadtest.h"
#include "urlsink.h"
#include "wmessagebox.h"

#include <JlCompress.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <optional>

Q_DECLARE_METATYPE(CloudFault)

class TestUploadSession : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void schoolListArrivingWhileAskedChangesNothing_data();
    void schoolListArrivingWhileAskedChangesNothing();
    void loginDuringSessionChangesNothingOfIt();
    void examListOfALoginDuringSessionWaitsForItsEnd();
    void sessionWithoutRecordEndsAsOneWithoutUpload();
    void sessionWithoutSchoolIdEndsAsOneWithoutUpload();
    void examDroppedAtLaterLoginOpensSessionWithoutUpload();
    void batchFolderTakenAgainWhileItsSheetIsUnderWay_data();
    void batchFolderTakenAgainWhileItsSheetIsUnderWay();
    void roadSlotsHandOnToTheUpload();
    void pagesWithoutASheetAreToldAtTheEnd_data();
    void pagesWithoutASheetAreToldAtTheEnd();

private:
    std::optional<UrlSink> urls;
};

void TestUploadSession::init()
{
    setUpWindow();
    urls.emplace();
}

void TestUploadSession::cleanup()
{
    tearDownWindow();
    urls.reset();
}

void TestUploadSession::schoolListArrivingWhileAskedChangesNothing_data()
{
    QTest::addColumn<int>("course");  // chosen again before the start: its schools come late
    QTest::addColumn<bool>("listHoldsTheSchool");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("the course's list, holding the school") << 0 << true << true;
    QTest::newRow("another course's list, holding the school") << 1 << true << true;
    QTest::newRow("a list without the school") << 0 << false << true;
    QTest::newRow("a list without the school, start declined") << 0 << false << false;
}

void TestUploadSession::schoolListArrivingWhileAskedChangesNothing()
{
    QFETCH(int, course);
    QFETCH(bool, listHoldsTheSchool);
    QFETCH(bool, confirmed);
    const QString examInfoPath = QStringLiteral("/api/acUpload/getExamAcInfo");
    // The late list must come late, not be given up on.
    tearDownWindow();
    setUpWindow({{"SCAN_CONNECT_TIMEOUT_MS", "30000"}, {"SCAN_REQUEST_TIMEOUT_MS", "30000"}});
    harness->installScanner(2);
    openWindow();
    logIn();
    ReplyLog replies(
        window->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_VERIFY(exams->count() >= 2);
    exams->setCurrentIndex(1);
    emit exams->activated(1);
    auto *schools = child<QComboBox>("comboBoxSchool");
    QTRY_COMPARE(schools->count(), 2);
    schools->setCurrentIndex(1);
    emit schools->activated(1);

    // The course is chosen (again); its schools come while the start question is open.
    CloudFault late = CloudFault::delay(1000);
    if (!listHoldsTheSchool) {
        late = CloudFault::wrongDataKind(
            QJsonObject{{"examCourseList", QJsonArray()},
                        {"examCasAcStatusList", QJsonArray{QJsonObject{{"id", "cas-E1-C1-S1"},
                                                                       {"schoolId", "S1"},
                                                                       {"schoolName", "第一中学"},
                                                                       {"totalStudentCnt", 30},
                                                                       {"totalAcCnt", 0}}}}});
        late.delayMs = 1000;
    }
    late.times = 1;
    sim->setFault(examInfoPath, late);
    const int listsBefore = replies.handled(examInfoPath);
    auto *courses = child<QComboBox>("comboBoxCourse");
    courses->setCurrentIndex(course);
    emit courses->activated(course);
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    automatic->click();
    QVERIFY(automatic->isChecked());

    bool arrivedWhileAsked = false;
    watcher->whileOpen = [&](const ModalWatcher::Seen &) {
        arrivedWhileAsked = replies.handled(examInfoPath) == listsBefore &&
                            replies.waitForHandled(examInfoPath, listsBefore + 1);
    };
    watcher->answer(confirmed ? QMessageBox::Yes : QMessageBox::No);
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            action->trigger();
        }
    }
    watcher->whileOpen = nullptr;
    QVERIFY(arrivedWhileAsked);
    QCOMPARE(watcher->seen.first().text,
             QStringLiteral("是否确认开始扫描答题卡到->考试期中联考-%1-第二中学？")
                 .arg(courses->currentText()));
    if (!confirmed) {
        // Nothing opened: the list is the window's now.
        QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textStartScan);
        QCOMPARE(schools->count(), 1);
        QCOMPARE(schools->currentText(), QStringLiteral("第一中学"));
        return;
    }

    // The session, its record and its reports name the school the question named, and so do
    // the boxes while it is open.
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    const QString batchDir = currentScanner->param.batchDir;
    const QString courseId = course == 0 ? QStringLiteral("C1") : QStringLiteral("C2");
    QCOMPARE(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json")).value("schoolId"),
             QStringLiteral("S2"));
    QCOMPARE(schools->currentText(), QStringLiteral("第二中学"));
    verifyDeliveredOnce(batchDir, sheetArchives(2, course == 0 ? 2 : 1), QStringLiteral("S2"),
                        courseId);
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->uploads().size(), course == 0 ? 1 : 2);
    QCOMPARE(schools->currentText(), QStringLiteral("第二中学"));
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("40"));

    // Once it has ended, the list that waited is the window's.
    QVERIFY(endSession());
    QCOMPARE(schools->count(), listHoldsTheSchool ? 2 : 1);
    QCOMPARE(schools->currentText(),
             listHoldsTheSchool ? QStringLiteral("第二中学") : QStringLiteral("第一中学"));
}

void TestUploadSession::loginDuringSessionChangesNothingOfIt()
{
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;

    // The choices stay fixed as the session opened them.
    logIn();
    for (const char *name : {"comboBoxExams", "comboBoxCourse", "comboBoxSchool"}) {
        QVERIFY2(!child<QComboBox>(name)->isEnabled(), name);
    }
    QVERIFY(!child<QCheckBox>("checkBoxUpload")->isEnabled());

    // Nor does a choice that reaches the window all the same: a course of one page a sheet,
    // then no exam, which unticks the automatic upload.
    auto *courses = child<QComboBox>("comboBoxCourse");
    courses->setCurrentIndex(1);
    QCOMPARE(courses->currentText(), QStringLiteral("化学"));
    emit courses->activated(1);
    scanStack(2);
    auto *exams = child<QComboBox>("comboBoxExams");
    exams->setCurrentIndex(0);
    emit exams->activated(0);
    QVERIFY(!child<QCheckBox>("checkBoxUpload")->isChecked());
    scanStack(2);

    // Three sheets of two pages, each stored and reported once for 物理 and 第一中学.
    verifyDeliveredOnce(batchDir, sheetArchives(6), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    for (const QString &archive : sheetArchives(6)) {
        QCOMPARE(
            JlCompress::getFileList(batchDir + QStringLiteral("/UPPACKPAIR/") + archive).size(), 2);
    }
    // It ends as the automatic session it is: no batch archive.
    QVERIFY(endSession());
    QVERIFY(QDir(batchDir).entryList({QStringLiteral("*.ZIP")}, QDir::Files).isEmpty());
    QVERIFY(urls->opened.isEmpty());
}

void TestUploadSession::examListOfALoginDuringSessionWaitsForItsEnd()
{
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;
    auto *exams = child<QComboBox>("comboBoxExams");
    auto *courses = child<QComboBox>("comboBoxCourse");
    auto *schools = child<QComboBox>("comboBoxSchool");

    // A login whose list no longer holds the session's exam: the boxes still show what the
    // session uploads for.
    const QString examListPath = QStringLiteral("/api/userTodo/getList");
    sim->setFault(examListPath, CloudFault::wrongDataKind(QJsonArray()));
    ReplyLog replies(
        window->findChild<TimedNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly));
    logIn();
    QVERIFY(replies.waitForHandled(examListPath));
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(exams->currentText(), QStringLiteral("期中联考"));
    QCOMPARE(courses->currentText(), QStringLiteral("物理"));
    QCOMPARE(schools->currentText(), QStringLiteral("第一中学"));

    // Once the session has ended, the list is the window's.
    QVERIFY(endSession());
    QCOMPARE(exams->count(), 1);
    QCOMPARE(courses->count(), 0);
    QCOMPARE(schools->count(), 0);
}

void TestUploadSession::sessionWithoutRecordEndsAsOneWithoutUpload()
{
    QList<ModalWatcher::Seen> boxes;
    watcher->whileOpen = [&boxes](const ModalWatcher::Seen &seen) { boxes << seen; };
    {
        const DiskFull full(AppConstants::uploadRecordName);
        QTemporaryDir probe;
        QVERIFY(!QDir().mkpath(probe.filePath(AppConstants::uploadRecordName)));

        startSession(4);
    }
    const QString batchDir = currentScanner->param.batchDir;
    // Told once that the sheets stay for the manual upload.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const ModalWatcher::Seen &box) {
                                   return box.title != AppConstants::titleError;
                               }),
                boxes.end());
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, AppConstants::titleError);
    QVERIFY2(
        boxes.first().text.startsWith("无法记录本次扫描的上传信息，本次扫描的答题卡不会自动上传"),
        qPrintable(boxes.first().text));
    // Neither a folder nor the system's words: those go to the log.
    QVERIFY2(!boxes.first().text.contains(QLatin1Char('/')) &&
                 !boxes.first().text.contains(QStringLiteral("folder")),
             qPrintable(boxes.first().text));

    // Nothing is packed for an upload that cannot be, and the session ends as one without
    // automatic upload: the batch is packed for the manual upload, its pages kept.
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(endSession());
    const QString batchArchive = batchDir + QStringLiteral("/A物理_批次1_单面.ZIP");
    QTRY_VERIFY_WITH_TIMEOUT(!WMessageBox::instance()->isVisible(), 20000);
    QCOMPARE(JlCompress::getFileList(batchArchive).size(), 4);
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 4);
    QCOMPARE(urls->opened, QList<QUrl>{QUrl::fromLocalFile(batchDir)});
    // Closing is not refused.
    QVERIFY(currentScanner->needInit());
    QVERIFY(!child<QWidget>("btnMenu_Close")->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(requests(QStringLiteral("PUT")).isEmpty());
    QVERIFY(sim->uploads().isEmpty());
    QCOMPARE(boxes.size(), 1);
}

void TestUploadSession::sessionWithoutSchoolIdEndsAsOneWithoutUpload()
{
    // The school's id comes as a number, which reads as no id: its sheets cannot be reported.
    sim->setFault(QStringLiteral("/api/acUpload/getExamAcInfo"), CloudFault::httpStatus(200, R"({
      "code": "success", "msg": null, "data": {
        "examCourseList": [{"id": "R1", "courseId": "C1", "courseName": "物理", "pageNumber": 2}],
        "examCasAcStatusList": [
          {"id": "cas-1", "schoolId": 1, "schoolName": "第一中学", "totalStudentCnt": 30},
          {"id": "cas-2", "schoolId": "S2", "schoolName": "第二中学", "totalStudentCnt": 40}]}})"));
    QList<ModalWatcher::Seen> boxes;
    watcher->whileOpen = [&boxes](const ModalWatcher::Seen &seen) { boxes << seen; };
    startSession(2);
    const QString batchDir = currentScanner->param.batchDir;

    // "结束扫描" is not held by sheets that nothing would upload: the batch is packed for the
    // manual upload.
    QVERIFY(endSession());
    // Told that they stay for it.
    QVERIFY(std::any_of(boxes.cbegin(), boxes.cend(), [](const ModalWatcher::Seen &box) {
        return box.text.startsWith("无法记录本次扫描的上传信息，本次扫描的答题卡不会自动上传");
    }));
    QTRY_VERIFY_WITH_TIMEOUT(!WMessageBox::instance()->isVisible(), 20000);
    QCOMPARE(JlCompress::getFileList(batchDir + QStringLiteral("/A物理_批次1_单面.ZIP")).size(), 2);
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(sim->uploads().isEmpty());
}

void TestUploadSession::examDroppedAtLaterLoginOpensSessionWithoutUpload()
{
    harness->installScanner(4);
    openWindow();
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_VERIFY(exams->count() >= 2);
    exams->setCurrentIndex(1);
    emit exams->activated(1);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 2);
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());

    // The next login's list no longer holds the exam: the choice goes, the box stays ticked.
    sim->setFault(QStringLiteral("/api/userTodo/getList"), CloudFault::wrongDataKind(QJsonArray()));
    logIn();
    QTRY_COMPARE(exams->count(), 1);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);

    // With no course listed, the course picker opens the session.
    watcher->setDialogHandler([](QWidget *dialog) {
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("物理")) {
                button->click();
                return;
            }
        }
        QFAIL("the course picker offers no 物理");
    });
    for (QAction *action : child<QToolButton>("btnMain")->menu()->actions()) {
        if (action->text() == AppConstants::textSingleSided) {
            action->trigger();
        }
    }
    watcher->setDialogHandler(nullptr);
    QCOMPARE(child<QToolButton>("btnMain")->text(), AppConstants::textContinueScan);
    QTRY_COMPARE(child<QTableWidget>("tableWidget")->rowCount(), 4);
    const QString batchDir = currentScanner->param.batchDir;

    // Nothing to upload the sheets for: the session is one without automatic upload, whose
    // batch is zipped for the manual upload.
    QVERIFY(!automatic->isChecked());
    QVERIFY(endSession());
    QTRY_VERIFY_WITH_TIMEOUT(!WMessageBox::instance()->isVisible(), 20000);
    QCOMPARE(JlCompress::getFileList(batchDir + QStringLiteral("/A物理_批次1_单面.ZIP")).size(), 4);
    QVERIFY(files(batchDir + QStringLiteral("/PACKPAIR")).isEmpty());
    QVERIFY(sim->uploads().isEmpty());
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

void TestUploadSession::roadSlotsHandOnToTheUpload()
{
    // An earlier session of this user: the sheet of pages 1 and 2 waits in the pack folder, that
    // of pages 3 and 4 is stored and waits for its report.
    const QString batchDir = writeBatch(1, 4, sessionJson(QStringLiteral("S1"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    const QStringList archives = sheetArchives(4);
    const QString waiting = writeSheetArchive(batchDir, QStringLiteral("PACKPAIR"), 1);
    QVERIFY(!waiting.isEmpty());
    QVERIFY(!writeSheetArchive(batchDir, QStringLiteral("TRANSFERPACKPAIR"), 3).isEmpty());
    const QJsonObject stored = sheetJson(archives.at(1), QStringLiteral("S1"), true, false, false);
    QVERIFY(writeJson(
        batchDir + QStringLiteral("/UPLOADRECORD/") + archives.at(1) + QStringLiteral(".json"),
        stored));
    const QString key = stored.value(QStringLiteral("objectKey")).toString();
    const QString remoteName = stored.value(QStringLiteral("remoteName")).toString();
    QVERIFY(sim->putObject(key, "the sheet's archive"));
    // The upload's own ticks get no credentials: only the slots take a sheet on its road.
    sim->setFault(QStringLiteral("/api/oss/getOssStsToken"), CloudFault::httpStatus(503));
    openWindow();
    logIn();

    // The transfer itself, as a worker thread runs it.
    QTemporaryDir folder;
    const QString stray = folder.filePath(QStringLiteral("sheet.ZIP"));
    QFile file(stray);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("archive") > 0);
    file.close();
    const StsCredentials credentials = sim->issueCredentials();
    const QString strayKey =
        QStringLiteral("ktr/ac/zip/2024/01/05/E1/C1/S1/20240105080000000_sheet.ZIP");
    QString error = QStringLiteral("not run");
    QVERIFY(QMetaObject::invokeMethod(
        window.get(), "pushToOss", Q_RETURN_ARG(QString, error),
        Q_ARG(QString, credentials.accessKeyId), Q_ARG(QString, credentials.accessKeySecret),
        Q_ARG(QString, credentials.securityToken),
        Q_ARG(QStringList, (QStringList{stray, QString(), strayKey})),
        Q_ARG(QString, QStringLiteral("20240105080000000_sheet.ZIP"))));
    QCOMPARE(error, QString());
    QCOMPARE(sim->objectContent(strayKey), QByteArray("archive"));

    // A report goes to the exam service's report endpoint, naming the object it reports.
    const QUrl reportUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/receive"));
    auto saveUpload = [this](const QUrl &url, const QString &name, const QString &objectKey) {
        bool taken = false;
        const bool called = QMetaObject::invokeMethod(
            window.get(), "saveUpload", Q_RETURN_ARG(bool, taken), Q_ARG(QUrl, url),
            Q_ARG(QString, name), Q_ARG(QString, objectKey));
        return called && taken;
    };
    QVERIFY(!saveUpload(QUrl(sim->examServiceUrl() + QStringLiteral("/acUpload/save")), remoteName,
                        key));
    QVERIFY(!saveUpload(reportUrl, QStringLiteral("20240105080000000_other.ZIP"), key));
    QVERIFY(!saveUpload(reportUrl, QStringLiteral("20240105080000000_sheet.ZIP"), strayKey));
    QVERIFY(sim->uploads().isEmpty());
    QVERIFY(saveUpload(reportUrl, remoteName, key));
    QTRY_COMPARE(files(batchDir + QStringLiteral("/UPPACKPAIR")), QStringList{archives.at(1)});
    QCOMPARE(reportsOf(archives.at(1)).size(), 1);
    QCOMPARE(reportsOf(archives.at(1)).first().uploadFileName, remoteName);

    // The waiting sheet goes with the credentials handed over; an archive that no pending
    // session has goes nowhere.
    auto push = [this, &credentials](const QString &archive) {
        bool taken = false;
        const bool called = QMetaObject::invokeMethod(
            window.get(), "pushPackPairToOss", Q_RETURN_ARG(bool, taken),
            Q_ARG(QString, credentials.accessKeyId), Q_ARG(QString, credentials.accessKeySecret),
            Q_ARG(QString, credentials.securityToken), Q_ARG(QString, archive));
        return called && taken;
    };
    QVERIFY(!push(stray));
    QVERIFY(push(waiting));
    verifyDeliveredOnce(batchDir, archives, QStringLiteral("S1"));
    const QList<JournalEntry> puts = requests(QStringLiteral("PUT"), 200);
    QCOMPARE(puts.size(), 2);  // the stray archive's, and the waiting sheet's
    QCOMPARE(puts.last().header("x-oss-security-token"), credentials.securityToken.toLatin1());
}

void TestUploadSession::pagesWithoutASheetAreToldAtTheEnd_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QStringList>("told");
    QTest::newRow("21 pages of a two-page course")
        << 21 << QStringList{"第 21 页不足一份答题卡（每份 2 页），未上传，请检查后重新扫描。"};
    QTest::newRow("20 pages of a two-page course") << 20 << QStringList();
}

void TestUploadSession::pagesWithoutASheetAreToldAtTheEnd()
{
    QFETCH(int, pages);
    QFETCH(QStringList, told);
    auto notices = [this] {
        QStringList texts;
        for (const ModalWatcher::Seen &box : watcher->seen) {
            if (box.title == AppConstants::titleTip) {
                texts << box.text;
            }
        }
        return texts;
    };
    startSession(pages);
    const QString batchDir = currentScanner->param.batchDir;
    verifyDeliveredOnce(batchDir, sheetArchives(pages), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(notices().isEmpty());

    QVERIFY(endSession());
    QCOMPARE(notices(), told);
    // Nothing else changes: the pages stay, the whole sheets went up once each.
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), pages);
    QCOMPARE(sim->uploads().size(), pages / 2);

    // The next session fills a batch folder of its own: its first sheet is its own two pages.
    startSession(3);
    const QString nextBatchDir = currentScanner->param.batchDir;
    QVERIFY(nextBatchDir != batchDir);
    QTRY_COMPARE_WITH_TIMEOUT(files(nextBatchDir + QStringLiteral("/UPPACKPAIR")), sheetArchives(3),
                              30000);
    QCOMPARE(JlCompress::getFileList(nextBatchDir + QStringLiteral("/UPPACKPAIR/") +
                                     sheetArchives(3).first()),
             (QStringList{pageName(2), pageName(1)}));
    QTRY_COMPARE(sim->uploads().size(), pages / 2 + 1);
    QVERIFY(endSession());
    QVERIFY(QFile::exists(batchDir + QLatin1Char('/') + pageName(pages)));
    for (const QString &archive : files(batchDir + QStringLiteral("/UPPACKPAIR"))) {
        QVERIFY(!JlCompress::getFileList(batchDir + QStringLiteral("/UPPACKPAIR/") + archive)
                     .contains(pageName(21)));
    }
}

QTEST_MAIN(TestUploadSession)
#include "tst_uploadsession.moc"
