#pragma once

#include "dragtracker.h"

#include <QDialog>

class QFrame;
class QHBoxLayout;
class NoticeLabel;
class QVBoxLayout;

// A frameless notice window that stays on top and shows one message, without blocking.
// Widgets live on the GUI thread: create, change, show and close it there only.
class WMessageBox : public QDialog
{
    Q_OBJECT

public:
    static WMessageBox *instance();

public slots:
    // Shows `msg` as given, wrapped inside the box, after a phrase where a line can end there.
    // `type` and `closeSec` are accepted for callers' sake: the box shows no icon and never
    // closes by itself.
    void setMessage(const QString &msg, int type, int closeSec = 0);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void initControl();
    void initForm();

private:
    WMessageBox();

    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QFrame *frame = nullptr;
    QVBoxLayout *verticalLayout4 = nullptr;
    QHBoxLayout *horizontalLayout1 = nullptr;
    NoticeLabel *labInfo = nullptr;

    DragTracker drag;
};
