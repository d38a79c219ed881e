#pragma once

#include <QString>
#include <QWidget>

// The system's own message box, owned by a native window. Call it on the GUI thread.
class NativeMessageBox
{
public:
    enum Buttons { YesNo, YesNoCancel };
    enum Answer { Yes, No, Cancel };

    static Answer ask(WId owner, const QString &text, const QString &caption, Buttons buttons);
};
