/*
 * Shows the resolution and compression ratio read from the configuration and, on submit, stores
 * only a new resolution. The compression ratio is shown but never written.
 */
#include "scanconfig.h"

#include "config.h"
#include "ui_scanconfig.h"

#include <QMessageBox>
#include <QStringList>

ScanConfig::ScanConfig(QWidget *parent) : QDialog(parent), ui(new Ui::UIScanConfig)
{
    ui->setupUi(this);
    ui->dpiEdit->setText(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")));
    ui->compressRatioEdit->setText(
        readConfig(QStringLiteral("CONFIG"), QStringLiteral("COMPRESSRATIO")));
}

ScanConfig::~ScanConfig()
{
    delete ui;
}

void ScanConfig::on_btnSubmit_clicked()
{
    // A resolution imposed by the cloud wins over the user's choice.
    const int imposedDpi =
        readConfig(QStringLiteral("CONFIG"), QStringLiteral("GDPI")).toInt(nullptr, 10);
    // A missing or non-numeric GDPI reads as 0, which imposes nothing.
    if (imposedDpi >= 1) {
        QMessageBox::about(nullptr, QStringLiteral("消息"),
                           QStringLiteral("当前已设置统一参数，不允许再单独设置"));
        return;
    }
    // The scanners take only these resolutions; anything else is dropped without a word.
    static const QStringList acceptedDpi{QStringLiteral("200"), QStringLiteral("300"),
                                         QStringLiteral("400"), QStringLiteral("500"),
                                         QStringLiteral("600")};
    const QString dpi = ui->dpiEdit->toPlainText();
    // Matched against the whole text, so " 300" or "300dpi" is not accepted.
    if (acceptedDpi.contains(dpi)) {
        writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), dpi);
    }
    // Closes whether or not the resolution was stored.
    close();
}
