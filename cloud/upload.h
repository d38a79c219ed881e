#pragma once

#include "examlists.h"
#include "timednetworkaccessmanager.h"
#include "uploadzip.h"

#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVector>

class QNetworkReply;

namespace Ui {
class UIUpload;
}

// Manages the answer-sheet archives of one exam, course and school: the course's pages per
// sheet, the archives already uploaded (with their deletion), and the upload of an archive
// kept on disk. The exams, courses and schools are kept as the services list them; the tables
// show them, and their current rows are the ones chosen.
class Upload : public QDialog
{
    Q_OBJECT

public:
    explicit Upload(QWidget *parent = nullptr);
    ~Upload() override;

signals:
    void setParameter(QString courseName, QString examId, QString examName, QString schoolId,
                      QString schoolName, QString courseId, QString pageNumber);

private slots:
    void on_tableWidgetExams_clicked();
    void on_tableWidgetCourse_clicked();
    void on_tableWidgetSchool_clicked();
    void on_btnUpload_clicked();
    void on_btnRadio1_clicked();
    void on_btnRadio2_clicked();
    void btnRadioClicked();
    void on_comboBoxExams_currentIndexChanged();
    void on_comboBoxCourse_currentIndexChanged();
    void onBtnDelClicked(QString courseId, QString examId, QString id, QString schoolId);
    QNetworkRequest getCommonRequestHeader(QUrl _url);
    void getCommonRequest(QUrl url);
    void getResponse(QNetworkReply *reply);
    void postCommonRequest(QUrl _url, QJsonObject json);
    void renderExamList();

private:
    void handleResponse(const QString &body, const QString &path);
    void handlePageNumberReply(const QJsonObject &reply);
    void fillExams(const QJsonArray &data);
    void fillArchives(const QJsonArray &data);
    void fillCourses(const QJsonObject &data);
    void fillSchools(const QJsonObject &data);
    void setCourses(const QVector<ExamLists::Course> &list);
    void setSchools(const QVector<ExamLists::School> &list);
    void showPagesOf(int courseRow);
    // What the tables' current rows show; empty where none is current.
    ExamLists::Exam currentExam() const;
    ExamLists::Course currentCourse() const;
    ExamLists::School currentSchool() const;

    Ui::UIUpload *ui;
    UploadZip zipDialog;
    TimedNetworkAccessManager manager{this};
    // The lists the tables show, row by row.
    QVector<ExamLists::Exam> exams;
    QVector<ExamLists::Course> courses;
    QVector<ExamLists::School> schools;
    bool courseListLoaded = false;
};
