#include "scanmain.h"

#include "ui_scanmain.h"

#include "app.h"
#include "appconstants.h"
#include "batchfolder.h"
#include "batchpacking.h"
#include "changenumberevent.h"
#include "choicerow.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "exampage.h"
#include "examselection.h"
#include "fileutil.h"
#include "framelesstitlebar.h"
#include "globals.h"
#include "iconhelper.h"
#include "objectupload.h"
#include "pagefeed.h"
#include "repaintpacer.h"
#include "scan.h"
#include "scanconfig.h"
#include "scansession.h"
#include "selectiontables.h"
#include "showdeviceevent.h"
#include "tipevent.h"
#include "uploadbox.h"
#include "uploadgate.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimerEvent>
#include <QToolButton>
#include <QWebEngineView>

#include <cstdlib>

ScanMain::ScanMain(QWidget *parent) : QDialog(parent), ui(new Ui::ScanMain)
{
    FileUtil::instance()->makePath(AppConstants::scanFileDir);
    FileUtil::instance()->makePath(AppConstants::tempDir);
    ui->setupUi(this);
    selection = new ExamSelection(manager, this);
    new SelectionTables(*selection,
                        {ui->tableWidgetExams, ui->tableWidgetCourse, ui->tableWidgetSchool}, this);
    // Before the window filters its events, which it hands on to the feed.
    feed = new PageFeed(
        session, {ui->scanCount, ui->lcdNumber, ui->tableWidget, ui->scanImgLabel, ui->frame},
        this);
    setStyle();
    initForm();
    const QList<QWidget *> captions{ui->examStudentCountIco, ui->examStudentCountText,
                                    ui->uploadStudentCountText, ui->unuploadStudentCountText};
    choices = new ChoiceRow(*selection,
                            {ui->frame1, ui->comboBoxExams, ui->comboBoxCourse, ui->comboBoxSchool,
                             ui->comboBoxPageNum, ui->examStudentCount, ui->uploadStudentCount,
                             ui->unuploadStudentCount, captions, ui->scanInfo},
                            this);
    uploadBox = new UploadBox(*choices, *examPage,
                              {ui->checkBoxUpload, ui->tableWidget, ui->btnView}, this);
    batchPacking = new BatchPacking(
        session, {ui->btnConfig, ui->btnData, ui->btnExit, ui->btnMain, ui->btnMenu_Close}, this);
    initMenu();
    initTableWidget();
    App::instance()->setFormInCenter(this);
    // While a stack comes in the window changes with every page, and with the exam page's web
    // view in it every repaint composes the whole window: ten a second show the count as well.
    new RepaintPacer(
        this, [this] { return session.isScanning(); }, 100);

    connect(&manager, SIGNAL(finished(QNetworkReply *)), this, SLOT(getResponse(QNetworkReply *)));
    connect(&login, SIGNAL(signalsData(QString, QString)), this,
            SLOT(showUserName(QString, QString)));
    connect(&grid, SIGNAL(signalsDataCourse(QString)), this, SLOT(setScanCourse(QString)));
    connect(&pageNumberDialog, SIGNAL(signalsDataPageNumber(int)), this,
            SLOT(saveCoursePageNum(int)));
    connect(this,
            SIGNAL(setParameter(QString, QString, QString, QString, QString, QString, QString)),
            &uploadZip,
            SLOT(renderZipList(QString, QString, QString, QString, QString, QString, QString)));
    connect(&uploadZip, &UploadZip::refreshSchoolData, selection, &ExamSelection::refreshSchools);
    connect(selection, &ExamSelection::automaticUploadWithdrawn, uploadBox, &UploadBox::withdraw);
    connect(selection, &ExamSelection::failed, this, [](const QString &text) {
        QMessageBox::about(nullptr, AppConstants::titleError, text);
    });
    // A session left for another account's login holds nothing: its sheets wait for that login.
    session.setUploadBacklog([this](const QString &batchDir) {
        return uploader.waitsForAnotherAccount(batchDir) ? UploadBacklog()
                                                         : uploader.backlog(batchDir);
    });
    connect(feed, &PageFeed::sheetClosed, this, &ScanMain::packPair);
    connect(&session, &ScanSession::archiveFailed, &uploader, &AutoUploader::packingFailed);
    connect(&uploader, &AutoUploader::sheetUploaded, this,
            [this](const QString &batchDir, const QString &archive, const UploadContext &context) {
                choices->countUploadedSheet(context);
                feed->markUploaded(batchDir, archive, context.pageNumber.toInt());
            });
    // Queued: the upload goes on while its box is open.
    connect(&uploader.notices(), &UploadNotices::pending, this, &ScanMain::showUploadNotices,
            Qt::QueuedConnection);
}

ScanMain::~ScanMain()
{
    currentScanner.reset();
}

// ---------------------------------------------------------------------------------------------
// Frame

void ScanMain::initForm()
{
    maximized = false;
    normalGeometry = geometry();
    FramelessTitleBar::Dress dress;
    dress.iconGlyph = QChar(0xF19D);
    dress.iconSize = 30;
    dress.buttonGlyphs = FramelessTitleBar::AllButtons;
    dress.movedByApplication = true;
    FramelessTitleBar({ui->widgetTitle, ui->labIco, ui->labTitle, nullptr, ui->widgetMenu,
                       ui->btnMenu_Down, ui->btnMenu_Min, ui->btnMenu_Max, ui->btnMenu_Close})
        .dress(this, dress);

    IconHelper *icons = IconHelper::instance();
    icons->setIcon(ui->scanInfoIco, QChar(0xF02F), 18);
    icons->setIcon(ui->scanImgLabel, QChar(0xF03E), 100);
    icons->setIcon(ui->labelRotate, QChar(0xF079), 14);
    icons->setIcon(ui->userIco, QChar(0xF007), 14);
    icons->setIcon(ui->examIco, QChar(0xF0EE), 16);
    icons->setIcon(ui->examStudentCountIco, QChar(0xF0C0), 14);

    const QList<QWidget *> hidden{
        ui->tableWidgetExams, ui->tableWidgetCourse, ui->tableWidgetSchool,
        ui->scanCount,        ui->scanInfoText,      ui->checkBoxRefresh,
        ui->btnZoomIn,        ui->btnZoomOut,        ui->btnView};
    for (QWidget *widget : hidden) {
        widget->hide();
    }

    ui->widgetTop->setProperty("nav", "top");
    ui->labTitle->setText(AppConstants::appTitle);
    ui->labTitle->setFont(QFont(AppConstants::appFontFamily, 20));
    setWindowTitle(ui->labTitle->text());

    const QList<QToolButton *> toolButtons = ui->widgetTop->findChildren<QToolButton *>();
    for (QToolButton *button : toolButtons) {
        button->setIconSize(QSize(32, 32));
        button->setMinimumWidth(85);
    }

    ui->splitterH->setSizes({170, 650});
    ui->splitterV->setSizes({400, 200});

    installEventFilter(this);
    ui->labelRotate->installEventFilter(this);
    ui->userIco->installEventFilter(this);
    ui->userName->installEventFilter(this);

    examPage = new ExamPage(
        {this, ui->splitterH, ui->frame, ui->btnZoomIn, ui->btnZoomOut, ui->lcdNumber}, this);
    webView = examPage->view();

    ui->lcdNumber->display(0);
}

void ScanMain::initTableWidget()
{
    ui->tableWidget->layOut();
    getConfig();
}

void ScanMain::initMenu()
{
    auto *scanMenu = new QMenu(this);
    scanMenu->addAction(AppConstants::textSingleSided, this, SLOT(doMenu()));
    scanMenu->addSeparator();
    scanMenu->addAction(AppConstants::textDoubleSided, this, SLOT(doMenu()));
    scanMenu->setFixedWidth(85);
    ui->btnMain->setPopupMode(QToolButton::InstantPopup);
    ui->btnMain->setMenu(scanMenu);

    auto *aboutMenu = new QMenu(this);
    aboutMenu->addAction(QStringLiteral("关于"), this, SLOT(about()));
    ui->btnMenu_Down->setPopupMode(QToolButton::InstantPopup);
    ui->btnMenu_Down->setMenu(aboutMenu);
}

void ScanMain::setStyle()
{
    App::instance()->applyStyleSheet(AppConstants::styleSheetPath);
}

void ScanMain::about()
{
    QMessageBox::about(
        nullptr, AppConstants::titleTip,
        QStringLiteral("%1 Version： %2").arg(QStringLiteral("Quorrel"), AppConstants::appVersion));
}

void ScanMain::on_btnMenu_Min_clicked()
{
    showMinimized();
}

void ScanMain::on_btnMenu_Max_clicked()
{
    if (!maximized) {
        normalGeometry = geometry();
    }
    setGeometry(maximized ? normalGeometry : QGuiApplication::primaryScreen()->availableGeometry());
    // A maximised window stays where it is.
    setProperty("canMove", maximized);
    IconHelper::instance()->setIcon(
        ui->btnMenu_Max, maximized ? AppConstants::maximizeGlyph : AppConstants::restoreGlyph, 9);
    maximized = !maximized;
}

void ScanMain::reject()
{
    on_btnMenu_Close_clicked();
}

void ScanMain::keyPressEvent(QKeyEvent *event)
{
    // A dialog rejects itself on Escape, and rejecting the main window ends the client: a key
    // pressed by mistake would end a day's scanning.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ScanMain::on_btnMenu_Close_clicked()
{
    bool agreed = false;
    if (!endGoesOn(ScanSession::EndBy::CloseButton, agreed)) {
        return;
    }
    if (session.isOpen()) {
        endScanSession(agreed);
        if (session.isOpen()) {
            return;  // the scan call has not returned yet, or the scanner refused to stop
        }
    }
    hide();
    // The program's end waits for the thread pool: a transfer under way must not hold it.
    uploader.halt();
    std::exit(0);
}

void ScanMain::showUserName(QString userName, QString roleTypeName)
{
    ui->userName->setText(userName);
    ui->roleTypeName->setText(roleTypeName);
    login.close();
    choices->showFigures();
    // A login during a session changes nothing of it: its choices stay fixed.
    choices->setEnabled(!session.isUnderWay());
    renderExamList();
    uploader.resumeEarlierSessions(BatchFolder::scanRoot());
    if (uploader.hasPendingSessions() && uploadTimerId == 0) {
        startUploadTimers();
    }
    // What the login found is told as it comes in.
    showUploadNotices();
}

void ScanMain::on_btnData_clicked()
{
    FileUtil::instance()->openPath(session.batchDir());
}

void ScanMain::on_btnConfig_clicked()
{
    ScanConfig config;
    config.exec();
}

void ScanMain::on_userIco_clicked()
{
    login.exec();
}

void ScanMain::on_btnZoomIn_clicked()
{
    webView->setZoomFactor(webView->zoomFactor() + 0.1);
}

void ScanMain::on_btnZoomOut_clicked()
{
    webView->setZoomFactor(webView->zoomFactor() - 0.1);
}

void ScanMain::on_btnView_clicked()
{
    ui->scanImgLabel->showPreview(this, QPoint(width() - 500, height() - 400));
}

// ---------------------------------------------------------------------------------------------
// Scan session

void ScanMain::doMenu()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action) {
        return;
    }
    session.chooseMode(action->text());
    on_btnScan_clicked();
}

void ScanMain::on_btnScan_clicked()
{
    if (ui->comboBoxCourse->currentIndex() < 0) {
        grid.exec();
        return;
    }
    const QString course = ui->comboBoxCourse->currentText();
    if (!ui->checkBoxUpload->isChecked()) {
        setScanCourse(course);
        return;
    }
    const UploadGate::Start start = UploadGate::askToStart(*selection, course);
    if (refused(start.refusal)) {
        return;
    }
    if (!confirmed(AppConstants::titleTip, start.question, QMessageBox::Yes)) {
        UploadGate::declined(*selection);
        return;
    }
    openSession(course, UploadGate::confirmedContext(*selection, start), start.pagesPerSheet);
    if (ui->checkBoxUpload->isChecked()) {
        startUploadTimers();
    }
}

void ScanMain::setSelectionsEnabled(bool enabled)
{
    choices->setEnabled(enabled);
    ui->checkBoxUpload->setEnabled(enabled);
    // What the boxes show while a session is open is what it was opened with.
    if (enabled) {
        selection->letGoChoice();
    } else {
        selection->keepChoice();
    }
}

void ScanMain::setScanCourse(QString gridItem)
{
    openSession(gridItem, selection->current(), selection->coursePages());
}

void ScanMain::openSession(const QString &course, const UploadContext &context, int pages)
{
    setSelectionsEnabled(false);
    choices->fixPages();
    // The ids a session's sheets are reported with, its pages per sheet and whether it uploads
    // them are those chosen when it opens.
    session.open(course, ui->checkBoxUpload->isChecked(), pages);
    if (ui->checkBoxUpload->isChecked() && !session.isAutomatic()) {
        // The course has no pages per sheet (another one chosen since the box was ticked, or
        // none left after a later login): as after dropping the exam by hand.
        ui->checkBoxUpload->setChecked(false);
        on_checkBoxUpload_clicked();
    }
    ui->btnMain->setText(AppConstants::textContinueScan);
    ui->btnMain->setMenu(nullptr);
    connect(ui->btnMain, SIGNAL(clicked()), this, SLOT(startScan()), Qt::UniqueConnection);
    grid.close();
    if (session.isAutomatic()) {
        openUploadSession(context);
    }
    startScan();
}

void ScanMain::startScan()
{
    if (session.scanStack()) {
        on_btnExit_clicked();
    }
}

void ScanMain::on_btnExit_clicked()
{
    endScanSession(false);
}

void ScanMain::endScanSession(bool endAgreed)
{
    if (ending) {
        return;  // a dialog shown while the last pages land lets the click come again
    }
    const QScopedValueRollback<bool> guard(ending, true);
    if (!endGoesOn(ScanSession::EndBy::ScanButton, endAgreed)) {
        return;
    }
    // Not yet while the scan call runs: the session ends once it has returned. Not at all when
    // the library refused to stop: the session stays open for the pages still coming.
    if (!session.stopForEnd()) {
        return;
    }
    // The pages the library handed over until it stopped land in this batch under their own
    // numbers before the count starts again. The last of them may close a sheet, which then
    // holds the end too.
    QCoreApplication::sendPostedEvents(this);
    if (!endGoesOn(ScanSession::EndBy::ScanButton, endAgreed)) {
        return;
    }
    const ScanSession::Ended ended = session.end(ui->checkBoxUpload->isChecked());
    ui->tableWidget->removeRecords();
    QCoreApplication::postEvent(this, new ChangeNumberEvent(0), Qt::NormalEventPriority);
    ui->btnMain->setText(AppConstants::textStartScan);
    ui->scanImgLabel->clearPage();
    initMenu();
    setSelectionsEnabled(true);
    if (!ended.batchArchive.isEmpty()) {
        batchPacking->pack(ended.batchDir, ended.batchArchive);
    }
    if (!ended.notice.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleTip, ended.notice);
    }
    // Its record says the session ended, and so was told of its leftover pages: only now.
    uploader.endSession(ended.batchDir);
}

bool ScanMain::endGoesOn(ScanSession::EndBy by, bool &agreed)
{
    using Step = ScanSession::EndAnswer::Step;
    const ScanSession::EndAnswer answer =
        session.answerEnd(by, agreed, ui->checkBoxUpload->isChecked());
    if (answer.step == Step::Refuse) {
        QMessageBox::about(nullptr, answer.title, answer.text);
    } else if (answer.step == Step::Ask) {
        agreed = confirmed(answer.title, answer.text, QMessageBox::No);
    }
    return answer.step == Step::Go || (answer.step == Step::Ask && agreed);
}

bool ScanMain::refused(const QString &refusal)
{
    if (!refusal.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, refusal);
    }
    return !refusal.isEmpty();
}

bool ScanMain::confirmed(const QString &title, const QString &question,
                         QMessageBox::StandardButton byDefault)
{
    return QMessageBox::question(nullptr, title, question, QMessageBox::Yes | QMessageBox::No,
                                 byDefault) == QMessageBox::Yes;
}

// ---------------------------------------------------------------------------------------------
// Scan results

bool ScanMain::eventFilter(QObject *watched, QEvent *event)
{
    if (feed->take(event)) {
        return true;
    }
    const QEvent::Type type = event->type();
    if (type == TipEvent::staticType()) {
        auto *tip = static_cast<TipEvent *>(event);
        tips.setMessage(tip->title(), tip->text());
        tips.exec();
    } else if (type == ShowDeviceEvent::staticType()) {
        choices->showDevice(static_cast<ShowDeviceEvent *>(event)->deviceName());
    } else if (watched == this && type == QEvent::MouseButtonDblClick) {
        // A double click that no child takes reaches the window once, whichever watched child
        // (a label) it passed on its way up.
        on_btnMenu_Max_clicked();
    } else if (watched == ui->labelRotate && type == QEvent::MouseButtonPress) {
        on_labelRotate_clicked();
    } else if ((watched == ui->userIco || watched == ui->userName) &&
               type == QEvent::MouseButtonPress) {
        login.exec();
    } else if (watched == this && type == QEvent::Resize) {
        const int w = width();
        const int h = height();
        ui->btnView->setGeometry(w - 150, h - 70, 50, 50);
        ui->btnZoomIn->setGeometry(w - 110, h - 70, 50, 50);
        ui->btnZoomOut->setGeometry(w - 70, h - 70, 50, 50);
    }
    return QDialog::eventFilter(watched, event);
}

void ScanMain::packPair(QString target, QStringList targetFileList)
{
    session.packSheet(target, targetFileList);
}

void ScanMain::on_labelRotate_clicked()
{
    feed->turn();
}

void ScanMain::on_tableWidget_clicked()
{
    feed->showCurrentRecord();
}

// ---------------------------------------------------------------------------------------------
// Exam, course and school selection

QNetworkRequest ScanMain::getCommonRequestHeader(QUrl _url)
{
    return ::getCommonRequestHeader(_url);
}

void ScanMain::getCommonRequest(QUrl url)
{
    manager.get(getCommonRequestHeader(url));
}

void ScanMain::postCommonRequest(QUrl _url, QJsonObject json)
{
    ::postCommonRequest(manager, _url, json);
}

void ScanMain::getResponse(QNetworkReply *reply)
{
    if (uploader.takeReply(reply)) {
        return;
    }
    CloudReply::handle(reply, [this](const QString &body, const QString &path) {
        selection->handleReply(body, path);
    });
}

void ScanMain::getConfig()
{
    selection->requestSettings();
}

void ScanMain::renderExamList()
{
    selection->requestExams();
}

void ScanMain::on_comboBoxExams_activated()
{
    if (choices->chooseExam()) {
        on_tableWidgetExams_clicked();
        return;
    }
    choices->dropExam();
    uploadBox->examDropped();
}

void ScanMain::on_tableWidgetExams_clicked()
{
    choices->askForCourses();
}

void ScanMain::on_comboBoxCourse_activated()
{
    if (choices->chooseCourse()) {
        on_tableWidgetCourse_clicked();
    }
}

void ScanMain::on_tableWidgetCourse_clicked()
{
    selection->requestSchools();
}

void ScanMain::on_comboBoxSchool_activated()
{
    if (choices->chooseSchool()) {
        on_tableWidgetSchool_clicked();
    }
}

void ScanMain::on_comboBoxPageNum_activated() {}

void ScanMain::on_comboBoxSchool_currentIndexChanged()
{
    on_tableWidgetSchool_clicked();
}

void ScanMain::on_tableWidgetSchool_clicked()
{
    uploadBox->followChoice();
}

void ScanMain::on_checkBoxUpload_clicked()
{
    bool pagesWanted = false;
    if (!refused(uploadBox->clicked(pagesWanted)) && pagesWanted) {
        pageNumberDialog.exec();
    }
}

void ScanMain::saveCoursePageNum(int pageNumber)
{
    choices->savePages(pageNumber);
}

bool ScanMain::pushPackPairToOss(QString accessKeyId, QString accessKeySecret,
                                 QString securityToken, QString locFile)
{
    return uploader.uploadSheet(locFile, {accessKeyId, accessKeySecret, securityToken});
}

QString ScanMain::pushToOss(QString accessKeyId, QString accessKeySecret, QString securityToken,
                            QStringList fileName, QString remoteFileName)
{
    Q_UNUSED(remoteFileName)
    return ObjectUpload::put({accessKeyId, accessKeySecret, securityToken}, fileName.value(0),
                             fileName.value(2))
        .error;
}

bool ScanMain::saveUpload(QUrl _url, QString uploadFileName, QString uploadFilePath)
{
    return UploadGate::namesSheetReport(_url, uploadFileName, uploadFilePath) &&
           uploader.reportSheet(uploadFilePath);
}

void ScanMain::on_btnUpload_clicked()
{
    if (refused(UploadGate::refusalWithoutLogin()) ||
        (session.isOpen() &&
         !confirmed(AppConstants::titleTip, UploadGate::uploadDuringSessionQuestion,
                    QMessageBox::Yes)) ||
        refused(UploadGate::refusalOfChoice(*selection))) {
        return;
    }
    if (!choices->hasPages()) {
        pageNumberDialog.exec();
        return;
    }
    uploadZip.fitToDesktop();
    const UploadContext chosen = selection->current();
    emit setParameter(chosen.courseName, chosen.examId, chosen.examName, chosen.schoolId,
                      chosen.schoolName, chosen.courseId, QString::number(choices->pages()));
    uploadZip.exec();
}

// ---------------------------------------------------------------------------------------------
// Automatic upload

void ScanMain::timerEvent(QTimerEvent *event)
{
    uploader.tick(event->timerId() == tokenTimerId);
}

void ScanMain::getOssStsToken()
{
    uploader.requestCredentials();
}

void ScanMain::uploadTask()
{
    uploader.uploadNext();
}

void ScanMain::startUploadTimers()
{
    uploadTimerId = startTimer(1000, Qt::CoarseTimer);
    tokenTimerId = startTimer(60000, Qt::CoarseTimer);
}

void ScanMain::openUploadSession(const UploadContext &context)
{
    // Without its record the session cannot deliver its sheets exactly once: it keeps its pages
    // and ends as a session without automatic upload, whose batch goes up by hand.
    if (!uploader.beginSession(session.batchDir(), context)) {
        session.withdrawAutomaticUpload();
        showUploadNotices();
    }
}

void ScanMain::showUploadNotices()
{
    // One box at a time: what comes meanwhile waits for it to close.
    if (showingUploadNotice) {
        return;
    }
    const QScopedValueRollback<bool> showing(showingUploadNotice, true);
    while (uploader.notices().hasPending()) {
        const UploadNotices::Notice notice = uploader.notices().next();
        QMessageBox::about(nullptr, notice.title, notice.text);
        uploader.notices().shown();
    }
}
