#include "upload.h"

#include "ui_upload.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "listtable.h"
#include "scan.h"
#include "serviceendpoints.h"

#include <QJsonDocument>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>

namespace {

using ListTable::cellText;
using ListTable::chooseRow;
using ListTable::number;
using ListTable::removeRows;
using ListTable::setRow;
using ListTable::text;

}  // namespace

Upload::Upload(QWidget *parent) : QDialog(parent), ui(new Ui::UIUpload)
{
    ui->setupUi(this);
    ui->tableWidgetCourse->setColumnHidden(1, true);
    ui->tableWidgetCourse->setColumnHidden(3, true);
    ui->tableWidgetSchool->setColumnHidden(4, true);
    ui->tableWidgetArchives->setColumnHidden(4, true);
    connect(&manager, &QNetworkAccessManager::finished, this, &Upload::getResponse);
    renderExamList();
}

Upload::~Upload()
{
    delete ui;
}

QNetworkRequest Upload::getCommonRequestHeader(QUrl _url)
{
    return ::getCommonRequestHeader(_url);
}

void Upload::getCommonRequest(QUrl url)
{
    manager.get(getCommonRequestHeader(url));
}

void Upload::postCommonRequest(QUrl _url, QJsonObject json)
{
    ::postCommonRequest(manager, _url, json);
}

void Upload::renderExamList()
{
    getCommonRequest(ServiceEndpoints::examList.url({{"todoType", "AC_UPLOAD"}}));
}

void Upload::getResponse(QNetworkReply *reply)
{
    CloudReply::handle(
        reply, [this](const QString &body, const QString &path) { handleResponse(body, path); });
}

void Upload::handleResponse(const QString &body, const QString &path)
{
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    if (!reply || !reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    if (ServiceEndpoints::uploadDelete.answers(path)) {
        on_tableWidgetSchool_clicked();
    } else if (ServiceEndpoints::coursePages.answers(path)) {
        handlePageNumberReply(*reply);
    } else if (data.isArray()) {
        if (ServiceEndpoints::examList.answers(path)) {
            fillExams(data.toArray());
        } else if (ServiceEndpoints::uploadList.answers(path)) {
            fillArchives(data.toArray());
        }
    } else if (data.toObject().isEmpty()) {
        CloudReply::showParseError(path, data);
    } else if (ServiceEndpoints::examInfo.answers(path)) {
        if (!courseListLoaded) {
            fillCourses(data.toObject());
            if (ui->tableWidgetCourse->currentRow() < 0) {
                return;
            }
        }
        fillSchools(data.toObject());
    }
}

void Upload::handlePageNumberReply(const QJsonObject &reply)
{
    const QString msg = text(reply, "msg");
    if (!msg.isEmpty() && !msg.contains(QStringLiteral("为了防止识别出错")) &&
        text(reply, "code") == QLatin1String("ktr10001")) {
        QMessageBox::about(nullptr, AppConstants::titleTip, msg);
        const bool one = ui->btnRadio1->isChecked();
        ui->btnRadio1->setChecked(!one);
        ui->btnRadio2->setChecked(one);
        return;
    }
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (courseRow >= 0) {
        ui->tableWidgetCourse->setItem(
            courseRow, 2,
            new QTableWidgetItem(ui->btnRadio1->isChecked() ? QStringLiteral("1")
                                                            : QStringLiteral("2")));
    }
}

void Upload::fillExams(const QJsonArray &exams)
{
    QTableWidget *table = ui->tableWidgetExams;
    // The combo's entries stand for the table's rows, which must exist before they are written.
    if (table->rowCount() < exams.size()) {
        table->setRowCount(exams.size());
    }
    for (int i = 0; i < exams.size(); ++i) {
        const QJsonObject exam = exams.at(i).toObject();
        setRow(table, i,
               {text(exam, "examName"), text(exam, "gradeName"), text(exam, "examDate"),
                text(exam, "id")});
        ui->comboBoxExams->addItem(text(exam, "examName"));
    }
}

void Upload::fillArchives(const QJsonArray &archives)
{
    QTableWidget *table = ui->tableWidgetArchives;
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int examRow = ui->tableWidgetExams->currentRow();
    const int schoolRow = ui->tableWidgetSchool->currentRow();
    const bool located = courseRow >= 0 && examRow >= 0 && schoolRow >= 0;
    // Each button deletes within the selection current when the list arrived.
    const QString courseId = cellText(ui->tableWidgetCourse, courseRow, 1);
    const QString examId = cellText(ui->tableWidgetExams, examRow, 3);
    const QString schoolId = cellText(ui->tableWidgetSchool, schoolRow, 4);
    for (int i = 0; i < archives.size(); ++i) {
        const QJsonObject archive = archives.at(i).toObject();
        table->insertRow(i);
        setRow(table, i,
               {text(archive, "uploadFileName"), number(archive, "answerCardCnt"),
                text(archive, "fileProcessStatusName")});
        table->setItem(i, 4, new QTableWidgetItem(text(archive, "id")));
        auto *remove = new QPushButton(QStringLiteral("删除"), table);
        remove->setEnabled(located);
        const QString id = text(archive, "id");
        connect(remove, &QPushButton::clicked, this,
                [=] { onBtnDelClicked(courseId, examId, id, schoolId); });
        table->setCellWidget(i, 3, remove);
    }
}

void Upload::fillCourses(const QJsonObject &data)
{
    QTableWidget *table = ui->tableWidgetCourse;
    const QString scanning = currentScanner ? currentScanner->param.courseName : QString();
    const QJsonArray courses = data.value(QLatin1String("examCourseList")).toArray();
    for (int i = 0; i < courses.size(); ++i) {
        const QJsonObject course = courses.at(i).toObject();
        table->insertRow(i);
        setRow(table, i,
               {text(course, "courseName"), text(course, "courseId"), number(course, "pageNumber"),
                text(course, "id")});
        if (!scanning.isEmpty() && text(course, "courseName") == scanning) {
            chooseRow(table, i);
        }
        ui->comboBoxCourse->addItem(text(course, "courseName"));
    }
    if (table->currentRow() >= 0) {
        showPagesOf(table->currentRow());
    }
}

void Upload::fillSchools(const QJsonObject &data)
{
    QTableWidget *table = ui->tableWidgetSchool;
    const QJsonArray schools = data.value(QLatin1String("examCasAcStatusList")).toArray();
    for (int i = 0; i < schools.size(); ++i) {
        const QJsonObject school = schools.at(i).toObject();
        table->insertRow(i);
        setRow(
            table, i,
            {text(school, "schoolName"), number(school, "totalStudentCnt"),
             number(school, "totalAcCnt"), text(school, "acStatusName"), text(school, "schoolId")});
    }
    courseListLoaded = true;
}

void Upload::showPagesOf(int courseRow)
{
    const int pages = cellText(ui->tableWidgetCourse, courseRow, 2).toInt();
    if (pages > 0) {
        ui->btnRadio1->setChecked(pages == 1);
        ui->btnRadio2->setChecked(pages != 1);
        return;
    }
    for (QRadioButton *button : {ui->btnRadio1, ui->btnRadio2}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
        button->setEnabled(true);
    }
}

void Upload::on_tableWidgetExams_clicked()
{
    const int examRow = ui->tableWidgetExams->currentRow();
    if (examRow < 0) {
        return;
    }
    ui->comboBoxCourse->clear();
    removeRows(ui->tableWidgetCourse);
    removeRows(ui->tableWidgetSchool);
    removeRows(ui->tableWidgetArchives);
    courseListLoaded = false;
    getCommonRequest(
        ServiceEndpoints::examInfo.url({{"examId", cellText(ui->tableWidgetExams, examRow, 3)}}));
}

void Upload::on_tableWidgetCourse_clicked()
{
    if (!courseListLoaded) {
        return;
    }
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int examRow = ui->tableWidgetExams->currentRow();
    if (courseRow < 0 || examRow < 0) {
        return;
    }
    removeRows(ui->tableWidgetSchool);
    removeRows(ui->tableWidgetArchives);
    showPagesOf(courseRow);
    getCommonRequest(ServiceEndpoints::examInfo.url(
        {{"examId", cellText(ui->tableWidgetExams, examRow, 3)},
         {"courseId", cellText(ui->tableWidgetCourse, courseRow, 1)},
         {"pageNum", cellText(ui->tableWidgetCourse, courseRow, 2)}}));
}

void Upload::on_tableWidgetSchool_clicked()
{
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int examRow = ui->tableWidgetExams->currentRow();
    const int schoolRow = ui->tableWidgetSchool->currentRow();
    if (courseRow < 0 || examRow < 0 || schoolRow < 0) {
        return;
    }
    removeRows(ui->tableWidgetArchives);
    getCommonRequest(ServiceEndpoints::uploadList.url(
        {{"examId", cellText(ui->tableWidgetExams, examRow, 3)},
         {"courseId", cellText(ui->tableWidgetCourse, courseRow, 1)},
         {"schoolId", cellText(ui->tableWidgetSchool, schoolRow, 4)}}));
}

void Upload::on_btnRadio1_clicked()
{
    btnRadioClicked();
}

void Upload::on_btnRadio2_clicked()
{
    btnRadioClicked();
}

void Upload::btnRadioClicked()
{
    const int examRow = ui->comboBoxExams->currentIndex();
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (examRow < 0 || courseRow < 0) {
        return;
    }
    postCommonRequest(ServiceEndpoints::coursePages.url(),
                      {{QStringLiteral("examId"), cellText(ui->tableWidgetExams, examRow, 3)},
                       {QStringLiteral("id"), cellText(ui->tableWidgetCourse, courseRow, 3)},
                       {QStringLiteral("pageNumber"),
                        ui->btnRadio1->isChecked() ? QStringLiteral("1") : QStringLiteral("2")}});
}

void Upload::on_comboBoxExams_currentIndexChanged()
{
    const int index = ui->comboBoxExams->currentIndex();
    if (index < 0) {
        return;
    }
    chooseRow(ui->tableWidgetExams, index);
    on_tableWidgetExams_clicked();
}

void Upload::on_comboBoxCourse_currentIndexChanged()
{
    const int index = ui->comboBoxCourse->currentIndex();
    if (index < 0) {
        return;
    }
    chooseRow(ui->tableWidgetCourse, index);
    on_tableWidgetCourse_clicked();
}

void Upload::on_btnUpload_clicked()
{
    const int examRow = ui->tableWidgetExams->currentRow();
    const int courseRow = ui->tableWidgetCourse->currentRow();
    const int schoolRow = ui->tableWidgetSchool->currentRow();
    const QString refusal = examRow < 0     ? QStringLiteral("请选择考试。")
                            : courseRow < 0 ? QStringLiteral("请选择科目。")
                            : schoolRow < 0 ? QStringLiteral("请选择参考学校。")
                            : (!ui->btnRadio1->isChecked() && !ui->btnRadio2->isChecked())
                                ? QStringLiteral("请设置答题卡页数。")
                                : QString();
    if (!refusal.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleError, refusal);
        return;
    }
    zipDialog.fitToDesktop();
    connect(this,
            SIGNAL(setParameter(QString, QString, QString, QString, QString, QString, QString)),
            &zipDialog,
            SLOT(renderZipList(QString, QString, QString, QString, QString, QString, QString)),
            Qt::UniqueConnection);
    emit setParameter(
        cellText(ui->tableWidgetCourse, courseRow, 0), cellText(ui->tableWidgetExams, examRow, 3),
        cellText(ui->tableWidgetExams, examRow, 0), cellText(ui->tableWidgetSchool, schoolRow, 4),
        cellText(ui->tableWidgetSchool, schoolRow, 0),
        cellText(ui->tableWidgetCourse, courseRow, 1),
        ui->btnRadio1->isChecked() ? QStringLiteral("1") : QStringLiteral("2"));
    zipDialog.exec();
}

void Upload::onBtnDelClicked(QString courseId, QString examId, QString id, QString schoolId)
{
    if (QMessageBox::question(
            nullptr, AppConstants::titleTip,
            QStringLiteral("删除答题卡压缩包将一起删除所有已上传答题卡，是否继续？"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        return;
    }
    postCommonRequest(ServiceEndpoints::uploadDelete.url(), {{QStringLiteral("examId"), examId},
                                                             {QStringLiteral("courseId"), courseId},
                                                             {QStringLiteral("schoolId"), schoolId},
                                                             {QStringLiteral("id"), id}});
}
