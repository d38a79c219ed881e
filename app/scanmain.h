#pragma once

#include "autouploader.h"
#include "choicerow.h"
#include "exampage.h"
#include "examselection.h"
#include "grid.h"
#include "login.h"
#include "scan.h"
#include "scansession.h"
#include "setpagenumber.h"
#include "sheetpacker.h"
#include "timednetworkaccessmanager.h"
#include "tips.h"
#include "uploadcontext.h"
#include "uploadzip.h"

#include <QDialog>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QRect>
#include <QString>
#include <QUrl>

#include <memory>

class BatchPacking;
class PageFeed;
class QNetworkReply;
class QWebEngineView;
class UploadBox;

namespace Ui {
class ScanMain;
}

// The client's main window: a frameless dialog with a drawn title bar, the exam, course and
// school choices, the scan session, the scan-record table and page view, and the exam's web page.
class ScanMain : public QDialog
{
    Q_OBJECT

public:
    explicit ScanMain(QWidget *parent = nullptr);
    ~ScanMain() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    Login *loginDialog() { return &login; }

protected:
    void timerEvent(QTimerEvent *event) override;
    // Escape closes nothing here: the main window ends only by its close button's rules.
    void keyPressEvent(QKeyEvent *event) override;

signals:
    void setParameter(QString courseName, QString examId, QString examName, QString schoolId,
                      QString schoolName, QString courseId, QString pageNumber);

public slots:
    // The window system's close behaves like the close button.
    void reject() override;

private slots:
    void initForm();
    void initTableWidget();
    void initMenu();
    void doMenu();
    void setStyle();
    void about();
    void on_btnMenu_Min_clicked();
    void on_btnMenu_Max_clicked();
    void on_btnMenu_Close_clicked();
    void on_btnData_clicked();
    void on_btnExit_clicked();
    void on_btnScan_clicked();
    void on_btnConfig_clicked();
    void on_btnUpload_clicked();
    void on_userIco_clicked();
    void on_tableWidget_clicked();
    void on_labelRotate_clicked();
    void on_btnView_clicked();
    void on_btnZoomIn_clicked();
    void on_btnZoomOut_clicked();
    void showUserName(QString userName, QString roleTypeName);
    void setScanCourse(QString gridItem);
    void startScan();
    QNetworkRequest getCommonRequestHeader(QUrl _url);
    void getCommonRequest(QUrl url);
    void getResponse(QNetworkReply *reply);
    void postCommonRequest(QUrl _url, QJsonObject json);
    void renderExamList();
    void on_tableWidgetExams_clicked();
    void on_tableWidgetCourse_clicked();
    void on_tableWidgetSchool_clicked();
    void on_comboBoxExams_activated();
    void on_comboBoxCourse_activated();
    void on_comboBoxSchool_activated();
    void on_comboBoxPageNum_activated();
    void on_comboBoxSchool_currentIndexChanged();
    void on_checkBoxUpload_clicked();
    void uploadTask();
    void packPair(QString target, QStringList targetFileList);
    void getOssStsToken();
    void getConfig();
    void saveCoursePageNum(int pageNumber);
    // One sheet's road, as the automatic upload takes it: the archive `locFile` of a pending
    // session now, with these credentials (none given: those held); its transfer, as a worker
    // thread runs it ("" when stored, else why not); the report to `_url`, the exam service's
    // report endpoint, of the sheet stored as `uploadFilePath` under the remote name
    // `uploadFileName`, with its own session's ids. False when the upload did not take it.
    bool pushPackPairToOss(QString accessKeyId, QString accessKeySecret, QString securityToken,
                           QString locFile);
    QString pushToOss(QString accessKeyId, QString accessKeySecret, QString securityToken,
                      QStringList fileName, QString remoteFileName);
    bool saveUpload(QUrl _url, QString uploadFileName, QString uploadFilePath);

private:
    // The scan session's side of the window.
    void setSelectionsEnabled(bool enabled);
    // Opens the session of `course`, its sheets uploaded for `context` with `pages` pages a
    // sheet when automatic upload is ticked.
    void openSession(const QString &course, const UploadContext &context, int pages);
    // Ends the scan session, as "结束扫描" does; `endAgreed` when the user has agreed already to
    // the question of this end.
    void endScanSession(bool endAgreed);
    // Shows what the session answers to an end asked for `by`, and whether the end goes on;
    // `agreed` keeps the user's answer to its question.
    bool endGoesOn(ScanSession::EndBy by, bool &agreed);
    // Shows a refusal, when there is one, as an error; true when it refuses.
    static bool refused(const QString &refusal);
    // True when the user answers "是".
    static bool confirmed(const QString &title, const QString &question,
                          QMessageBox::StandardButton byDefault);
    // The automatic upload's side of the window.
    void openUploadSession(const UploadContext &context);
    void startUploadTimers();
    // Shows what the automatic upload has to tell, in turn.
    void showUploadNotices();

    Login login;
    Tips tips;
    Grid grid;
    SetPageNumber pageNumberDialog;
    QWebEngineView *webView = nullptr;
    UploadZip uploadZip;
    // Outlives the members below that are the window's children: each of them tells the window
    // as it goes, after the destructor's body, and eventFilter reads the form.
    std::unique_ptr<Ui::ScanMain> ui;
    bool maximized = false;
    QRect normalGeometry;
    TimedNetworkAccessManager manager{this};
    ExamSelection *selection = nullptr;
    ChoiceRow *choices = nullptr;
    ExamPage *examPage = nullptr;  // shows itself in webView
    PageFeed *feed = nullptr;
    BatchPacking *batchPacking = nullptr;
    UploadBox *uploadBox = nullptr;
    // Before the session and the uploader, whose sheets it packs.
    SheetPacker packer;
    AutoUploader uploader{manager, packer};
    bool showingUploadNotice = false;
    int uploadTimerId = 0;
    int tokenTimerId = 0;
    ScanSession session{currentScanner, packer, this};
    bool ending = false;  // inside on_btnExit_clicked
};
