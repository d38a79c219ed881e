/*
 * Checks what the window does with a complete or incomplete exam, course and school choice. It
 * covers saving the pages per answer sheet, switching automatic upload to the exam's web page, and
 * the upload button handing the choice on. Like the selection tests, it uses the Suite fixture, a
 * simulated cloud whose faults and journal shape and record requests, and a modal watcher. The
 * watcher records each dialog and message box and can answer or act on them through handlers. A
 * QSignalSpy on ScanMain::setParameter shows whether the choice was handed over.
 */
#include "examfixture.h"
#include "examselection.h"
#include "globals.h"
#include "scriptedscanner.h"

#include <JlCompress.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

using namespace ExamFixture;

// What the chosen exam, course and school are put to: the pages per answer sheet saved for the
// course, the automatic-upload check box and the upload button, which refuse an incomplete
// choice and hand a complete one on.
class TestExamSelectionUpload : public QObject, protected Suite
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Pages per answer sheet.
    void pagesDialogSavesTheChoice();
    void pageSaveReplies_data();
    void pageSaveReplies();
    void pagesAlreadySetAreNotSavedAgain();

    // The automatic-upload check box.
    void automaticUploadRefused_data();
    void automaticUploadRefused();
    void automaticUploadShowsTheExamPage();

    // The upload button.
    void uploadButtonRefused_data();
    void uploadButtonRefused();
    void uploadButtonHandsOverTheSelection();
    void manualUploadRefreshesTheSchoolsFigures();
};

void TestExamSelectionUpload::pagesDialogSavesTheChoice()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    // Monthly's single course has no pages, so switching on automatic upload asks for them first.
    chooseExam(Monthly);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 1);

    // The handler picks the second radio button and saves; the body checked below then carries
    // pageNumber 2.
    watcher->setDialogHandler([](QWidget *dialog) {
        dialog->findChild<QRadioButton *>("radioButton_2")->setChecked(true);
        dialog->findChild<QPushButton *>("pushButtonSave")->click();
    });
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("SetPageNumber"));
    // The check box stays unchecked: the pages dialog takes the place of the switch.
    QVERIFY(!automatic->isChecked());

    settle(pageSavePath);
    const QList<JournalEntry> saved = sim->journal(pageSavePath);
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().method, QStringLiteral("POST"));
    // The body names the exam E2 and the course's record id R3, not its course id.
    QCOMPARE(saved.first().body, QByteArray(R"({"examId":"E2","id":"R3","pageNumber":2})"));
    QCOMPARE(sim->coursePageNumber("E2", "R3"), 2);

    auto *pages = child<QComboBox>("comboBoxPageNum");
    // Index 2 stands for two pages, and the combo is fixed once they are set.
    QTRY_COMPARE(pages->currentIndex(), 2);
    QVERIFY(!pages->isEnabled());
    QCOMPARE(selection()->coursePages(), 2);
    QCOMPARE(watcher->seen.size(), 1);
}

void TestExamSelectionUpload::pageSaveReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("pages");   // the course's pages afterwards
    QTest::addColumn<bool>("fixed");  // the pages combo disabled

    // A returned 3 is applied as 4 pages and shown at index 3.
    QTest::newRow("more than two pages mean four")
        << QByteArray(R"({"code":"success","msg":null,"data":{"pageNumber":3}})") << QStringList()
        << 3 << 4 << true;
    QTest::newRow("four pages") << QByteArray(
                                       R"({"code":"success","msg":null,"data":{"pageNumber":4}})")
                                << QStringList() << 3 << 4 << true;
    // A refusal shows its msg and leaves the course at 0 pages with the combo still free.
    QTest::newRow("refused")
        << QByteArray(
               R"({"code":"ktr10001","msg":"该科目已有答题卡上传，不能修改答题卡页数。","data":null})")
        << QStringList{"错误|该科目已有答题卡上传，不能修改答题卡页数。"} << 0 << 0 << false;
    // The same code with data is handled as a success: the returned 1 page is applied and the msg
    // is not shown.
    QTest::newRow("warning applied")
        << QByteArray(
               R"({"code":"ktr10001","msg":"为了防止识别出错，请重新扫描。","data":{"pageNumber":1}})")
        << QStringList() << 1 << 1 << true;
}

void TestExamSelectionUpload::pageSaveReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, boxes);
    QFETCH(int, index);
    QFETCH(int, pages);
    QFETCH(bool, fixed);
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Monthly);
    QTRY_COMPARE(child<QComboBox>("comboBoxSchool")->count(), 1);
    sim->setFault(pageSavePath, CloudFault::httpStatus(200, reply));

    // The slot is called by name through the meta-object and asks for 2 pages, which the reply may
    // override.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "saveCoursePageNum", Q_ARG(int, 2)));
    settle(pageSavePath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    QTRY_COMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), index);
    QCOMPARE(selection()->coursePages(), pages);
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->isEnabled(), !fixed);
}

void TestExamSelectionUpload::pagesAlreadySetAreNotSavedAgain()
{
    openOnMidterm();

    // Midterm's first course already has 4 pages, so nothing is sent and 4 is kept.
    QVERIFY(QMetaObject::invokeMethod(window.get(), "saveCoursePageNum", Q_ARG(int, 2)));
    QCOMPARE(replies->sent(pageSavePath), 0);
    QCOMPARE(selection()->coursePages(), 4);
}

void TestExamSelectionUpload::automaticUploadRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("message");
    QTest::newRow("nobody logged in") << false << int(NoExam) << notLoggedIn;
    QTest::newRow("no exam") << true << int(NoExam) << "请选择上传的考试";
    // Automatic upload names the exam for every incomplete choice, where the upload button names
    // the part that is missing.
    QTest::newRow("no course") << true << int(NoCourses) << "请选择上传的考试";
    QTest::newRow("no school") << true << int(NoSchools) << "请选择上传的考试";
}

void TestExamSelectionUpload::automaticUploadRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, exam);
    QFETCH(QString, message);
    openWindow();
    if (loggedIn) {
        logIn();
        QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
        chooseExam(exam);
    }

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QTest::mouseClick(automatic, Qt::LeftButton);
    QCOMPARE(::boxes(*watcher), QStringList{"错误|" + message});
    QVERIFY(!automatic->isChecked());
    // After a refusal the web view stays hidden.
    QVERIFY(window->findChild<QWebEngineView *>()->isHidden());
}

void TestExamSelectionUpload::automaticUploadShowsTheExamPage()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);

    auto *automatic = child<QCheckBox>("checkBoxUpload");
    auto *web = window->findChild<QWebEngineView *>();
    // Switching on shows the web view and zoom buttons, hides the scan frame and shows column 1 of
    // the scan table.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());
    QVERIFY(watcher->seen.isEmpty());
    QVERIFY(web->isVisible());
    QVERIFY(child<QFrame>("frame")->isHidden());
    QVERIFY(!child<QTableWidget>("tableWidget")->isColumnHidden(1));
    QVERIFY(child<QPushButton>("btnZoomIn")->isVisible());
    QVERIFY(child<QPushButton>("btnZoomOut")->isVisible());

    // Loading the page can take a while, hence the twenty-second limit.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->journal(uploadPagePath).isEmpty(), 20000);
    const JournalEntry page = sim->journal(uploadPagePath).first();
    // The page is asked for with the chosen exam, course and second school S2, plus the user id
    // and the token.
    QCOMPARE(page.query, (Query{{"menuBar", "N"},
                                {"client_id", "userapp"},
                                {"user_id", userIdOfFixture},
                                {"examId", "E1"},
                                {"subExamId", ""},
                                {"courseId", "C1"},
                                {"schoolId", "S2"},
                                {"coursePaperId", ""},
                                {"reTailorFlag", "N"},
                                {"access_token", accessToken}}));
    QTRY_COMPARE(sim->journal(uploadPagePath).first().status, 200);

    // Switching off restores the earlier layout.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(!automatic->isChecked());
    QVERIFY(web->isHidden());
    QVERIFY(child<QFrame>("frame")->isVisible());
    QVERIFY(child<QTableWidget>("tableWidget")->isColumnHidden(1));
    QVERIFY(child<QPushButton>("btnZoomIn")->isHidden());
    QVERIFY(child<QPushButton>("btnZoomOut")->isHidden());
    // The counts for S2 still show 35 left to scan.
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("35"));
}

void TestExamSelectionUpload::uploadButtonRefused_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("exam");
    QTest::addColumn<QString>("seen");  // title|text of the box, or the dialog's class
    QTest::newRow("nobody logged in") << false << int(NoExam) << "错误|" + notLoggedIn;
    QTest::newRow("no exam") << true << int(NoExam) << "错误|请选择上传的考试";
    QTest::newRow("no course") << true << int(NoCourses) << "错误|请选择上传的科目";
    QTest::newRow("no school") << true << int(NoSchools) << "错误|请选择参考学校";
    // A complete choice whose course has no pages opens the pages dialog instead of any box.
    QTest::newRow("pages not set") << true << int(Monthly) << "SetPageNumber";
}

void TestExamSelectionUpload::uploadButtonRefused()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, exam);
    QFETCH(QString, seen);
    openWindow();
    if (loggedIn) {
        logIn();
        QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
        chooseExam(exam);
    }
    // Counts hand-overs; a refusal must send none.
    QSignalSpy handedOver(window.get(), &ScanMain::setParameter);

    child<QToolButton>("btnUpload")->click();
    QCOMPARE(watcher->seen.size(), 1);
    const ModalWatcher::Seen &shown = watcher->seen.first();
    QCOMPARE(shown.className == QLatin1String("QMessageBox") ? shown.title + "|" + shown.text
                                                             : shown.className,
             seen);
    QCOMPARE(handedOver.count(), 0);
}

void TestExamSelectionUpload::uploadButtonHandsOverTheSelection()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);
    QSignalSpy handedOver(window.get(), &ScanMain::setParameter);
    // The signal's arguments: course name, exam id and name, school id and name, course id, and
    // pages as text.
    const QVariantList selection{"物理", "E1", "期中联考", "S2", "第二实验学校", "C1", "4"};

    // The manual upload dialog opens on the selection handed over.
    QString heading;
    watcher->setDialogHandler([&heading](QWidget *dialog) {
        heading = dialog->findChild<QLabel *>("label")->text();
        // Rejecting closes the upload dialog, so the click returns.
        static_cast<QDialog *>(dialog)->reject();
    });
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(handedOver.count(), 1);
    QCOMPARE(handedOver.takeFirst(), selection);
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("UploadZip"));
    QCOMPARE(heading, QStringLiteral("选择本地答题卡上传到期中联考第二实验学校"));
    // Cleared so that only the boxes of the next clicks are compared.
    watcher->seen.clear();

    // While a scan is open, the user is asked first; only Yes goes on.
    currentScanner->run();
    QVERIFY(!currentScanner->needInit());
    const QString question = QStringLiteral(
        "提示|"
        "当前还处于扫描模式未结束本次扫描，无法上传本次扫描的答题卡压缩包，请确认是否继续上传之前"
        "扫描的压缩包？");
    // The watcher answers No to the next question.
    watcher->answer(QMessageBox::No);
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), QStringList{question});
    QCOMPARE(handedOver.count(), 0);

    watcher->answer(QMessageBox::Yes);
    child<QToolButton>("btnUpload")->click();
    // The first question is still listed. Yes leads on to the upload dialog, recorded as its title
    // with no text.
    QCOMPARE(::boxes(*watcher), (QStringList{question, question, "上传答题卡|"}));
    QCOMPARE(handedOver.count(), 1);
    QCOMPARE(handedOver.takeFirst(), selection);
}

void TestExamSelectionUpload::manualUploadRefreshesTheSchoolsFigures()
{
    openOnMidterm();
    choose("comboBoxSchool", 1);
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("5"));

    // A batch of two answer sheets of four pages each, kept on disk for the manual upload.
    const QString course =
        QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile/物理");
    const auto removeCourse = qScopeGuard([&course] { QDir(course).removeRecursively(); });
    const QString batch = course + QStringLiteral("/20240105/1");
    QStringList pages;
    for (int page = 1; page <= 8; ++page) {
        // The page number is padded to six digits, so page 1 ends in 000001.jpg.
        pages << batch + QStringLiteral("/QVLRN20240105%1.jpg").arg(page, 6, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(batch));
        QFile file(pages.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a page");
    }
    // The eight pages are zipped into one archive in the batch folder, which the dialog lists as
    // its only row.
    QVERIFY(JlCompress::compressFiles(batch + QStringLiteral("/A物理_批次1_单面.ZIP"), pages));

    // The user chooses the archive, confirms, and closes the dialog once it is uploaded.
    QPointer<QDialog> dialog;
    watcher->setDialogHandler([&dialog](QWidget *shown) {
        if (dialog) {
            return;  // it stays open while it uploads
        }
        dialog = qobject_cast<QDialog *>(shown);
        auto *table = shown->findChild<QTableWidget *>(QStringLiteral("tableWidgetZip"));
        QCOMPARE(table->rowCount(), 1);
        qobject_cast<QRadioButton *>(table->cellWidget(0, 0))->click();
        // Queued, so the click runs after the handler returns, while the dialog is open.
        QMetaObject::invokeMethod(shown->findChild<QPushButton *>(QStringLiteral("btnUpload")),
                                  "click", Qt::QueuedConnection);
    });
    int asked = 0;  // school lists asked for once the upload was recorded
    // Runs while each box is open. On the completion notice it records how many exam-info requests
    // exist, then closes the dialog, queued so the notice can finish first.
    watcher->whileOpen = [&](const ModalWatcher::Seen &box) {
        if (box.text == QStringLiteral(" 上传完成。")) {
            asked = sim->journal(examInfoPath).size();
            QMetaObject::invokeMethod(dialog, "close", Qt::QueuedConnection);
        }
    };
    const int askedBefore = sim->journal(examInfoPath).size();
    child<QToolButton>("btnUpload")->click();
    QVERIFY(dialog);
    QVERIFY(::boxes(*watcher).contains(QStringLiteral("提示| 上传完成。")));

    // The window asks for the school's figures as soon as the upload is recorded, and shows
    // the exam service's new count for the school it had chosen.
    QCOMPARE(asked, askedBefore + 1);
    // Two sheets on top of 5 give 7 uploaded, and 40 students leave 33.
    QTRY_COMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("7"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("33"));
    QCOMPARE(child<QComboBox>("comboBoxSchool")->currentText(), QStringLiteral("第二实验学校"));
    QCOMPARE(selection()->schoolRow(), 1);
}

// Generates main, creating the application object these widget tests need.
QTEST_MAIN(TestExamSelectionUpload)
#include "tst_examselectionupload.moc"
