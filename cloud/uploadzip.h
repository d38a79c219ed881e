#pragma once

#include "objectupload.h"
#include "storagecredentials.h"
#include "timednetworkaccessmanager.h"
#include "uploadcontext.h"
#include "uploadreport.h"

#include <QDialog>
#include <QHash>
#include <QNetworkRequest>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QUrl>

class QJsonObject;
class QNetworkReply;
class QProgressBar;

namespace Ui {
class UIUploadZip;
}

// Lists the archives kept on disk below the chosen course's folder and uploads the one the
// user picks to the object storage, then records it with the exam service.
class UploadZip : public QDialog
{
    Q_OBJECT

public:
    explicit UploadZip(QWidget *parent = nullptr);
    ~UploadZip() override;

    // Half the available desktop's width by 40 % of its height, with a size grip.
    void fitToDesktop();

    // An archive's size as shown: bytes, then whole K, M or G once above 1024.
    static QString sizeText(qint64 bytes);

signals:
    // The school's figures may have changed: after every recorded upload, and when it closes.
    void refreshSchoolData();
    void refreshCourseData();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_btnUpload_clicked();
    void on_btnClose_clicked();
    void getCommonRequest(QUrl url);
    void getResponse(QNetworkReply *reply);
    void postRequestUploadSave(QUrl _url, QString uploadFileName, QString uploadFilePath);
    void upload(QString accessKeyId, QString accessKeySecret, QString securityToken);
    ObjectUpload::Outcome doUpload(QProgressBar *progressBar, QString accessKeyId,
                                   QString accessKeySecret, QString securityToken,
                                   QStringList fileName);
    QNetworkRequest getCommonRequestHeader(QUrl _url);
    void renderZipList(QString courseName, QString examId, QString examName, QString schoolId,
                       QString schoolName, QString courseId, QString pageNumber);

private:
    // An archive the user confirmed, with the exam, course and school the confirmation named:
    // its object key and its record both name these, whatever the dialog shows by then.
    struct UploadJob
    {
        QString localPath;
        QPointer<QProgressBar> progress;
        UploadContext context;
    };

    // An archive stored, and the names its record at the exam service gives it.
    struct Delivery
    {
        QString localPath;
        QString remoteName;
        QString objectKey;
    };

    void handleResponse(const QString &body, const QString &path,
                        const Delivery &recorded = Delivery());
    void handleRecordReply(const QJsonObject &reply, const Delivery &recorded);
    // A sheet archive of an automatic session, delivered here: marked in its batch's record
    // and moved as the automatic upload moves what it delivered, so that it does not go again.
    static void markDelivered(const Delivery &delivered);
    int checkedRow() const;

    Ui::UIUploadZip *ui;
    QString examId;
    QString examName;
    QString schoolId;
    QString schoolName;
    QString courseId;
    QString courseName;
    QString pageNumber;
    TimedNetworkAccessManager manager{this};
    QQueue<UploadJob> confirmed;  // one per credentials request, in the order they were sent
    UploadContext recordContext;  // what postRequestUploadSave records
    QString recordArchive;        // and of which archive
    QHash<QNetworkReply *, Delivery> recording;  // the record requests under way
    QList<QPointer<QProgressBar>> transferBars;  // the bars of the transfers under way
};
