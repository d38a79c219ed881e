#pragma once

#include <QWidget>

// Whether a native window handle names an existing window.
class NativeWindow
{
public:
    static bool isWindow(WId window);
};
