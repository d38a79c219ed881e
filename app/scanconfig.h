#pragma once

#include <QDialog>

namespace Ui {
class UIScanConfig;
}

// The scan settings: shows the resolution and compression ratio of the configuration file and
// lets the user choose the resolution unless the cloud imposes one.
class ScanConfig : public QDialog
{
    Q_OBJECT

public:
    explicit ScanConfig(QWidget *parent = nullptr);
    ~ScanConfig();

private slots:
    void on_btnSubmit_clicked();

private:
    Ui::UIScanConfig *ui;
};
