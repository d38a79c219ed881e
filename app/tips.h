#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class UITips;
}

// A notice with a title and a text, shown by the main window for scanner errors.
class Tips : public QDialog
{
    Q_OBJECT

public:
    explicit Tips(QWidget *parent = nullptr);
    ~Tips();

    // Fills the notice; showing it is the caller's.
    void setMessage(const QString &title, const QString &text);

private:
    Ui::UITips *ui;
};
