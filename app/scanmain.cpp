#include "scanmain.h"

#include "ui_scanmain.h"

#include "addscanrecordevent.h"
#include "app.h"
#include "appconstants.h"
#include "batchsheets.h"
#include "changenumberevent.h"
#include "choicerowfitter.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "fileutil.h"
#include "globals.h"
#include "iconhelper.h"
#include "packingevent.h"
#include "pagedecoder.h"
#include "savefileevent.h"
#include "scan.h"
#include "scanconfig.h"
#include "scansession.h"
#include "serviceaddresses.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "tipevent.h"
#include "unsavedpages.h"
#include "wmessagebox.h"

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTimerEvent>
#include <QToolButton>
#include <QTransform>
#include <QUrlQuery>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>

namespace {

const QString configGroup = QStringLiteral("CONFIG");
const QString userHostKey = QStringLiteral("USR_API_HOST");
const QString examHostKey = QStringLiteral("KTR_API_HOST");
const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;

QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QTableWidgetItem *newItem(const QString &text, bool centre = false)
{
    auto *item = new QTableWidgetItem(text);
    if (centre) {
        item->setTextAlignment(centred);
    }
    return item;
}

// Pages per sheet and the index of the pages combo: 1 → 1, 2 → 2, 4 → 3, nothing → 0.
int pagesFromIndex(int index)
{
    return index == 3 ? 4 : index;
}

}  // namespace

ScanMain::ScanMain(QWidget *parent) : QDialog(parent), ui(new Ui::ScanMain)
{
    FileUtil::instance()->makePath(AppConstants::scanFileDir);
    FileUtil::instance()->makePath(AppConstants::tempDir);
    ui->setupUi(this);
    setStyle();
    initForm();
    initMenu();
    initTableWidget();
    App::instance()->setFormInCenter(this);

    connect(&manager, SIGNAL(finished(QNetworkReply *)), this, SLOT(getResponse(QNetworkReply *)));
    connect(&login, SIGNAL(signalsData(QString, QString)), this,
            SLOT(showUserName(QString, QString)));
    connect(&grid, SIGNAL(signalsDataCourse(QString)), this, SLOT(setScanCourse(QString)));
    connect(&pageNumberDialog, SIGNAL(signalsDataPageNumber(int)), this,
            SLOT(saveCoursePageNum(int)));
    connect(&session, &ScanSession::archiveFailed, this, &ScanMain::reportFailedArchive);
    connect(&session, &ScanSession::batchPacked, this, &ScanMain::releaseAfterPacking);
    connect(&uploader, &AutoUploader::sheetUploaded, this, &ScanMain::markUploaded);
    // Queued: the upload goes on while its box is open.
    connect(&uploader, &AutoUploader::failed, this, &ScanMain::showUploadFailure,
            Qt::QueuedConnection);
}

ScanMain::~ScanMain()
{
    currentScanner.reset();
    delete ui;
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

    ui->comboBoxExams->addItem(QStringLiteral("请选择扫描的考试"), QString());
    ui->comboBoxPageNum->addItems(
        {QString(), QStringLiteral("1页"), QStringLiteral("2页"), QStringLiteral("4页")});

    for (QWidget *hidden :
         {static_cast<QWidget *>(ui->tableWidgetExams),
          static_cast<QWidget *>(ui->tableWidgetCourse),
          static_cast<QWidget *>(ui->tableWidgetSchool), static_cast<QWidget *>(ui->scanCount),
          static_cast<QWidget *>(ui->examStudentCountIco),
          static_cast<QWidget *>(ui->examStudentCount),
          static_cast<QWidget *>(ui->examStudentCountText),
          static_cast<QWidget *>(ui->uploadStudentCount),
          static_cast<QWidget *>(ui->uploadStudentCountText),
          static_cast<QWidget *>(ui->unuploadStudentCount),
          static_cast<QWidget *>(ui->unuploadStudentCountText),
          static_cast<QWidget *>(ui->scanInfoText), static_cast<QWidget *>(ui->comboBoxPageNum),
          static_cast<QWidget *>(ui->checkBoxRefresh), static_cast<QWidget *>(ui->btnZoomIn),
          static_cast<QWidget *>(ui->btnZoomOut), static_cast<QWidget *>(ui->btnView)}) {
        hidden->hide();
    }

    QTableWidget *exams = ui->tableWidgetExams;
    exams->setColumnCount(5);
    exams->setRowCount(20);
    exams->setHorizontalHeaderLabels({QStringLiteral("考试名称"), QStringLiteral("年级"),
                                      QStringLiteral("考试时间"), QStringLiteral("考试ID"),
                                      QStringLiteral("学校ID")});
    exams->setSelectionBehavior(QAbstractItemView::SelectRows);
    exams->setSelectionMode(QAbstractItemView::SingleSelection);
    exams->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    exams->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    exams->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    exams->setColumnHidden(3, true);
    exams->setColumnHidden(4, true);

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

    webView = new QWebEngineView();
    webView->pageAction(QWebEnginePage::Back)->setVisible(false);
    webView->pageAction(QWebEnginePage::Forward)->setVisible(false);
    webView->pageAction(QWebEnginePage::Reload)->setText(QStringLiteral("刷新"));
    webView->setZoomFactor(webView->zoomFactor() - 0.3);
    webView->setContextMenuPolicy(Qt::NoContextMenu);
    ui->splitterH->addWidget(webView);  // the splitter owns it
    webView->hide();

    ui->lcdNumber->display(0);

    // The exam, course and school boxes share out the room the row's other items leave.
    new ChoiceRowFitter(ui->frame1, {ui->comboBoxExams, ui->comboBoxCourse, ui->comboBoxSchool});
}

void ScanMain::initTableWidget()
{
    const int x = QGuiApplication::primaryScreen()->availableGeometry().width() - 120;
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(6);
    const double widths[] = {0.03, 0.06, 0.08, 0.6, 0.08, 0.08};
    for (int column = 0; column < 6; ++column) {
        table->setColumnWidth(column, static_cast<int>(widths[column] * x));
    }
    table->verticalHeader()->setDefaultSectionSize(25);
    table->setHorizontalHeaderLabels({AppConstants::columnIndex, AppConstants::columnUploadStatus,
                                      AppConstants::columnImageName, AppConstants::columnFilePath,
                                      AppConstants::columnScanTime, AppConstants::columnBarcode});
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnHidden(1, true);
    // Image names are longer than the column's share of the screen: it widens to hold them.
    connect(table->model(), &QAbstractItemModel::dataChanged, table,
            [table](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                const QAbstractItemView *view = table;  // QTableView hides sizeHintForColumn
                if (topLeft.column() <= 2 && bottomRight.column() >= 2) {
                    table->setColumnWidth(2,
                                          qMax(table->columnWidth(2), view->sizeHintForColumn(2)));
                }
            });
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
    QFile file(AppConstants::styleSheetPath);
    if (AppConstants::styleSheetPath.isEmpty() || !file.open(QFile::ReadOnly)) {
        return;
    }
    static QString appliedStyle;
    const QString style = QString::fromUtf8(file.readAll());
    if (style == appliedStyle) {
        return;
    }
    appliedStyle = style;
    // The sheet begins with "QPalette{background:#F0F0F0;}": characters 20 to 26 are its colour.
    qApp->setPalette(QPalette(QColor(style.mid(20, 7))));
    qApp->setStyleSheet(style);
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

void ScanMain::on_btnMenu_Close_clicked()
{
    // Ending the process now would leave an archive half-written; the close button ignores the
    // mouse meanwhile, and Escape and the window system are refused alike.
    if (session.isPacking()) {
        return;
    }
    if (session.isOpen()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           AppConstants::exitWhileScanningMessage);
        return;
    }
    hide();
    std::exit(0);
}

void ScanMain::showUserName(QString userName, QString roleTypeName)
{
    ui->userName->setText(userName);
    ui->roleTypeName->setText(roleTypeName);
    login.close();
    for (QWidget *counter : {static_cast<QWidget *>(ui->examStudentCountIco),
                             static_cast<QWidget *>(ui->examStudentCount),
                             static_cast<QWidget *>(ui->examStudentCountText),
                             static_cast<QWidget *>(ui->uploadStudentCount),
                             static_cast<QWidget *>(ui->uploadStudentCountText),
                             static_cast<QWidget *>(ui->unuploadStudentCount),
                             static_cast<QWidget *>(ui->unuploadStudentCountText)}) {
        counter->show();
    }
    ui->comboBoxSchool->setEnabled(true);
    ui->comboBoxExams->setEnabled(true);
    ui->comboBoxCourse->setEnabled(true);
    renderExamList();
    resumeEarlierUploads();
}

void ScanMain::on_btnData_clicked()
{
    FileUtil::instance()->openPath(currentScanner->param.batchDir);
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
    // Shows the page that the page view holds, which is already turned as the user chose.
    auto *preview = new QLabel(this);
    preview->setFixedSize(400, 300);
    preview->setStyleSheet(QString());
    preview->raise();
    preview->move(width() - 500, height() - 400);
    const QPixmap page = ui->scanImgLabel->pixmap(Qt::ReturnByValue);
    if (!page.isNull()) {
        preview->setPixmap(page.scaled(static_cast<int>(preview->width() * 0.9),
                                       static_cast<int>(preview->height() * 0.9),
                                       Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    preview->show();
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
    const bool automatic = ui->checkBoxUpload->isChecked();
    if (automatic &&
        QMessageBox::question(
            nullptr, AppConstants::titleTip,
            QStringLiteral("是否确认开始扫描答题卡到->考试%1-%2-%3？")
                .arg(ui->comboBoxExams->currentText(), course, ui->comboBoxSchool->currentText()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        return;
    }
    setScanCourse(course);
    if (automatic) {
        startUploadTimers();
    }
}

void ScanMain::setSelectionsEnabled(bool enabled)
{
    ui->comboBoxSchool->setEnabled(enabled);
    ui->comboBoxExams->setEnabled(enabled);
    ui->comboBoxCourse->setEnabled(enabled);
    ui->checkBoxUpload->setEnabled(enabled);
}

void ScanMain::setScanCourse(QString gridItem)
{
    setSelectionsEnabled(false);
    ui->comboBoxPageNum->setEnabled(false);
    session.open(gridItem);
    ui->btnMain->setText(AppConstants::textContinueScan);
    ui->btnMain->setMenu(nullptr);
    connect(ui->btnMain, SIGNAL(clicked()), this, SLOT(startScan()), Qt::UniqueConnection);
    grid.close();
    openUploadSession();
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
    if (ending) {
        return;  // a dialog shown while the last pages land lets the click come again
    }
    const QScopedValueRollback<bool> guard(ending, true);
    const bool automatic = ui->checkBoxUpload->isChecked();
    if (session.isPacking() && !automatic) {
        return;  // the batch archive is being written; its buttons ignore the mouse meanwhile
    }
    if (automatic && refuseEndWhileSheetsWait()) {
        return;
    }
    if (!session.stopForEnd()) {
        return;  // the session ends once the scan call has returned
    }
    // The pages the library handed over until it stopped land in this batch under their own
    // numbers before the count starts again. The last of them may close a sheet, which then
    // waits for its upload too.
    QCoreApplication::sendPostedEvents(this);
    if (automatic && refuseEndWhileSheetsWait()) {
        return;
    }

    const QString batchDir = currentScanner->param.batchDir;
    const QString batchArchive = session.end(automatic);
    for (int row = ui->tableWidget->rowCount() - 1; row >= 0; --row) {
        ui->tableWidget->removeRow(row);
    }
    QCoreApplication::postEvent(this, new ChangeNumberEvent(0), Qt::NormalEventPriority);
    uploader.endSession(batchDir);
    ui->btnMain->setText(AppConstants::textStartScan);
    ui->scanImgLabel->clear();
    waitingPage = {};
    IconHelper::instance()->setIcon(ui->scanImgLabel, QChar(0xF03E), 100);
    initMenu();
    setSelectionsEnabled(true);
    if (!batchArchive.isEmpty()) {
        packFolder(batchDir, batchArchive);
    }
}

bool ScanMain::refuseEndWhileSheetsWait()
{
    if (!session.sheetsWaitForUpload()) {
        return false;
    }
    QMessageBox::about(nullptr, AppConstants::titleTip,
                       QStringLiteral("正在上传扫描的答题卡，请稍后..."));
    return true;
}

void ScanMain::setPackingBlocksButtons(bool blocked)
{
    for (QWidget *button :
         {static_cast<QWidget *>(ui->btnConfig), static_cast<QWidget *>(ui->btnData),
          static_cast<QWidget *>(ui->btnExit), static_cast<QWidget *>(ui->btnMain),
          static_cast<QWidget *>(ui->btnMenu_Close)}) {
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
        const ScanRecord record = static_cast<AddScanRecordEvent *>(event)->record();
        const int row = ui->scanCount->text().toInt() - 1;
        if (row >= 0) {
            QTableWidget *table = ui->tableWidget;
            table->insertRow(row);
            table->setRowHeight(row, 24);
            table->setItem(row, 0, newItem(QString::number(row + 1), true));
            table->setItem(row, 1, newItem(QString()));
            table->setItem(row, 2, newItem(FileUtil::instance()->fileName(record.filePath), true));
            table->setItem(row, 3, newItem(record.filePath, true));
            table->setItem(row, 4,
                           newItem(QDateTime::currentDateTime().toString(
                               QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
            table->setItem(row, 5, newItem(record.barcode, true));
            table->verticalScrollBar()->setValue(row + 1);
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
            waitingPage = {page->path(), rotationAngle};
        } else {
            showPage(page->path(), rotationAngle);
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
        ui->scanInfo->setText(static_cast<ShowDeviceEvent *>(event)->deviceName());
    } else if (type == PackingEvent::staticType()) {
        const int courseRow = ui->tableWidgetCourse->currentRow();
        if (ui->checkBoxUpload->isChecked() && courseRow >= 0) {
            const QStringList sheet = ScanSession::sheetClosedBy(
                static_cast<PackingEvent *>(event)->count(),
                cellText(ui->tableWidgetCourse, courseRow, 2).toInt(),
                [this](int row) { return cellText(ui->tableWidget, row, 3); });
            if (!sheet.isEmpty()) {
                packPair(session.sheetArchivePath(sheet), sheet);
            }
        }
    } else if (watched == ui->frame && type == QEvent::Show && !waitingPage.path.isEmpty()) {
        showPage(waitingPage.path, waitingPage.angle);
        waitingPage = {};
    } else if (type == QEvent::MouseButtonDblClick) {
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

void ScanMain::showPage(const QString &path, int angle)
{
    const QSize area(static_cast<int>(0.9 * ui->scanImgLabel->width()),
                     static_cast<int>(0.9 * ui->scanImgLabel->height()));
    ui->scanImgLabel->setPixmap(QPixmap::fromImage(PageDecoder::read(path, area, angle)));
}

void ScanMain::on_labelRotate_clicked()
{
    rotationAngle = rotationAngle < 360 ? rotationAngle + 90 : 90;
    const QPixmap shown = ui->scanImgLabel->pixmap(Qt::ReturnByValue);
    if (!shown.isNull()) {
        ui->scanImgLabel->setPixmap(
            shown.transformed(QTransform().rotate(90), Qt::SmoothTransformation));
    }
}

void ScanMain::on_tableWidget_clicked()
{
    const QString path = cellText(ui->tableWidget, ui->tableWidget->currentRow(), 3);
    if (!path.isEmpty()) {
        showPage(path, 0);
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
    CloudReply::handle(
        reply, [this](const QString &body, const QString &path) { handleResponse(body, path); });
}

void ScanMain::handleResponse(const QString &body, const QString &path)
{
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    const QString api = AppConstants::apiPrefix;
    if (!reply || !reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    if (path == api + scanClientConfigPath) {
        handleScanClientConfig(*reply);
        return;
    }
    if (path == api + coursePageNumberPath) {
        handleCoursePageNumberSaved(*reply);
        return;
    }
    if (data.isArray()) {
        if (path == api + examListPath) {
            handleExamList(data.toArray());
        }
        return;
    }
    const QJsonObject object = data.toObject();
    if (object.isEmpty()) {
        CloudReply::showParseError(path, data);
        return;
    }
    if (path == api + examInfoPath) {
        handleExamInfo(object);
    }
}

void ScanMain::getConfig()
{
    writeConfig(configGroup, QStringLiteral("GDPI"), QStringLiteral("0"));
    getCommonRequest(serviceUrl(examHostKey, scanClientConfigPath,
                                {{QStringLiteral("applicationId"), QStringLiteral("ktr")},
                                 {QStringLiteral("appId"), QStringLiteral("QVLX")}}));
}

void ScanMain::handleScanClientConfig(const QJsonObject &reply)
{
    if (reply.value(QLatin1String("code")).toString() != QLatin1String("success")) {
        return;
    }
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    const QString dpi = data.value(QLatin1String("defaultDpi")).toString();
    writeConfig(configGroup, QStringLiteral("GDPI"), dpi.isEmpty() ? QStringLiteral("0") : dpi);
    if (data.value(QLatin1String("enableAutoUploadFlag")).toString() == QLatin1String("N")) {
        ui->checkBoxUpload->setEnabled(false);
        ui->checkBoxUpload->hide();
    }
}

void ScanMain::renderExamList()
{
    getCommonRequest(serviceUrl(userHostKey, examListPath,
                                {{QStringLiteral("todoType"), QStringLiteral("AC_UPLOAD")}}));
}

void ScanMain::handleExamList(const QJsonArray &exams)
{
    QTableWidget *table = ui->tableWidgetExams;
    for (int i = 0; i < exams.size(); ++i) {
        const QJsonObject exam = exams.at(i).toObject();
        // The table keeps the rows it was built with; later exams get a combo item only.
        if (i < table->rowCount()) {
            table->setItem(i, 0, newItem(exam.value(QLatin1String("examName")).toString()));
            table->setItem(i, 1, newItem(exam.value(QLatin1String("gradeName")).toString()));
            table->setItem(i, 2, newItem(exam.value(QLatin1String("examDate")).toString()));
            table->setItem(i, 3, newItem(exam.value(QLatin1String("id")).toString()));
        }
        ui->comboBoxExams->addItem(exam.value(QLatin1String("examName")).toString());
    }
}

void ScanMain::clearCourseAndSchoolTables()
{
    for (QTableWidget *table : {ui->tableWidgetCourse, ui->tableWidgetSchool}) {
        for (int row = table->rowCount() - 1; row >= 0; --row) {
            table->removeRow(row);
        }
    }
}

void ScanMain::clearSchools()
{
    ui->comboBoxSchool->clear();
    for (int row = ui->tableWidgetSchool->rowCount() - 1; row >= 0; --row) {
        ui->tableWidgetSchool->removeRow(row);
    }
}

void ScanMain::on_comboBoxExams_activated()
{
    const int index = ui->comboBoxExams->currentIndex();
    QTableWidgetItem *examCell = index >= 0 ? ui->tableWidgetExams->item(index - 1, 0) : nullptr;
    if (examCell) {
        examCell->setSelected(true);
        ui->tableWidgetExams->setCurrentItem(examCell);
        on_tableWidgetExams_clicked();
        return;
    }
    ui->comboBoxCourse->clear();
    ui->comboBoxSchool->clear();
    clearCourseAndSchoolTables();
    ui->checkBoxUpload->setChecked(false);
    ui->comboBoxPageNum->setCurrentIndex(0);
    ui->tableWidget->setVisible(true);
}

void ScanMain::on_tableWidgetExams_clicked()
{
    const int examRow = ui->tableWidgetExams->currentRow();
    if (examRow < 0) {
        return;
    }
    ui->comboBoxCourse->clear();
    ui->comboBoxSchool->clear();
    ui->comboBoxPageNum->setCurrentIndex(0);
    clearCourseAndSchoolTables();
    courseListLoaded = false;
    getCommonRequest(
        serviceUrl(examHostKey, examInfoPath,
                   {{QStringLiteral("examId"), cellText(ui->tableWidgetExams, examRow, 3)}}));
}

void ScanMain::setPageNumberIndex(int pages)
{
    ui->comboBoxPageNum->setCurrentIndex(pages == 4 ? 3 : pages);
    if (pages != 0) {
        ui->comboBoxPageNum->setEnabled(false);
    }
}

void ScanMain::handleExamInfo(const QJsonObject &data)
{
    QTableWidget *courses = ui->tableWidgetCourse;
    if (!courseListLoaded) {
        const QJsonArray list = data.value(QLatin1String("examCourseList")).toArray();
        for (int i = 0; i < list.size(); ++i) {
            const QJsonObject course = list.at(i).toObject();
            courses->insertRow(i);
            courses->setItem(i, 0, newItem(course.value(QLatin1String("courseName")).toString()));
            courses->setItem(i, 1, newItem(course.value(QLatin1String("courseId")).toString()));
            courses->setItem(
                i, 2, newItem(QString::number(course.value(QLatin1String("pageNumber")).toInt())));
            courses->setItem(i, 3, newItem(course.value(QLatin1String("id")).toString()));
            ui->comboBoxCourse->addItem(course.value(QLatin1String("courseName")).toString());
        }
        if (!list.isEmpty()) {
            courses->item(0, 0)->setSelected(true);
            courses->setCurrentItem(courses->item(0, 0));
            setPageNumberIndex(cellText(courses, 0, 2).toInt());
        }
    }

    QTableWidget *schools = ui->tableWidgetSchool;
    const QJsonArray list = data.value(QLatin1String("examCasAcStatusList")).toArray();
    schools->clear();
    ui->comboBoxSchool->clear();
    for (int row = schools->rowCount() - 1; row >= 0; --row) {
        schools->removeRow(row);
    }
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject school = list.at(i).toObject();
        schools->insertRow(i);
        schools->setItem(i, 0, newItem(school.value(QLatin1String("schoolName")).toString()));
        schools->setItem(
            i, 1, newItem(QString::number(school.value(QLatin1String("totalStudentCnt")).toInt())));
        schools->setItem(
            i, 2, newItem(QString::number(school.value(QLatin1String("totalAcCnt")).toInt())));
        schools->setItem(i, 3, newItem(school.value(QLatin1String("acStatusName")).toString()));
        schools->setItem(i, 4, newItem(school.value(QLatin1String("schoolId")).toString()));
        schools->setItem(i, 5, newItem(school.value(QLatin1String("id")).toString()));
        const QString name = school.value(QLatin1String("schoolName")).toString();
        ui->comboBoxSchool->addItem(name);
    }
    if (!list.isEmpty()) {
        schools->item(0, 0)->setSelected(true);
        schools->setCurrentItem(schools->item(0, 0));
    }
    courseListLoaded = true;
    schools->setFixedWidth(200);
}

void ScanMain::on_comboBoxCourse_activated()
{
    const int index = ui->comboBoxCourse->currentIndex();
    if (index < 0) {
        return;
    }
    QTableWidgetItem *courseCell = ui->tableWidgetCourse->item(index, 0);
    if (!courseCell) {
        clearSchools();
        return;
    }
    courseCell->setSelected(true);
    ui->tableWidgetCourse->setCurrentItem(courseCell);
    setPageNumberIndex(cellText(ui->tableWidgetCourse, index, 2).toInt());
    on_tableWidgetCourse_clicked();
}

void ScanMain::on_tableWidgetCourse_clicked()
{
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int examRow = ui->tableWidgetExams->currentRow();
    if (!courseListLoaded || courseRow < 0 || examRow < 0) {
        return;
    }
    getCommonRequest(
        serviceUrl(examHostKey, examInfoPath,
                   {{QStringLiteral("examId"), cellText(ui->tableWidgetExams, examRow, 3)},
                    {QStringLiteral("courseId"), cellText(ui->tableWidgetCourse, courseRow, 1)},
                    {QStringLiteral("pageNum"), cellText(ui->tableWidgetCourse, courseRow, 2)}}));
}

void ScanMain::on_comboBoxSchool_activated()
{
    const int index = ui->comboBoxSchool->currentIndex();
    if (index < 0) {
        return;
    }
    QTableWidgetItem *schoolCell = ui->tableWidgetSchool->item(index, 0);
    if (!schoolCell) {
        clearSchools();
        return;
    }
    schoolCell->setSelected(true);
    ui->tableWidgetSchool->setCurrentItem(schoolCell);
    on_tableWidgetSchool_clicked();
}

void ScanMain::on_comboBoxPageNum_activated() {}

void ScanMain::on_comboBoxSchool_currentIndexChanged()
{
    on_tableWidgetSchool_clicked();
}

void ScanMain::on_tableWidgetSchool_clicked()
{
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int examRow = ui->tableWidgetExams->currentRow();
    const int schoolRow = ui->comboBoxSchool->currentIndex();
    if (courseRow < 0 || examRow < 0 || schoolRow < 0) {
        ui->examStudentCount->clear();
        ui->uploadStudentCount->clear();
        ui->unuploadStudentCount->clear();
        webView->hide();
        return;
    }
    const int students = cellText(ui->tableWidgetSchool, schoolRow, 1).toInt();
    const int uploaded = cellText(ui->tableWidgetSchool, schoolRow, 2).toInt();
    ui->examStudentCount->setText(cellText(ui->tableWidgetSchool, schoolRow, 1));
    ui->uploadStudentCount->setText(cellText(ui->tableWidgetSchool, schoolRow, 2));
    ui->unuploadStudentCount->setText(QString::number(qMax(0, students - uploaded)));

    if (!ui->checkBoxUpload->isChecked()) {
        return;
    }
    ui->frame->hide();
    webView->show();
    ui->splitterH->setSizes({170, 0, 650});
    const QString examId = cellText(ui->tableWidgetExams, examRow, 3);
    const QString courseId = cellText(ui->tableWidgetCourse, courseRow, 1);
    const QString schoolId = cellText(ui->tableWidgetSchool, schoolRow, 4);
    if (examId.isEmpty() || courseId.isEmpty() || schoolId.isEmpty()) {
        return;
    }
    QUrl page(ServiceAddresses::examWebFrontEnd() +
              QStringLiteral("/ktr/main/answerRecognition/uploadAcList"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("menuBar"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("client_id"), QStringLiteral("userapp"));
    query.addQueryItem(QStringLiteral("user_id"), userId);
    query.addQueryItem(QStringLiteral("examId"), examId);
    query.addQueryItem(QStringLiteral("subExamId"), QString());
    query.addQueryItem(QStringLiteral("courseId"), courseId);
    query.addQueryItem(QStringLiteral("schoolId"), schoolId);
    query.addQueryItem(QStringLiteral("coursePaperId"), QString());
    query.addQueryItem(QStringLiteral("reTailorFlag"), QStringLiteral("N"));
    query.addQueryItem(QStringLiteral("access_token"), accessToken);
    page.setQuery(query);
    webView->load(page);

    for (QPushButton *button : {ui->btnZoomIn, ui->btnZoomOut}) {
        button->setParent(this);
        button->setFixedSize(25, 25);
        button->setStyleSheet(QStringLiteral("background-color:transparent; "));
        button->raise();
    }
    ui->btnZoomIn->setText(QStringLiteral("+"));
    ui->btnZoomOut->setText(QStringLiteral("-"));
    ui->btnZoomIn->move(width() - 110, height() - 70);
    ui->btnZoomOut->move(width() - 70, height() - 70);
    ui->btnZoomIn->show();
    ui->btnZoomOut->show();
}

void ScanMain::on_checkBoxUpload_clicked()
{
    if (ui->checkBoxUpload->isChecked()) {
        QString refusal;
        if (accessToken.isEmpty()) {
            refusal = QStringLiteral(
                "暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件");
        } else if (ui->tableWidgetCourse->currentRow() < 0 ||
                   ui->tableWidgetExams->currentRow() < 0 ||
                   ui->comboBoxSchool->currentIndex() < 0) {
            refusal = QStringLiteral("请选择上传的考试");
        }
        if (!refusal.isEmpty()) {
            ui->checkBoxUpload->setChecked(false);
            QMessageBox::about(nullptr, AppConstants::titleError, refusal);
            return;
        }
        if (ui->comboBoxPageNum->currentIndex() == 0) {
            ui->checkBoxUpload->setChecked(false);
            pageNumberDialog.exec();
            return;
        }
        on_tableWidgetSchool_clicked();
        ui->tableWidget->setColumnHidden(1, false);
        ui->btnZoomIn->setVisible(true);
        ui->btnZoomOut->setVisible(true);
        return;
    }
    webView->hide();
    ui->frame->show();
    ui->btnZoomIn->hide();
    ui->btnZoomOut->hide();
    ui->btnView->hide();
    ui->splitterH->setSizes({170, 650, 0});
    on_tableWidgetSchool_clicked();
    ui->tableWidget->setColumnHidden(1, true);
}

void ScanMain::saveCoursePageNum(int pageNumber)
{
    const int examRow = ui->tableWidgetExams->currentRow();
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (examRow < 0 || ui->comboBoxPageNum->currentIndex() < 0 || courseRow < 0) {
        return;
    }
    const QString saved = cellText(ui->tableWidgetCourse, courseRow, 2);
    if (!saved.isEmpty() && saved.toInt() != 0) {
        return;  // a course's pages per sheet are set once
    }
    QJsonObject json;
    json.insert(QStringLiteral("examId"), cellText(ui->tableWidgetExams, examRow, 3));
    json.insert(QStringLiteral("id"), cellText(ui->tableWidgetCourse, courseRow, 3));
    json.insert(QStringLiteral("pageNumber"), pageNumber);
    postCommonRequest(serviceUrl(examHostKey, coursePageNumberPath), json);
}

void ScanMain::handleCoursePageNumberSaved(const QJsonObject &reply)
{
    const QString msg = reply.value(QLatin1String("msg")).toString();
    const QString code = reply.value(QLatin1String("code")).toString();
    if (!msg.isEmpty() && !msg.contains(QStringLiteral("为了防止识别出错")) &&
        code == QLatin1String("ktr10001")) {
        QMessageBox::about(nullptr, AppConstants::titleError, msg);
        return;
    }
    ui->comboBoxPageNum->setEnabled(false);
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (courseRow < 0) {
        return;
    }
    const int pages =
        reply.value(QLatin1String("data")).toObject().value(QLatin1String("pageNumber")).toInt();
    const int index = pages > 2 ? 3 : pages;
    ui->comboBoxPageNum->setCurrentIndex(index);
    const int selected = ui->comboBoxPageNum->currentIndex();
    ui->tableWidgetCourse->setItem(
        courseRow, 2, newItem(QString::number(selected > 0 ? pagesFromIndex(selected) : selected)));
}

void ScanMain::on_btnUpload_clicked()
{
    if (accessToken.isEmpty()) {
        QMessageBox::about(
            nullptr, AppConstants::titleError,
            QStringLiteral(
                "暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件"));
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
    const int examRow = ui->tableWidgetExams->currentRow();
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int schoolRow = ui->tableWidgetSchool->currentRow();
    const QString refusal = examRow < 0     ? QStringLiteral("请选择上传的考试")
                            : courseRow < 0 ? QStringLiteral("请选择上传的科目")
                            : schoolRow < 0 ? QStringLiteral("请选择参考学校")
                                            : QString();
    if (!refusal.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, refusal);
        return;
    }
    const int pageIndex = ui->comboBoxPageNum->currentIndex();
    if (pageIndex == 0) {
        pageNumberDialog.exec();
        return;
    }
    uploadZip.fitToDesktop();
    connect(this,
            SIGNAL(setParameter(QString, QString, QString, QString, QString, QString, QString)),
            &uploadZip,
            SLOT(renderZipList(QString, QString, QString, QString, QString, QString, QString)),
            Qt::UniqueConnection);
    emit setParameter(
        cellText(ui->tableWidgetCourse, courseRow, 0), cellText(ui->tableWidgetExams, examRow, 3),
        cellText(ui->tableWidgetExams, examRow, 0), cellText(ui->tableWidgetSchool, schoolRow, 4),
        cellText(ui->tableWidgetSchool, schoolRow, 0),
        cellText(ui->tableWidgetCourse, courseRow, 1), QString::number(pagesFromIndex(pageIndex)));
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

UploadContext ScanMain::selectedUploadContext() const
{
    const int examRow = ui->tableWidgetExams->currentRow();
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int schoolRow = ui->tableWidgetSchool->currentRow();
    UploadContext context;
    if (examRow < 0 || courseRow < 0 || schoolRow < 0) {
        return context;
    }
    context.examId = cellText(ui->tableWidgetExams, examRow, 3);
    context.examName = cellText(ui->tableWidgetExams, examRow, 0);
    context.courseId = cellText(ui->tableWidgetCourse, courseRow, 1);
    context.courseName = cellText(ui->tableWidgetCourse, courseRow, 0);
    context.pageNumber = cellText(ui->tableWidgetCourse, courseRow, 2);
    context.schoolId = cellText(ui->tableWidgetSchool, schoolRow, 4);
    context.schoolName = cellText(ui->tableWidgetSchool, schoolRow, 0);
    context.casAcStatusId = cellText(ui->tableWidgetSchool, schoolRow, 5);
    return context;
}

void ScanMain::openUploadSession()
{
    // The ids a session's sheets are reported with are those chosen when it opens.
    const UploadContext context = selectedUploadContext();
    if (!ui->checkBoxUpload->isChecked() || !context.isComplete()) {
        return;
    }
    QString error;
    if (!uploader.beginSession(currentScanner->param.batchDir, context, &error)) {
        QMessageBox::about(
            nullptr, AppConstants::titleError,
            QStringLiteral("无法记录本次扫描的上传信息，答题卡不会自动上传：\n%1").arg(error));
    }
}

void ScanMain::resumeEarlierUploads()
{
    if (earlierUploadsResumed) {
        return;
    }
    earlierUploadsResumed = true;
    const int sheets = uploader.resumeEarlierSessions(
        QStringLiteral("%1/%2").arg(FileUtil::instance()->appPath(), AppConstants::scanFileDir));
    if (!uploader.hasPendingSessions()) {
        return;
    }
    if (uploadTimerId == 0) {
        startUploadTimers();
    }
    if (sheets > 0) {
        QMessageBox::about(
            nullptr, AppConstants::titleTip,
            QStringLiteral("上次未上传完成的答题卡共 %1 份，正在继续上传。").arg(sheets));
    }
}

void ScanMain::markUploaded(const QString &batchDir, const QString &archiveName,
                            const UploadContext &context)
{
    if (context.sameTarget(selectedUploadContext())) {
        const QString uploaded = ui->uploadStudentCount->text();
        if (!uploaded.isEmpty()) {
            ui->uploadStudentCount->setText(QString::number(uploaded.toInt() + 1));
            ui->unuploadStudentCount->setText(
                QString::number(qMax(0, ui->unuploadStudentCount->text().toInt() - 1)));
        }
    }
    if (batchDir != currentScanner->param.batchDir) {
        return;
    }
    // Row r holds page r + 1, and the archive is named after its sheet's first page.
    const QString firstPage = archiveName.left(archiveName.size() - AppConstants::zipSuffix.size());
    const int startRow = BatchSheets::pageNumber(firstPage) - 1;
    if (startRow < 0 ||
        cellText(ui->tableWidget, startRow, 3) != batchDir + QLatin1Char('/') + firstPage) {
        return;
    }
    const int pages = context.pageNumber.toInt();
    for (int row = startRow; row < startRow + pages && row < ui->tableWidget->rowCount(); ++row) {
        ui->tableWidget->setItem(row, 1, newItem(QStringLiteral("已上传")));
    }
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
