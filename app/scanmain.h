#pragma once

#include <QDialog>
#include <QRect>

namespace Ui {
class ScanMain;
}

// The client's main window: a frameless dialog with a drawn title bar.
class ScanMain : public QDialog
{
    Q_OBJECT

public:
    explicit ScanMain(QWidget *parent = nullptr);
    ~ScanMain() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void initForm();
    void initMenu();
    void setStyle();
    void about();
    void on_btnMenu_Min_clicked();
    void on_btnMenu_Max_clicked();
    void on_btnMenu_Close_clicked();

private:
    Ui::ScanMain *ui;
    bool maximized = false;
    QRect normalGeometry;
};
