#pragma once

#include <QEvent>
#include <QString>

// A file that a scanner library wrote, to be copied into the batch folder by the receiver.
class SaveFileEvent : public QEvent
{
public:
    SaveFileEvent(const QString &source, const QString &target);
    static QEvent::Type staticType() { return static_cast<QEvent::Type>(10004); }
    // Copies the file; false when the target was not written (an existing one is kept).
    bool save() const;
    QString source() const { return sourcePath; }
    QString target() const { return targetPath; }

private:
    QString sourcePath;
    QString targetPath;
};
