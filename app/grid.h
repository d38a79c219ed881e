#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class UIGrid;
}

// The course picker's course names, in the order of its buttons.
extern QStringList courseNames;

// The course picker: one button per course, a click announces that course's name. The main
// window closes the picker when it takes the course; the picker never closes itself.
class Grid : public QDialog
{
    Q_OBJECT

public:
    explicit Grid(QWidget *parent = nullptr);
    ~Grid();

signals:
    void signalsDataCourse(QString courseName);

private slots:
    void on_btnYuwen_clicked();
    void on_btnShuxue_clicked();
    void on_btnYingyu_clicked();
    void on_btnWuli_clicked();
    void on_btnHuaxue_clicked();
    void on_btnShengwu_clicked();
    void on_btnDili_clicked();
    void on_btnZhengzhi_clicked();
    void on_btnLishi_clicked();
    void on_btnDaode_clicked();
    void on_btnOther_clicked();

private:
    void announce(int index);

    Ui::UIGrid *ui;
};
