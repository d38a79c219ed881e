/*
 * Builds the notice from its generated form, owns and deletes that form, and fills its two labels.
 */
#include "tips.h"

#include "ui_tips.h"

Tips::Tips(QWidget *parent) : QDialog(parent), ui(new Ui::UITips)
{
    ui->setupUi(this);
}

Tips::~Tips()
{
    delete ui;
}

void Tips::setMessage(const QString &title, const QString &text)
{
    ui->label->setText(title);
    ui->label_2->setText(text);
}
