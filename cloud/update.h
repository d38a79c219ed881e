#pragma once

#include <QDialog>

namespace Ui {
class UIUpdate;
}

// The waiting dialog shown while a patch downloads.
class Update : public QDialog
{
    Q_OBJECT

public:
    explicit Update(QWidget *parent = nullptr);
    ~Update() override;

    // The download failed: the animation stops and the dialog says so instead of waiting.
    void showFailure();

private:
    Ui::UIUpdate *ui;
};
