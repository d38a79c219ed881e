#pragma once

#include "eventlooplateness.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CloudSim;
class ModalWatcher;
class QAbstractButton;
class ScanMain;
class ScannerScenario;
class ScopedWorkDir;

// Drives the real main window, in this process, through automatic-upload sessions of one
// paper stack each on the simulated Panasonic toolkit (A4, 200 dpi, grey JPEG, no delay per
// page), with the local cloud behind it: logged in, the demo exam's course of two pages per
// sheet chosen, automatic upload ticked.
class PipelineDriver
{
public:
    struct Session
    {
        int pages = 0;
        double seconds = 0;           // from the confirmed scan start to the last sheet archive
        double referenceSeconds = 0;  // the plain tools on the same files
        EventLoopLateness::Summary lateness;
        qint64 residentBefore = 0;
        qint64 residentAfter = 0;  // at the last sheet archive, before the session ends
        int storedSheets = 0;      // stalled-check session: sheets reported to the cloud
        QString error;
    };

    // `stacks`: the pages of every stack the toolkit will be asked for, in order.
    explicit PipelineDriver(const QList<int> &stacks);
    ~PipelineDriver();

    bool start(QString *error);

    // One session whose sheets wait in their pack folder: the cloud hands out no upload
    // credentials, so nothing is transferred.
    Session scanWithoutTransfer(int pages);
    // One session whose sheets are uploaded while the storage holds every existence check of
    // the first archive for `stallMs`; measured until every sheet has been reported or
    // `stallMs` plus a minute have passed.
    Session scanWithStalledCheck(int pages, int stallMs);

    static qint64 residentBytes();

private:
    // Runs the session's stack and waits for its archives; the clock starts when the scan
    // is confirmed. The event loop's lateness is measured from then too, or with
    // `latenessAfterStack` only once the stack is in (what the uploads alone cost the window).
    bool scan(Session &session, const std::function<bool()> &done, int timeoutMs,
              bool latenessAfterStack = false);
    // Ends the session with "结束扫描" and removes its files.
    void endSession();
    QStringList toolkitPages() const;
    QString packPairDir() const;
    int archivesWaiting() const;
    QAbstractButton *button(const char *name) const;

    const QList<int> stacks;
    std::unique_ptr<ScopedWorkDir> workDir;
    std::unique_ptr<ScannerScenario> scenario;
    std::unique_ptr<CloudSim> cloud;
    std::unique_ptr<ModalWatcher> watcher;
    std::unique_ptr<ScanMain> window;
    QString courseFolder;
    bool courseFolderExisted = false;
};
