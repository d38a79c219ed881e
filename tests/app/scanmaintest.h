#pragma once

#include "scanmain.h"
#include "scriptedscanner.h"
#include "urlsink.h"
#include "windowharness.h"

#include <QByteArray>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ModalWatcher;
class ScanSession;
class ScopedWorkDir;

// The ground the main window's suites share: a client window in a working folder of its own,
// with no cloud to reach (the settings request's error box is answered before each test), a
// scripted scanner of three pages a stack, and the scan root emptied. Opened file-browser
// folders are caught. The helpers check with QTest's macros.
class ScanMainTest : public QObject
{
    Q_OBJECT

protected:
    // For the suites' init() and cleanup().
    void setUpWindow();
    void tearDownWindow();

    ScriptedScanner *installScanner(
        int pagesPerStack,
        ScriptedScanner::Delivery delivery = ScriptedScanner::Delivery::CallingThread);
    // The window's geometry when it fills `desk`: never below its smallest size.
    QRect maximized(const QRect &desk) const;
    void startSessionByPicker(const QString &modeText, const QString &course);
    static QString todayCourseDir(const QString &course);
    static QStringList pageNames(int count);
    static QByteArray contentOf(const QString &path);
    void setPagesPerSheet(const QString &pages);
    // As setPagesPerSheet, in an exam with one school chosen, for a logged-in user: what an
    // automatic session's sheets are filed under.
    void setUploadTarget(const QString &pages);
    ScanSession *session() const;
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ScopedWorkDir *workDir = nullptr;  // the harness's
    ModalWatcher *watcher = nullptr;   // the harness's
    std::unique_ptr<ScanMain> window;
    ScriptedScanner *scanner = nullptr;
    std::optional<UrlSink> urls;
};
