#include "update.h"

#include "ui_update.h"

#include <QMovie>

Update::Update(QWidget *parent) : QDialog(parent), ui(new Ui::UIUpdate)
{
    ui->setupUi(this);
    auto *loading = new QMovie(QStringLiteral(":/main/loading.gif"), QByteArray(), this);
    ui->label->setMovie(loading);
    loading->start();
    ui->label->show();
}

Update::~Update()
{
    delete ui;
}
