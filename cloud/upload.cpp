/*
 * Drives the upload dialog through a chain of requests on one network manager, whose replies all
 * land in getResponse and are told apart by the path they answered. Choosing an exam clears the
 * tables below it and asks examInfo for its courses. The first examInfo reply fills the courses,
 * and also the schools when a course row is current; later examInfo replies only refill the
 * schools. Choosing a school lists its uploaded archives, each with a delete button. The pages
 * radios post the count to coursePages, and the upload button hands the chosen exam, course,
 * school and pages to the zip dialog.
 */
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

using ListTable::chooseRow;
using ListTable::removeRows;

Upload::Upload(QWidget *parent) : QDialog(parent), ui(new Ui::UIUpload)
{
    ui->setupUi(this);
    ui->tableWidgetCourse->setColumnHidden(ListTable::CourseId, true);
    ui->tableWidgetCourse->setColumnHidden(ListTable::CourseRecordId, true);
    ui->tableWidgetSchool->setColumnHidden(ListTable::SchoolId, true);
    ui->tableWidgetArchives->setColumnHidden(ListTable::ArchiveId, true);
    // Every GET and POST of this dialog goes through manager, so this one connection receives all
    // of their replies.
    connect(&manager, &QNetworkAccessManager::finished, this, &Upload::getResponse);
    // The exam list is asked for as soon as the dialog is built; nothing below it loads until that
    // list arrives and an exam row is chosen.
    renderExamList();
}

Upload::~Upload()
{
    delete ui;
}

QNetworkRequest Upload::getCommonRequestHeader(QUrl _url)
{
    // The leading :: reaches the shared builder at global scope, which this member's own name
    // would otherwise hide.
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
    // The body and the path of the request are passed on, so handleResponse can route on the
    // endpoint that answered.
    CloudReply::handle(
        reply, [this](const QString &body, const QString &path) { handleResponse(body, path); });
}

void Upload::handleResponse(const QString &body, const QString &path)
{
    // A body that does not parse as an object, or has no "data" member, is dropped without a
    // message.
    const std::optional<QJsonObject> reply = CloudReply::object(body);
    if (!reply || !reply->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = reply->value(QLatin1String("data"));
    // The delete and page-count replies are matched before the shape of data is looked at, so they
    // are handled whatever data holds. After a delete, the current school's archive list is asked
    // for again.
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
        // While courseListLoaded is false the reply is read as the course list. When no course row
        // is current afterwards, its school part is not shown and courseListLoaded stays false.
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
    // A non-empty refusal means the count was not changed. The radios are then swapped back: after
    // a click on radio 1, radio 2 ends up checked.
    const QString refusal = ExamLists::pagesRefusal(reply);
    if (!refusal.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleTip, refusal);
        const bool one = ui->btnRadio1->isChecked();
        ui->btnRadio1->setChecked(!one);
        ui->btnRadio2->setChecked(one);
        return;
    }
    // On acceptance the kept course takes the new count, so showPagesOf and the next course
    // request use it. The bounds check covers a course table refilled while the post was under
    // way.
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (courseRow >= 0 && courseRow < courses.size()) {
        courses[courseRow].pages = ui->btnRadio1->isChecked() ? 1 : 2;
        ListTable::setRow(ui->tableWidgetCourse, courseRow, ListTable::cells(courses[courseRow]));
    }
}

void Upload::fillExams(const QJsonArray &data)
{
    // A later list is written over the earlier one from the top; its names are added behind
    // the earlier names, each standing for the table row of its index.
    const QVector<ExamLists::Exam> listed = ExamLists::exams(data);
    // Example: with 3 exams held and 2 listed, rows 0 and 1 are replaced, row 2 keeps the older
    // exam, and the box gains 2 more names.
    for (int row = 0; row < listed.size(); ++row) {
        if (row < exams.size()) {
            exams[row] = listed.at(row);
        } else {
            exams << listed.at(row);
        }
    }
    // The rows exist before the first name is added, which chooses row 0.
    ListTable::show(ui->tableWidgetExams, exams);
    // When the box is empty, adding the first name runs on_comboBoxExams_currentIndexChanged,
    // which also asks for that exam's courses.
    for (const ExamLists::Exam &exam : listed) {
        ui->comboBoxExams->addItem(exam.name);
    }
}

void Upload::fillArchives(const QJsonArray &data)
{
    QTableWidget *table = ui->tableWidgetArchives;
    // located is false when any of the three rows was lost since the list was asked for; the
    // buttons are then shown but disabled.
    const bool located = ui->tableWidgetCourse->currentRow() >= 0 &&
                         ui->tableWidgetExams->currentRow() >= 0 &&
                         ui->tableWidgetSchool->currentRow() >= 0;
    // Each button deletes within the selection current when the list arrived.
    const QString courseId = currentCourse().id;
    const QString examId = currentExam().id;
    const QString schoolId = currentSchool().id;
    const QVector<ExamLists::Archive> archives = ExamLists::archives(data);
    ListTable::show(table, archives);
    for (int row = 0; row < archives.size(); ++row) {
        // The table takes ownership of each button through setCellWidget.
        auto *remove = new QPushButton(QStringLiteral("删除"), table);
        remove->setEnabled(located);
        // The ids are captured by value, so a later change of selection does not change which
        // archive a button deletes.
        const QString id = archives.at(row).id;
        connect(remove, &QPushButton::clicked, this,
                [=] { onBtnDelClicked(courseId, examId, id, schoolId); });
        table->setCellWidget(row, ListTable::ArchiveDelete, remove);
    }
}

void Upload::fillCourses(const QJsonObject &data)
{
    QTableWidget *table = ui->tableWidgetCourse;
    setCourses(ExamLists::courses(data));
    // The course of the scanner in use, if there is one, is searched for among the listed courses.
    const QString scanning = currentScanner ? currentScanner->param.courseName : QString();
    // The first name added makes row 0 current; the course being scanned, when listed, is
    // made current instead.
    ui->comboBoxCourse->clear();
    for (int row = 0; row < courses.size(); ++row) {
        const QString name = courses.at(row).name;
        // Example: courses A, B, C with B being scanned. Adding A makes row 0 current; then row 1
        // is chosen before B is added, and it stays current.
        if (!scanning.isEmpty() && name == scanning) {
            chooseRow(table, row);
        }
        ui->comboBoxCourse->addItem(name);
    }
    // Restores the radios to the saved page count of the course that ended up current.
    if (table->currentRow() >= 0) {
        showPagesOf(table->currentRow());
    }
}

void Upload::fillSchools(const QJsonObject &data)
{
    setSchools(ExamLists::schools(data));
    // From now on examInfo replies only refill the schools, and course clicks may send requests.
    courseListLoaded = true;
}

void Upload::setCourses(const QVector<ExamLists::Course> &list)
{
    courses = list;
    ListTable::show(ui->tableWidgetCourse, courses);
}

void Upload::setSchools(const QVector<ExamLists::School> &list)
{
    schools = list;
    ListTable::show(ui->tableWidgetSchool, schools);
}

void Upload::showPagesOf(int courseRow)
{
    // An out-of-range row gives a default-constructed course. A positive count of 1 checks radio
    // 1, and any other positive count, such as 3, checks radio 2.
    const int pages = courses.value(courseRow).pages;
    if (pages > 0) {
        ui->btnRadio1->setChecked(pages == 1);
        ui->btnRadio2->setChecked(pages != 1);
        return;
    }
    // With no saved count, both radios are cleared. Auto-exclusivity has to be off while
    // unchecking, because an exclusive group does not let its checked button be unchecked
    // directly.
    for (QRadioButton *button : {ui->btnRadio1, ui->btnRadio2}) {
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
        button->setEnabled(true);
    }
}

ExamLists::Exam Upload::currentExam() const
{
    // QVector::value gives an empty exam when no row is current (-1).
    return exams.value(ui->tableWidgetExams->currentRow());
}

ExamLists::Course Upload::currentCourse() const
{
    return courses.value(ui->tableWidgetCourse->currentRow());
}

ExamLists::School Upload::currentSchool() const
{
    return schools.value(ui->tableWidgetSchool->currentRow());
}

void Upload::on_tableWidgetExams_clicked()
{
    if (ui->tableWidgetExams->currentRow() < 0) {
        return;
    }
    // A new exam makes everything below it stale. Resetting courseListLoaded makes the examInfo
    // reply be read as a course list again.
    ui->comboBoxCourse->clear();
    setCourses({});
    setSchools({});
    removeRows(ui->tableWidgetArchives);
    courseListLoaded = false;
    getCommonRequest(ServiceEndpoints::examInfo.url({{"examId", currentExam().id}}));
}

void Upload::on_tableWidgetCourse_clicked()
{
    // Course clicks, including the ones the course box sends while it is being filled, are ignored
    // until the course list of the current exam has arrived.
    if (!courseListLoaded) {
        return;
    }
    const int courseRow = ui->tableWidgetCourse->currentRow();
    if (courseRow < 0 || ui->tableWidgetExams->currentRow() < 0) {
        return;
    }
    setSchools({});
    removeRows(ui->tableWidgetArchives);
    showPagesOf(courseRow);
    const ExamLists::Course course = currentCourse();
    // Sends the course's saved page count. Because courseListLoaded is set, the reply refills only
    // the schools.
    getCommonRequest(ServiceEndpoints::examInfo.url({{"examId", currentExam().id},
                                                     {"courseId", course.id},
                                                     {"pageNum", QString::number(course.pages)}}));
}

void Upload::on_tableWidgetSchool_clicked()
{
    if (ui->tableWidgetCourse->currentRow() < 0 || ui->tableWidgetExams->currentRow() < 0 ||
        ui->tableWidgetSchool->currentRow() < 0) {
        return;
    }
    // The old rows go at once, so a slow reply never shows archives of another school beside the
    // new selection.
    removeRows(ui->tableWidgetArchives);
    getCommonRequest(ServiceEndpoints::uploadList.url({{"examId", currentExam().id},
                                                       {"courseId", currentCourse().id},
                                                       {"schoolId", currentSchool().id}}));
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
    // The exam of the box, whatever row of the exam table is current.
    const int examRow = ui->comboBoxExams->currentIndex();
    // Sends the radios' new state, not the saved count; handlePageNumberReply then either keeps it
    // or swaps the radios back.
    if (examRow < 0 || ui->tableWidgetCourse->currentRow() < 0) {
        return;
    }
    postCommonRequest(ServiceEndpoints::coursePages.url(),
                      {{QStringLiteral("examId"), exams.value(examRow).id},
                       {QStringLiteral("id"), currentCourse().recordId},
                       {QStringLiteral("pageNumber"),
                        ui->btnRadio1->isChecked() ? QStringLiteral("1") : QStringLiteral("2")}});
}

void Upload::on_comboBoxExams_currentIndexChanged()
{
    const int index = ui->comboBoxExams->currentIndex();
    if (index < 0) {
        return;
    }
    // Chooses the table row with the same index and handles it as if it had been clicked.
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
    // Names the first missing piece in the order exam, course, school, then pages; the pages count
    // as missing only when neither radio is checked.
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
    // Qt::UniqueConnection keeps repeated uploads from connecting the signal again, which would
    // run renderZipList more than once per emit.
    connect(this,
            SIGNAL(setParameter(QString, QString, QString, QString, QString, QString, QString)),
            &zipDialog,
            SLOT(renderZipList(QString, QString, QString, QString, QString, QString, QString)),
            Qt::UniqueConnection);
    const ExamLists::Exam exam = currentExam();
    const ExamLists::Course course = currentCourse();
    const ExamLists::School school = currentSchool();
    // The page count goes as the text "1" or "2", taken from radio 1.
    emit setParameter(course.name, exam.id, exam.name, school.id, school.name, course.id,
                      ui->btnRadio1->isChecked() ? QStringLiteral("1") : QStringLiteral("2"));
    // exec runs a local event loop until the zip dialog closes.
    zipDialog.exec();
}

void Upload::onBtnDelClicked(QString courseId, QString examId, QString id, QString schoolId)
{
    // Yes is the default button; any other answer, including closing the box, cancels.
    if (QMessageBox::question(
            nullptr, AppConstants::titleTip,
            QStringLiteral("删除答题卡压缩包将一起删除所有已上传答题卡，是否继续？"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes) {
        return;
    }
    // The ids are the ones captured when the archive list arrived. handleResponse answers this
    // reply by listing the current school's archives again.
    postCommonRequest(ServiceEndpoints::uploadDelete.url(), {{QStringLiteral("examId"), examId},
                                                             {QStringLiteral("courseId"), courseId},
                                                             {QStringLiteral("schoolId"), schoolId},
                                                             {QStringLiteral("id"), id}});
}
