#pragma once

#include "dragtracker.h"
#include "framelesstitlebar.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// A frameless box that asks for one value, typed or chosen from a list, and can close itself
// after a countdown.
class InputBox : public QDialog
{
    Q_OBJECT

public:
    explicit InputBox(QWidget *parent = nullptr);

    // The text taken when OK was pressed.
    QString value() const { return enteredValue; }

public slots:
    void setParameter(const QString &title, int type = 0, int closeSec = 0,
                      const QString &defaultValue = QString(), bool pwd = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void initControl();
    void initForm();
    void checkSec();
    void on_btnOk_clicked();
    void on_btnMenu_Close_clicked();

private:
    int closeSec = 0;
    int currentSec = 0;
    QString enteredValue;
    QTimer countdown{this};
    DragTracker drag;
    FramelessTitleBar titleBar;

    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout3 = nullptr;
    QLabel *labInfo = nullptr;
    QLineEdit *txtValue = nullptr;
    QComboBox *cboxValue = nullptr;
    QHBoxLayout *lay = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
};
