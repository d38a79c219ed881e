#pragma once

#include <QMap>
#include <QObject>
#include <QStringList>

// Every error code the scanner libraries report: the message, then the advice (may be empty).
// Filled once by the first ErrHelper::instance(); read-only after that.
extern QMap<int, QStringList> errorTable;

// Turns a scanner library's error code into a tip for the main window.
class ErrHelper : public QObject
{
    Q_OBJECT

public:
    static ErrHelper *instance();

    // Safe from any thread: it only reads the table and posts a TipEvent to eventReceiver.
    void showError(int code);

private:
    explicit ErrHelper(QObject *parent);
};
