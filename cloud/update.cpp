/*
 * Shows an animated loading label while a patch downloads; on failure the animation stops, the
 * label hides, and the second label shows a failure message.
 */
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

void Update::showFailure()
{
    if (QMovie *loading = ui->label->movie()) {
        loading->stop();
    }
    ui->label->hide();
    ui->label_2->setText(QStringLiteral("更新失败，下次启动客户端时将重新检查更新。"));
}
