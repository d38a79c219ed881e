/*
 * Lists the course folder's archives that no automatic session takes care of, and uploads the one
 * the user confirms in three steps: a storage-credentials request, a transfer to object storage on
 * a worker thread while the dialog keeps pumping events, then a record POST to the exam service.
 * The queue confirmed pairs each credentials request with its archive and exam context; upload
 * takes the job for a usable reply, and getResponse or handleResponse drops it for a failed or
 * unusable one, so later replies meet their own jobs. The recording map ties each record reply to
 * the archive it names. Progress crosses threads by queued calls that find the bar in
 * transferBars.
 */
#include "uploadzip.h"

#include "ui_uploadzip.h"

#include "appconstants.h"
#include "centredcellwidgetdelegate.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "fileutil.h"
#include "middleelidingdelegate.h"
#include "objectupload.h"
#include "serviceendpoints.h"
#include "sessionrecord.h"
#include "sessionregistry.h"
#include "storagecredentials.h"
#include "uploadnames.h"
#include "uploadreport.h"

#include <JlCompress.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QtConcurrent>

namespace {

// The table takes ownership of each item once it is set into a cell.
QTableWidgetItem *textItem(const QString &text)
{
    return new QTableWidgetItem(text);
}

}  // namespace

UploadZip::UploadZip(QWidget *parent) : QDialog(parent), ui(new Ui::UIUploadZip)
{
    ui->setupUi(this);
    // Every reply of manager, credentials and record alike, arrives here, and getResponse tells
    // them apart by the reply's path.
    connect(&manager, &QNetworkAccessManager::finished, this, &UploadZip::getResponse);

    QTableWidget *table = ui->tableWidgetZip;
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The columns are: 0 the choice, 1 the size, 2 the creation time, 3 the path as shown, 4 the
    // progress, 5 the full path and 6 the archive's entry count.
    for (int column = 0; column <= 5; ++column) {
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Column 5 holds the absolute path that on_btnUpload_clicked enqueues, while the user sees the
    // shortened path of column 3.
    table->setColumnHidden(5, true);
    // Paths are long: their column takes the room the others leave, so that the progress and
    // the sheet count stay in view, and shows both ends of each.
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->setItemDelegateForColumn(3, new MiddleElidingDelegate(table));
    table->setItemDelegateForColumn(4, new CentredCellWidgetDelegate(table));

    // The row the user selects is the archive chosen, and the other way round.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> selected = ui->tableWidgetZip->selectedItems();
        // With nothing selected the row is -1, cellWidget gives null and no choice changes;
        // checking a button that is already checked emits no toggled, so this handler and the
        // button's handler do not call each other without end.
        const int row = selected.isEmpty() ? -1 : selected.first()->row();
        if (auto *choice = qobject_cast<QRadioButton *>(ui->tableWidgetZip->cellWidget(row, 0))) {
            choice->setChecked(true);
        }
    });
}

UploadZip::~UploadZip()
{
    delete ui;
}

void UploadZip::fitToDesktop()
{
    setSizeGripEnabled(true);
    const QSize desktop = QGuiApplication::primaryScreen()->availableGeometry().size();
    // For example, an available 1920×1040 gives a dialog of 960×416.
    resize(static_cast<int>(desktop.width() * 0.5), static_cast<int>(desktop.height() * 0.4));
}

QString UploadZip::sizeText(qint64 bytes)
{
    // Divides by 1024, truncating, while the value is above 1024 and the unit is below G: 1024
    // stays 1024B, 1536 gives 1K, and 3,000,000 gives 2929K and then 2M.
    static const char units[] = {'B', 'K', 'M', 'G'};
    int unit = 0;
    while (unit < 3 && bytes > 1024) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes) + QLatin1Char(units[unit]);
}

void UploadZip::closeEvent(QCloseEvent *event)
{
    // Each close, whether by the Close button or by the window's own frame, asks for the school's
    // figures again.
    emit refreshSchoolData();
    event->accept();
}

void UploadZip::on_btnClose_clicked()
{
    close();
}

void UploadZip::renderZipList(QString courseName, QString examId, QString examName,
                              QString schoolId, QString schoolName, QString courseId,
                              QString pageNumber)
{
    this->courseName = courseName;
    this->examId = examId;
    this->examName = examName;
    this->schoolId = schoolId;
    this->schoolName = schoolName;
    this->courseId = courseId;
    this->pageNumber = pageNumber;
    ui->label->setText(QStringLiteral("选择本地答题卡上传到%1%2").arg(examName, schoolName));

    QTableWidget *table = ui->tableWidgetZip;
    // Removing a row also deletes its cell widgets, the progress bars included, which is why
    // transfers hold their bars only through QPointer.
    for (int row = table->rowCount() - 1; row >= 0; --row) {
        table->removeRow(row);
    }
    const QString courseDir = BatchFolder::courseFolder(courseName);
    // Each archive becomes a row in the order filesByCreated returns it.
    const QList<QFileInfo> archives =
        FileUtil::instance()->filesByCreated(courseDir, AppConstants::zipSuffix);
    QHash<QString, bool> automaticBatches;  // whether the automatic upload takes care of a batch
    for (const QFileInfo &archive : archives) {
        if (!archive.isFile()) {
            continue;
        }
        // An archive outside any batch folder gives a null batch, so it is listed without asking
        // SessionRegistry.
        const BatchFolder batch = BatchFolder::ofPackedArchive(archive.absoluteFilePath());
        if (!batch.isNull()) {
            // Each batch is asked of SessionRegistry once, however many of its archives are
            // listed.
            if (!automaticBatches.contains(batch.path())) {
                automaticBatches.insert(batch.path(), SessionRegistry::takesCareOf(batch));
            }
            // So that no sheet goes up twice.
            if (automaticBatches.value(batch.path())) {
                continue;
            }
        }
        const int row = table->rowCount();
        table->insertRow(row);
        auto *choice = new QRadioButton(table);
        // A choice that took the focus would make its row the table's current one, and so
        // chosen, as the dialog opens: keys choose through the table's rows instead.
        choice->setFocusPolicy(Qt::NoFocus);
        connect(choice, &QRadioButton::toggled, this, [this, choice](bool checked) {
            for (int shown = 0; checked && shown < ui->tableWidgetZip->rowCount(); ++shown) {
                if (ui->tableWidgetZip->cellWidget(shown, 0) == choice) {
                    ui->tableWidgetZip->selectRow(shown);
                }
            }
        });
        table->setCellWidget(row, 0, choice);
        table->setItem(row, 1, textItem(sizeText(archive.size())));
        // Where the file system keeps no birth time, the last metadata change is shown instead.
        const QDateTime created =
            archive.birthTime().isValid() ? archive.birthTime() : archive.metadataChangeTime();
        table->setItem(row, 2, textItem(created.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
        QString shownPath = archive.absoluteFilePath();
        // The course folder prefix becomes the course name, so <course folder>/b/x.ZIP appears as
        // <course name>/b/x.ZIP; the tooltip keeps the whole path.
        shownPath.replace(courseDir, courseName);
        QTableWidgetItem *place = textItem(shownPath);
        place->setToolTip(archive.absoluteFilePath());
        table->setItem(row, 3, place);
        auto *progress = new QProgressBar(table);
        progress->setFixedSize(60, 20);
        progress->setRange(0, 100);
        progress->setValue(0);
        table->setCellWidget(row, 4, progress);
        table->setItem(row, 5, textItem(archive.absoluteFilePath()));
        // The entry count is read by opening each archive while the list is built.
        table->setItem(
            row, 6,
            textItem(QString::number(JlCompress::getFileList(archive.absoluteFilePath()).size())));
    }
}

int UploadZip::checkedRow() const
{
    // Returns the first row whose choice is checked, or -1 when there is none.
    for (int row = 0; row < ui->tableWidgetZip->rowCount(); ++row) {
        auto *choice = qobject_cast<QRadioButton *>(ui->tableWidgetZip->cellWidget(row, 0));
        if (choice && choice->isChecked()) {
            return row;
        }
    }
    return -1;
}

void UploadZip::on_btnUpload_clicked()
{
    QStringList chosen;
    const int firstChecked = checkedRow();
    // Every checked row is named in the question below, but only the first checked row is
    // enqueued.
    for (int row = 0; row < ui->tableWidgetZip->rowCount(); ++row) {
        auto *choice = qobject_cast<QRadioButton *>(ui->tableWidgetZip->cellWidget(row, 0));
        if (choice && choice->isChecked()) {
            chosen << ui->tableWidgetZip->item(row, 3)->text();
        }
    }
    if (chosen.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           QStringLiteral("请选择要上传的答题卡压缩包。"));
        return;
    }
    const QString question = QStringLiteral("确认要将以下答题卡压缩包:\n\n") +
                             chosen.join(QLatin1Char('\n')) + QStringLiteral("\n\n上传到\n考试->") +
                             examName + QStringLiteral("\n学校->") + schoolName +
                             QStringLiteral("\n科目->") + courseName + QStringLiteral("\n吗？");
    if (QMessageBox::question(nullptr, AppConstants::titleTip, question,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Yes) != QMessageBox::Yes) {
        return;
    }
    // The context is copied from the dialog's fields at confirmation, so a later renderZipList for
    // another course does not redirect this archive.
    UploadContext context;
    context.examId = examId;
    context.examName = examName;
    context.courseId = courseId;
    context.courseName = courseName;
    context.schoolId = schoolId;
    context.schoolName = schoolName;
    context.pageNumber = pageNumber;
    // The job is queued before its credentials are requested, so the reply finds it at the head of
    // the queue.
    confirmed.enqueue(
        {ui->tableWidgetZip->item(firstChecked, 5)->text(),
         qobject_cast<QProgressBar *>(ui->tableWidgetZip->cellWidget(firstChecked, 4)), context});
    // The reply reaches getResponse, and a usable one starts upload.
    StorageCredentials::request(manager);
}

QNetworkRequest UploadZip::getCommonRequestHeader(QUrl _url)
{
    return ::getCommonRequestHeader(_url);
}

void UploadZip::getCommonRequest(QUrl url)
{
    manager.get(getCommonRequestHeader(url));
}

void UploadZip::getResponse(QNetworkReply *reply)
{
    // The body is read before the error check because the error text is built from it.
    const QString body = CloudReply::body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // Credentials that never came take their upload with them.
        if (ServiceEndpoints::storageCredentials.answers(CloudReply::path(reply)) &&
            !confirmed.isEmpty()) {
            confirmed.dequeue();
        }
        QMessageBox::about(nullptr, AppConstants::titleError,
                           CloudReply::networkErrorText(reply, body));
    } else {
        // recording.value gives an empty Delivery for any reply that is not a record request.
        handleResponse(body, CloudReply::path(reply), recording.value(reply));
    }
    // Each reply is forgotten here, whatever it carried, before deleteLater frees it, so the map
    // never keeps a freed pointer as a key.
    recording.remove(reply);
    reply->deleteLater();
}

void UploadZip::handleResponse(const QString &body, const QString &path, const Delivery &recorded)
{
    // Empty when the body is not a JSON object.
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    const bool credentialsReply = ServiceEndpoints::storageCredentials.answers(path);
    // Only a credentials reply that can be used keeps its upload in line.
    const bool usable = reply && reply->value(QLatin1String("data")).isObject() &&
                        !reply->value(QLatin1String("data")).toObject().isEmpty();
    // The job is dropped here because upload, which would otherwise take it, is never reached for
    // such a reply.
    if (credentialsReply && !usable && !confirmed.isEmpty()) {
        confirmed.dequeue();
    }
    if (!reply) {
        return;
    }
    // A record reply is judged by its code, not by its data.
    if (ServiceEndpoints::uploadSave.answers(path)) {
        handleRecordReply(*reply, recorded);
        return;
    }
    if (!reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    StorageCredentials credentials;
    // When the data cannot be read as credentials, the data is shown and nothing is uploaded.
    if (!credentials.read(data)) {
        CloudReply::showParseError(path, data);
        return;
    }
    if (credentialsReply) {
        const ObjectUpload::Credentials texts = credentials.texts();
        upload(texts.accessKeyId, texts.accessKeySecret, texts.securityToken);
    }
}

void UploadZip::handleRecordReply(const QJsonObject &reply, const Delivery &recorded)
{
    // Success is the code "success"; anything else shows msg, or the code when msg is empty or
    // missing.
    if (reply.value(QLatin1String("code")).toString() == QLatin1String("success")) {
        // Marks the archive named in the request's own Delivery, not recordArchive, which a later
        // upload may already have overwritten.
        markDelivered(recorded);
        // The school's figures have changed with the upload: the window asks for them again.
        emit refreshSchoolData();
        QMessageBox::about(nullptr, AppConstants::titleTip, QStringLiteral(" 上传完成。"));
        return;
    }
    QString reason = reply.value(QLatin1String("msg")).toString();
    if (reason.isEmpty()) {
        reason = reply.value(QLatin1String("code")).toString();
    }
    QMessageBox::about(nullptr, AppConstants::titleError,
                       QStringLiteral("上传失败：%1").arg(reason));
}

void UploadZip::upload(QString accessKeyId, QString accessKeySecret, QString securityToken)
{
    // A credentials reply with no job waiting starts nothing.
    if (confirmed.isEmpty()) {
        return;
    }
    const UploadJob job = confirmed.dequeue();
    // The remote name and object key derive from the archive's file name and the job's exam,
    // course and school ids.
    const UploadNames names(FileUtil::instance()->fileName(job.localPath), job.context.examId,
                            job.context.courseId, job.context.schoolId);

    // The bar is registered before the transfer starts, so its first progress update finds it.
    transferBars.append(job.progress);
    QFuture<ObjectUpload::Outcome> transfer = QtConcurrent::run(
        this, &UploadZip::doUpload, job.progress.data(), accessKeyId, accessKeySecret,
        securityToken, QStringList{job.localPath, names.objectKey});
    // Closing the dialog and starting another upload are blocked until the transfer ends.
    ui->btnClose->setEnabled(false);
    ui->btnUpload->setEnabled(false);
    // The loop keeps the GUI responsive and lets queued progress reach the bar; other network
    // replies are handled inside it too, so upload can be entered again for a job still in the
    // queue.
    while (!transfer.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 500);
    }
    // After the transfer's last progress, which is still on its way.
    QMetaObject::invokeMethod(
        this, [this, bar = job.progress] { transferBars.removeOne(bar); }, Qt::QueuedConnection);
    ui->btnClose->setEnabled(true);
    ui->btnUpload->setEnabled(true);

    // Only an archive the storage said it stored is recorded with the exam service.
    const ObjectUpload::Outcome outcome = transfer.result();
    // The buttons are already enabled again, so a failed transfer leaves the dialog usable.
    if (!outcome.stored()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           QStringLiteral("上传失败：%1").arg(outcome.error));
        return;
    }
    // postRequestUploadSave reads these two fields instead of taking them as arguments, so they
    // are set right before it is called.
    recordContext = job.context;
    recordArchive = job.localPath;
    postRequestUploadSave(ServiceEndpoints::uploadSave.url(), names.remoteName, names.objectKey);
}

ObjectUpload::Outcome UploadZip::doUpload(QProgressBar *progressBar, QString accessKeyId,
                                          QString accessKeySecret, QString securityToken,
                                          QStringList fileName)
{
    // The bar lives on the GUI thread and may go with a rebuilt listing meanwhile, and a new one
    // may take its address: only there is it compared with the bars of running transfers.
    auto showProgress = [this, progressBar](int64_t transferred, int64_t total) {
        if (total == 0) {
            return;
        }
        const int percent = int(double(transferred) / double(total) * 100);
        QMetaObject::invokeMethod(
            this,
            [this, progressBar, percent] {
                for (const QPointer<QProgressBar> &bar : qAsConst(transferBars)) {
                    // A bar deleted in the meantime reads as null through its QPointer and is
                    // skipped, since a matching address alone could belong to a new bar.
                    if (bar && bar.data() == progressBar) {
                        bar->setValue(percent);
                        return;
                    }
                }
            },
            Qt::QueuedConnection);
    };
    // fileName carries the local path at index 0 and the object key at index 1; value gives an
    // empty string for a missing entry.
    return ObjectUpload::put({accessKeyId, accessKeySecret, securityToken}, fileName.value(0),
                             fileName.value(1), showProgress);
}

void UploadZip::postRequestUploadSave(QUrl _url, QString uploadFileName, QString uploadFilePath)
{
    // The body names recordContext's exam, course, pages per sheet and school, together with the
    // remote name and object key.
    QNetworkReply *reply = ::postCommonRequest(
        manager, _url, UploadReport::body(recordContext, uploadFileName, uploadFilePath));
    // The Delivery stored under the reply is what handleRecordReply marks once the service answers
    // success.
    recording.insert(reply, {recordArchive, uploadFileName, uploadFilePath});
}

void UploadZip::markDelivered(const Delivery &delivered)
{
    // Only an archive inside a batch folder has a session record to mark; any other archive is
    // left where it is.
    const BatchFolder batch = BatchFolder::ofPackedArchive(delivered.localPath);
    if (batch.isNull()) {
        return;
    }
    const QString name = QFileInfo(delivered.localPath).fileName();
    SessionRecord::Sheet sheet;
    sheet.archiveName = name;
    sheet.remoteName = delivered.remoteName;
    sheet.objectKey = delivered.objectKey;
    sheet.stored = true;
    sheet.reportSent = true;
    // The time is recorded in UTC.
    sheet.reportSentAt = QDateTime::currentDateTimeUtc();
    sheet.reported = true;
    QString error;
    // Even while the session's record cannot be read: once it can, the sheet is not sent again.
    if (!SessionRecord::saveSheet(batch, sheet, &error)) {
        qWarning() << "Upload record not written:" << error;
    }
    // The archive is moved even when its record could not be written.
    BatchFolder::fileAsDelivered(delivered.localPath);
}
