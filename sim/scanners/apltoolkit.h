#pragma once

#include "callrecorder.h"
#include "pacsaplif.h"
#include "scenario.h"
#include "simulatedfeeder.h"

#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <atomic>

class PageImage;
class QThread;

// The simulated Panasonic image capture toolkit: lists the scenario's scanners and, in
// AplIFScanExec, writes each page of the stack as an image file named by the base settings file,
// then calls the registered event function on the thread that initialised the toolkit, pumping
// that thread's events between pages.
class AplToolkit
{
public:
    static AplToolkit &instance();

    AplIFLong initInstance(const char *caption, void *parentWindow, AplIFLong messageMode,
                           AplIFLong *detail);
    AplIFLong getScannerList(char *buffer, AplIFLong *detail);
    AplIFLong scanSelect(AplIFLong index, const char *name, AplIFLong *detail);
    AplIFLong entryEventFunc(AplIFEventFunc eventFunc, intptr_t userValue, AplIFLong *detail);
    AplIFLong scanExec(const char *baseIniPath, const char *customIniPath, AplIFLong mode,
                       AplIFLong *detail);
    AplIFLong exitInstance(AplIFLong *detail);
    AplIFLong setScanCancel(AplIFLong *detail);
    AplIFLong checkAdfPaper(AplIFLong *paperLoaded, AplIFLong *detail);
    AplIFLong getCounterInfo(AplIFLong *counter, AplIFLong *detail);
    AplIFLong getFileName(char *buffer, AplIFLong size, AplIFLong *detail);
    // What an export the client never calls does: it is recorded and succeeds.
    AplIFLong unused(const char *name, AplIFLong *detail);

private:
    AplToolkit();

    // The settings of the base file that decide where and how pages are written.
    struct Settings
    {
        QString text;
        QString dirBase;
        QString fileBase;
        int fileInitCount = 1;
        int fileCountLen = 4;
        QString extension;
        int resolution = 0;
        QString paperSource;
        QString imageType;
    };

    AplIFLong fail(const char *call, AplIFLong code, AplIFLong *detail);
    AplIFLong readSettings(const QString &path, Settings *settings);
    AplIFLong scanStack(const Settings &settings, AplIFLong *pages);
    void pumpEvents(int milliseconds);
    bool saveWhilePumping(const PageImage &image, const QString &path);

    QMutex mutex;
    // One thread that draws and writes the pages, as the device's own hardware would.
    QThreadPool renderer;
    CallRecorder recorder;
    Scenario scenario;
    SimulatedFeeder feeder;
    bool initialized = false;
    QThread *initThread = nullptr;
    QString selectedScanner;
    AplIFEventFunc eventFunc = nullptr;
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> scanning{false};
    QString lastFile;
};
