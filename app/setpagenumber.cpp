/*
 * A dialog that emits the chosen number of pages per sheet when saved and then closes. Cancel
 * closes it without emitting anything.
 */
#include "setpagenumber.h"

#include "ui_setpagenumber.h"

SetPageNumber::SetPageNumber(QWidget *parent) : QDialog(parent), ui(new Ui::UISetPageNumber)
{
    ui->setupUi(this);
}

SetPageNumber::~SetPageNumber()
{
    delete ui;
}

void SetPageNumber::on_pushButtonCanel_clicked()
{
    close();
}

void SetPageNumber::on_pushButtonSave_clicked()
{
    // Saving with nothing chosen means a single page.
    int pages = 1;
    // The third button stands for four pages, not three.
    if (ui->radioButton_2->isChecked()) {
        pages = 2;
    } else if (ui->radioButton_3->isChecked()) {
        pages = 4;
    }
    emit signalsDataPageNumber(pages);
    close();
}
