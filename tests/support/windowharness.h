#pragma once

#include "cloudsim.h"
#include "scriptedscanner.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <QtGlobal>

#include <memory>
#include <optional>

class ModalWatcher;
class ScanMain;
class ScopedWorkDir;

// What a window of the client has around it in a test, made afresh for each test function: a
// working folder of its own, a watcher that answers the boxes the window opens, and a local
// cloud that the client's services, exam web page, object storage and update server are pointed
// at. Nobody is logged in when it starts or after it ends, and the environment is left as it
// was found.
//
// The window under test belongs to the test, which ends it before the harness. The harness then
// clears the event receiver, removes the scanner it installed, and ends the cloud, the watcher
// and the working folder, in that order.
class WindowHarness
{
public:
    struct Options
    {
        // The local cloud to start; none leaves the client's services out of reach.
        std::optional<CloudSim::Options> cloud = CloudSim::Options();
        // Further environment overrides, durations above all, held while the harness lives.
        QList<QPair<QByteArray, QByteArray>> environment;
    };

    WindowHarness();  // the demo cloud
    // A cloud that serves `cloudFixture` (its format is in cloudstate.h).
    explicit WindowHarness(const QByteArray &cloudFixture);
    explicit WindowHarness(const Options &options);
    ~WindowHarness();
    WindowHarness(const WindowHarness &) = delete;
    WindowHarness &operator=(const WindowHarness &) = delete;

    // False when the cloud did not start or the client could not be pointed at it.
    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }

    ScopedWorkDir *workDir() const { return workDir_.get(); }
    ModalWatcher *watcher() const { return watcher_.get(); }
    CloudSim *cloud() const { return cloud_.get(); }  // null without one

    // Makes a scripted scanner the client's active one; it goes when the harness ends.
    ScriptedScanner *installScanner(
        int pagesPerStack = 0,
        ScriptedScanner::Delivery delivery = ScriptedScanner::Delivery::CallingThread);
    // Makes `window` the receiver of the client's events and shows it. False unless it comes
    // to be exposed.
    bool showMainWindow(ScanMain &window);
    // Lets `window` handle the events posted to it, then waits until its scan session has
    // written, or failed to write, every archive it began. False only when that hangs.
    static bool waitForArchives(ScanMain &window);

    // The widget of type T called `name` in `window`. A test cannot go on without it, so a
    // missing one ends the run, named.
    template <typename T>
    static T *child(const QWidget *window, const char *name)
    {
        T *widget = window->findChild<T *>(QString::fromLatin1(name));
        if (!widget) {
            qFatal("%s has no %s called %s", window->metaObject()->className(),
                   T::staticMetaObject.className(), name);
        }
        return widget;
    }

private:
    struct SavedVariable
    {
        QByteArray name;
        std::optional<QByteArray> value;  // none: it was not set
    };

    bool startCloud(const CloudSim::Options &options);
    void setEnvironment(const QByteArray &name, const QByteArray &value);
    void restoreEnvironment();

    std::unique_ptr<ScopedWorkDir> workDir_;
    std::unique_ptr<ModalWatcher> watcher_;
    std::unique_ptr<CloudSim> cloud_;
    bool scannerInstalled = false;
    QList<SavedVariable> savedEnvironment;
    QString error;
};
