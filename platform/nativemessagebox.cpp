/*
 * Asks a yes/no or yes/no/cancel question in a box owned by the given native window. It uses
 * MessageBoxW on Windows and a modal QMessageBox elsewhere, and maps each result onto the same
 * three answers.
 */
#include "nativemessagebox.h"

#include <QMessageBox>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

NativeMessageBox::Answer NativeMessageBox::ask(WId owner, const QString &text,
                                               const QString &caption, Buttons buttons)
{
#ifdef Q_OS_WIN
    // Any value other than YesNo gives three buttons.
    const UINT type = buttons == YesNo ? MB_YESNO : MB_YESNOCANCEL;
    switch (MessageBoxW(reinterpret_cast<HWND>(owner), reinterpret_cast<LPCWSTR>(text.utf16()),
                        reinterpret_cast<LPCWSTR>(caption.utf16()), type)) {
        case IDYES:
            return Yes;
        case IDNO:
            return No;
        default:
            // Any other result, including a box that failed to show, counts as Cancel.
            return Cancel;
    }
#else
    QMessageBox::StandardButtons standardButtons = QMessageBox::Yes | QMessageBox::No;
    if (buttons == YesNoCancel) {
        standardButtons |= QMessageBox::Cancel;
    }
    // QWidget::find gives null for a handle that is not one of this process's widgets, and the box
    // then has no parent.
    QMessageBox box(QMessageBox::Question, caption, text, standardButtons, QWidget::find(owner));
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Yes;
        case QMessageBox::No:
            return No;
        default:
            return Cancel;
    }
#endif
}
