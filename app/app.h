#pragma once

#include "dragtracker.h"

#include <QObject>
#include <QStorageInfo>
#include <QString>

class QWidget;

// The client's application-wide service object: it lets frameless windows marked with the
// dynamic property "canMove" be dragged anywhere, and answers questions about the environment.
class App : public QObject
{
    Q_OBJECT

public:
    static App *instance();

    void start();
    QString appPath() const;
    int deskWidth() const;
    int deskHeight() const;
    void setFormInCenter(QWidget *widget) const;
    // Gives the whole application the style sheet at `path` and the palette its first rule
    // names; the text applied last is not applied again. Nothing when it cannot be read.
    void applyStyleSheet(const QString &path);
    QStorageInfo storageInfo(const QString &path) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    App() = default;

    DragTracker drag;  // one for the whole application
    QString appliedStyleSheet;
};
