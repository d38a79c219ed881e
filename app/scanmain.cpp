#include "scanmain.h"

#include "ui_scanmain.h"

#include "addscanrecordevent.h"
#include "app.h"
#include "appconstants.h"
#include "batchfolder.h"
#include "changenumberevent.h"
#include "choicerow.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "exampage.h"
#include "examselection.h"
#include "fileutil.h"
#include "globals.h"
#include "iconhelper.h"
#include "objectupload.h"
#include "packingevent.h"
#include "repaintpacer.h"
#include "savefileevent.h"
#include "scan.h"
#include "scanconfig.h"
#include "scansession.h"
#include "selectiontables.h"
#include "serviceendpoints.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"
#include "unsavedpages.h"
#include "userlogin.h"
#include "wmessagebox.h"

#include <QAction>
#include <QFile>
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

namespace {

const QString loginFirstText =
    QStringLiteral("暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件");
const QString chooseExamText = QStringLiteral("请选择上传的考试");
const QString loginIncompleteText = QStringLiteral(
    "当前登录尚未完成（未能取得账号信息），本次扫描无法自动上传。\n"
    "请重新登录后再开始扫描，或取消勾选“自动上传”后扫描。");
// The questions of an end while sheets that failed wait for their next try; %1 is how many wait.
const QString endWithFailedSheetsText = QStringLiteral(
    "本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
    "是否现在结束扫描？结束后这些答题卡会在稍后继续自动上传。");
const QString closeWithFailedSheetsText = QStringLiteral(
    "本批次还有 %1 份答题卡未上传，其中有上传失败、等待重试的答题卡。\n"
    "是否现在结束扫描并退出？这些答题卡会在下次登录后继续自动上传。");

}  // namespace

ScanMain::ScanMain(QWidget *parent) : QDialog(parent), ui(new Ui::ScanMain)
{
    FileUtil::instance()->makePath(AppConstants::scanFileDir);
    FileUtil::instance()->makePath(AppConstants::tempDir);
    ui->setupUi(this);
    selection = new ExamSelection(manager, this);
    new SelectionTables(*selection,
                        {ui->tableWidgetExams, ui->tableWidgetCourse, ui->tableWidgetSchool}, this);
    setStyle();
    initForm();
    const QList<QWidget *> captions{ui->examStudentCountIco, ui->examStudentCountText,
                                    ui->uploadStudentCountText, ui->unuploadStudentCountText};
    choices = new ChoiceRow(*selection,
                            {ui->frame1, ui->comboBoxExams, ui->comboBoxCourse, ui->comboBoxSchool,
                             ui->comboBoxPageNum, ui->examStudentCount, ui->uploadStudentCount,
                             ui->unuploadStudentCount, captions, ui->scanInfo},
                            this);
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
    connect(&uploadZip, &UploadZip::refreshSchoolData, this, &ScanMain::refreshSchoolFigures);
    connect(selection, &ExamSelection::automaticUploadWithdrawn, this,
            &ScanMain::withdrawAutomaticUpload);
    connect(selection, &ExamSelection::failed, this, [](const QString &text) {
        QMessageBox::about(nullptr, AppConstants::titleError, text);
    });
    connect(&session, &ScanSession::archiveFailed, this, &ScanMain::reportFailedArchive);
    connect(&session, &ScanSession::archiveFailed, &uploader, &AutoUploader::packingFailed);
    connect(&session, &ScanSession::batchPacked, this, &ScanMain::releaseAfterPacking);
    connect(&uploader, &AutoUploader::sheetUploaded, this, &ScanMain::markUploaded);
    // Queued: the upload goes on while its box is open.
    connect(&uploader, &AutoUploader::failed, this, &ScanMain::showUploadFailure,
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
    setProperty("form", true);
    setProperty("canMove", true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    IconHelper *icons = IconHelper::instance();
    icons->setIcon(ui->labIco, QChar(0xF19D), 30);
    icons->setIcon(ui->btnMenu_Down, QChar(0xF0C9), 9);
    icons->setIcon(ui->btnMenu_Min, QChar(0xF068), 9);
    icons->setIcon(ui->btnMenu_Max, AppConstants::maximizeGlyph, 9);
    icons->setIcon(ui->btnMenu_Close, AppConstants::closeGlyph, 9);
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

    ui->widgetTitle->setProperty("form", "title");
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
    ui->frame->installEventFilter(this);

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
    QChar glyph;
    if (maximized) {
        setGeometry(normalGeometry);
        setProperty("canMove", true);
        glyph = AppConstants::maximizeGlyph;
    } else {
        normalGeometry = geometry();
        setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        setProperty("canMove", false);
        glyph = AppConstants::restoreGlyph;
    }
    IconHelper::instance()->setIcon(ui->btnMenu_Max, glyph, 9);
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
    // Ending the process now would leave an archive half-written; the close button ignores the
    // mouse meanwhile, and the window system is refused alike.
    if (session.isPacking()) {
        return;
    }
    if (session.isOpen()) {
        // Sheets that cannot go now do not keep the user in: they go on after the next login.
        const int waiting = session.isAutomatic() ? sheetsWaitingAfterFailure() : 0;
        if (waiting == 0) {
            QMessageBox::about(nullptr, AppConstants::titleError,
                               AppConstants::exitWhileScanningMessage);
            return;
        }
        if (QMessageBox::question(
                nullptr, AppConstants::titleTip, closeWithFailedSheetsText.arg(waiting),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
        endScanSession(true);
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
    resumeEarlierUploads();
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
    if (!UserLogin::current().hasNamedUser()) {
        QMessageBox::about(nullptr, AppConstants::titleError, loginIncompleteText);
        return;
    }
    // The question and the session read one choice, taken now: a list that arrives while the
    // question is open changes neither, nor what the boxes show.
    selection->keepChoice();
    const UploadContext confirmed = selection->context(selection->schoolRow());
    const int pages = selection->hasCourse() ? selection->coursePages() : 0;
    if (QMessageBox::question(nullptr, AppConstants::titleTip,
                              QStringLiteral("是否确认开始扫描答题卡到->考试%1-%2-%3？")
                                  .arg(confirmed.examName, course, confirmed.schoolName),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) != QMessageBox::Yes) {
        selection->letGoChoice();
        return;
    }
    // The school's upload-status record is the service's own, for the school in this course: a
    // list of the course that came meanwhile names the current one.
    UploadContext context = confirmed;
    const UploadContext now = selection->current();
    if (now.sameTarget(confirmed)) {
        context.casAcStatusId = now.casAcStatusId;
    }
    openSession(course, context, pages);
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
    openSession(gridItem, selection->current(),
                selection->hasCourse() ? selection->coursePages() : 0);
}

void ScanMain::openSession(const QString &course, const UploadContext &context, int pages)
{
    setSelectionsEnabled(false);
    choices->fixPages();
    // The ids a session's sheets are reported with, its pages per sheet and whether it uploads
    // them are those chosen when it opens.
    if (ui->checkBoxUpload->isChecked() && pages <= 0) {
        // The course has no pages per sheet (another one chosen since the box was ticked, or
        // none left after a later login). Such a session would neither pack a sheet nor zip
        // its batch: it opens without automatic upload, as after dropping the exam by hand.
        ui->checkBoxUpload->setChecked(false);
        on_checkBoxUpload_clicked();
    }
    const bool automatic = ui->checkBoxUpload->isChecked();
    session.open(course, automatic, pages);
    ui->btnMain->setText(AppConstants::textContinueScan);
    ui->btnMain->setMenu(nullptr);
    connect(ui->btnMain, SIGNAL(clicked()), this, SLOT(startScan()), Qt::UniqueConnection);
    grid.close();
    if (automatic) {
        openUploadSession(context);
    }
    runScanner();
}

void ScanMain::startScan()
{
    runScanner();
}

void ScanMain::runScanner()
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
    const bool automatic =
        session.isUnderWay() ? session.isAutomatic() : ui->checkBoxUpload->isChecked();
    if (session.isPacking() && !automatic) {
        return;  // the batch archive is being written; its buttons ignore the mouse meanwhile
    }
    if (automatic && refuseEndWhileSheetsWait(endAgreed)) {
        return;
    }
    // Not yet while the scan call runs: the session ends once it has returned. Not at all when
    // the library refused to stop: the session stays open for the pages still coming.
    if (!session.stopForEnd()) {
        return;
    }
    // The pages the library handed over until it stopped land in this batch under their own
    // numbers before the count starts again. The last of them may close a sheet, which then
    // waits for its upload too.
    QCoreApplication::sendPostedEvents(this);
    if (automatic && refuseEndWhileSheetsWait(endAgreed)) {
        return;
    }

    const std::optional<ScanSession::PagesWithoutSheet> leftOver = session.pagesWithoutSheet();
    const QString batchDir = session.batchDir();
    const QString batchArchive = session.end(automatic);
    ui->tableWidget->removeRecords();
    QCoreApplication::postEvent(this, new ChangeNumberEvent(0), Qt::NormalEventPriority);
    uploader.endSession(batchDir);
    ui->btnMain->setText(AppConstants::textStartScan);
    ui->scanImgLabel->clearPage();
    initMenu();
    setSelectionsEnabled(true);
    if (!batchArchive.isEmpty()) {
        packFolder(batchDir, batchArchive);
    }
    if (leftOver) {
        // An answer sheet short of a page (a double feed, a jam) would otherwise go unnoticed
        // until its marks are missing.
        const QString pages =
            leftOver->first == leftOver->last
                ? QString::number(leftOver->first)
                : QStringLiteral("%1-%2").arg(leftOver->first).arg(leftOver->last);
        QMessageBox::about(nullptr, AppConstants::titleTip,
                           QStringLiteral("第 %1 页不足一份答题卡（每份 %2 页），未上传，"
                                          "请检查后重新扫描。")
                               .arg(pages)
                               .arg(leftOver->pagesPerSheet));
    }
}

bool ScanMain::refuseEndWhileSheetsWait(bool &endAgreed)
{
    // Sheets left for another account's login do not hold the session.
    if (!session.sheetsWaitForUpload() || uploader.waitsForAnotherAccount(session.batchDir())) {
        return false;
    }
    // Nor do sheets that cannot go now: the user would be kept waiting for a service that
    // may not come back today.
    if (const int waiting = sheetsWaitingAfterFailure()) {
        if (!endAgreed) {
            endAgreed = QMessageBox::question(nullptr, AppConstants::titleTip,
                                              endWithFailedSheetsText.arg(waiting),
                                              QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No) == QMessageBox::Yes;
        }
        return !endAgreed;
    }
    QMessageBox::about(nullptr, AppConstants::titleTip,
                       QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    return true;
}

int ScanMain::sheetsWaitingAfterFailure() const
{
    if (!session.sheetsWaitForUpload() || uploader.waitsForAnotherAccount(session.batchDir())) {
        return 0;
    }
    const AutoUploader::Backlog backlog = uploader.backlog(session.batchDir());
    return backlog.failed > 0 ? backlog.waiting : 0;
}

void ScanMain::setPackingBlocksButtons(bool blocked)
{
    const QList<QWidget *> buttons{ui->btnConfig, ui->btnData, ui->btnExit, ui->btnMain,
                                   ui->btnMenu_Close};
    for (QWidget *button : buttons) {
        button->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
    }
}

void ScanMain::packFolder(const QString &batchDir, const QString &archivePath)
{
    setPackingBlocksButtons(true);
    WMessageBox::instance()->setMessage(AppConstants::packingMessage, 0, 0);
    WMessageBox::instance()->show();
    session.packBatch(batchDir, archivePath);
}

void ScanMain::releaseAfterPacking(const QString &batchDir)
{
    setPackingBlocksButtons(false);
    WMessageBox::instance()->close();
    FileUtil::instance()->openPath(batchDir);
}

void ScanMain::reportFailedArchive(const QString &archivePath)
{
    QCoreApplication::postEvent(
        this,
        new TipEvent(QStringLiteral("压缩包生成失败"),
                     QStringLiteral("未能生成压缩包：\n%1\n扫描的图像仍保留在批次文件夹中。")
                         .arg(archivePath)),
        Qt::NormalEventPriority);
}

// ---------------------------------------------------------------------------------------------
// Scan results

bool ScanMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == AddScanRecordEvent::staticType()) {
        const int row = ui->scanCount->text().toInt() - 1;
        if (row >= 0) {
            ui->tableWidget->addRecord(row, static_cast<AddScanRecordEvent *>(event)->record());
        }
    } else if (type == TipEvent::staticType()) {
        auto *tip = static_cast<TipEvent *>(event);
        tips.setMessage(tip->title(), tip->text());
        tips.exec();
    } else if (type == ShowImageEvent::staticType()) {
        // Pages that arrive faster than they can be shown: only the newest is worth decoding.
        auto *page = static_cast<ShowImageEvent *>(event);
        if (page->isSuperseded()) {
            return true;
        }
        // While the exam page takes the page view's place, the page waits to be shown.
        if (ui->frame->isHidden()) {
            ui->scanImgLabel->holdPage(page->path(), rotationAngle);
        } else {
            ui->scanImgLabel->showPage(page->path(), rotationAngle);
        }
        return true;
    } else if (type == ChangeNumberEvent::staticType()) {
        const int number = static_cast<ChangeNumberEvent *>(event)->number();
        ui->scanCount->setText(QString::number(number));
        ui->lcdNumber->display(number);
    } else if (type == SaveFileEvent::staticType()) {
        const auto *page = static_cast<SaveFileEvent *>(event);
        if (!page->save()) {
            UnsavedPages::report(page->target(), QFile::exists(page->target())
                                                     ? UnsavedPages::Reason::TargetExists
                                                     : UnsavedPages::Reason::WriteFailed);
        }
    } else if (type == ShowDeviceEvent::staticType()) {
        choices->showDevice(static_cast<ShowDeviceEvent *>(event)->deviceName());
    } else if (type == PackingEvent::staticType()) {
        const std::optional<ScanSession::Sheet> sheet =
            session.sheetClosedBy(static_cast<PackingEvent *>(event)->count(),
                                  [this](int row) { return ui->tableWidget->pagePath(row); });
        if (sheet) {
            packPair(sheet->archivePath, sheet->pages);
        }
    } else if (watched == ui->frame && type == QEvent::Show) {
        ui->scanImgLabel->showHeldPage();
    } else if (watched == this && type == QEvent::MouseButtonDblClick) {
        // A double click that no child takes reaches the window once, whichever watched child
        // (the page view's frame, a label) it passed on its way up.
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
    rotationAngle = rotationAngle < 360 ? rotationAngle + 90 : 90;
    ui->scanImgLabel->turn();
}

void ScanMain::on_tableWidget_clicked()
{
    const QString path = ui->tableWidget->pagePath(ui->tableWidget->currentRow());
    if (!path.isEmpty()) {
        ui->scanImgLabel->showPage(path, 0);
    }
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

void ScanMain::withdrawAutomaticUpload()
{
    ui->checkBoxUpload->setEnabled(false);
    ui->checkBoxUpload->hide();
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
    ui->checkBoxUpload->setChecked(false);
    ui->tableWidget->setVisible(true);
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
    if (!choices->showSchoolFigures()) {
        webView->hide();
        return;
    }

    if (!ui->checkBoxUpload->isChecked()) {
        return;
    }
    examPage->takePageViewsPlace();
    const UploadContext chosen = choices->chosen();
    if (chosen.isComplete()) {
        examPage->showUploads(chosen);
    }
}

void ScanMain::on_checkBoxUpload_clicked()
{
    if (ui->checkBoxUpload->isChecked()) {
        QString refusal;
        if (accessToken.isEmpty()) {
            refusal = loginFirstText;
        } else if (!choices->isComplete()) {
            refusal = chooseExamText;
        }
        if (!refusal.isEmpty()) {
            ui->checkBoxUpload->setChecked(false);
            QMessageBox::about(nullptr, AppConstants::titleError, refusal);
            return;
        }
        if (!choices->hasPages()) {
            ui->checkBoxUpload->setChecked(false);
            pageNumberDialog.exec();
            return;
        }
        on_tableWidgetSchool_clicked();
        ui->tableWidget->showUploadState(true);
        examPage->showZoomButtons();
        return;
    }
    examPage->givePlaceBack();
    ui->btnView->hide();
    on_tableWidgetSchool_clicked();
    ui->tableWidget->showUploadState(false);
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
    // A report goes to the configured exam service only, and names the object it reports: the
    // object key ends in the remote name.
    if (_url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) !=
            ServiceEndpoints::uploadReport.url() ||
        uploadFileName.isEmpty() || !uploadFilePath.endsWith(QLatin1Char('/') + uploadFileName)) {
        return false;
    }
    return uploader.reportSheet(uploadFilePath);
}

void ScanMain::on_btnUpload_clicked()
{
    if (accessToken.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, loginFirstText);
        return;
    }
    if (session.isOpen() &&
        QMessageBox::question(
            nullptr, AppConstants::titleTip,
            QStringLiteral("当前还处于扫描模式未结束本次扫描，无法上传本次扫描的答题卡压"
                           "缩包，请确认是否继续上传之前扫描的压缩包？"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        return;
    }
    const QString refusal = !selection->hasExam()     ? chooseExamText
                            : !selection->hasCourse() ? QStringLiteral("请选择上传的科目")
                            : !selection->hasSchool() ? QStringLiteral("请选择参考学校")
                                                      : QString();
    if (!refusal.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, refusal);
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
    QString error;
    if (uploader.beginSession(session.batchDir(), context, &error)) {
        return;
    }
    // Without its record the session cannot deliver its sheets exactly once: it keeps its pages
    // and ends as a session without automatic upload, whose batch goes up by hand.
    session.withdrawAutomaticUpload();
    QMessageBox::about(nullptr, AppConstants::titleError,
                       QStringLiteral("无法记录本次扫描的上传信息，本次扫描的答题卡不会自动上传，"
                                      "扫描的图像保留在批次文件夹中，结束扫描后可手动上传：\n%1")
                           .arg(error));
}

void ScanMain::resumeEarlierUploads()
{
    const AutoUploader::Resumed resumed = uploader.resumeEarlierSessions(BatchFolder::scanRoot());
    if (uploader.hasPendingSessions() && uploadTimerId == 0) {
        startUploadTimers();
    }
    if (!resumed.unusable.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           QStringLiteral("以下批次的上传记录无法使用，其答题卡不会自动上传，"
                                          "可手动上传该批次的压缩包：\n%1")
                               .arg(resumed.unusable.join(QLatin1Char('\n'))));
    }
    if (!resumed.copies.isEmpty()) {
        QStringList copies;
        for (const AutoUploader::Copy &copy : resumed.copies) {
            copies << QStringLiteral("%1（原批次：%2）").arg(copy.batch, copy.original);
        }
        QMessageBox::about(nullptr, AppConstants::titleTip,
                           QStringLiteral("以下批次是另一批次的副本，其答题卡可能已随原批次上传，"
                                          "因此不会自动上传；如确需上传，可手动上传：\n%1")
                               .arg(copies.join(QLatin1Char('\n'))));
    }
    if (resumed.otherServiceSheets > 0) {
        QMessageBox::about(nullptr, AppConstants::titleTip,
                           QStringLiteral("另有 %1 份答题卡属于其他考试服务，不会上传到当前的"
                                          "考试服务；连接回该考试服务并登录后将继续上传。")
                               .arg(resumed.otherServiceSheets));
    }
    if (resumed.othersSheets > 0) {
        QMessageBox::about(nullptr, AppConstants::titleTip,
                           QStringLiteral("另有 %1 份答题卡属于其他账号，"
                                          "将在该账号登录后继续上传。")
                               .arg(resumed.othersSheets));
    }
    if (resumed.sheets > 0) {
        QMessageBox::about(
            nullptr, AppConstants::titleTip,
            QStringLiteral("上次未上传完成的答题卡共 %1 份，正在继续上传。").arg(resumed.sheets));
    }
}

void ScanMain::refreshSchoolFigures()
{
    selection->refreshSchools();
}

void ScanMain::markUploaded(const QString &batchDir, const QString &archiveName,
                            const UploadContext &context)
{
    if (context.sameTarget(selection->current())) {
        choices->countUploadedSheet();
    }
    if (batchDir != session.batchDir()) {
        return;
    }
    ui->tableWidget->markSheetUploaded(
        batchDir + QLatin1Char('/') + BatchFolder::firstPageOf(archiveName),
        context.pageNumber.toInt());
}

void ScanMain::showUploadFailure(const QString &title, const QString &text)
{
    // The upload goes on meanwhile; its failures never stack boxes on the window.
    if (uploadFailureShown) {
        return;
    }
    uploadFailureShown = true;
    QMessageBox::about(nullptr, title, text);
    uploadFailureShown = false;
}
