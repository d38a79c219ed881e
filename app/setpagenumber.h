#pragma once

#include <QDialog>

namespace Ui {
class UISetPageNumber;
}

// Asks for the number of pages of one answer sheet: 1, 2 or 4.
class SetPageNumber : public QDialog
{
    Q_OBJECT

public:
    explicit SetPageNumber(QWidget *parent = nullptr);
    ~SetPageNumber();

signals:
    void signalsDataPageNumber(int pages);

private slots:
    void on_pushButtonCanel_clicked();
    void on_pushButtonSave_clicked();

private:
    Ui::UISetPageNumber *ui;
};
