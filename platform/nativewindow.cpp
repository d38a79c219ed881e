/*
 * Checks a handle against the system's windows on Windows and only against this process's Qt
 * widgets elsewhere.
 */
#include "nativewindow.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool NativeWindow::isWindow(WId window)
{
#ifdef Q_OS_WIN
    return IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
#else
    return window != 0 && QWidget::find(window) != nullptr;
#endif
}
