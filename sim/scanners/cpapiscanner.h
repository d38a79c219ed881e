#pragma once

#include "callrecorder.h"
#include "cpapi.h"
#include "scenario.h"
#include "simulatedfeeder.h"

#include <QMutex>
#include <QString>

#include <atomic>

// The simulated Canon scanner library: lists the scenario's devices, keeps the scan-parameter
// block and the parameters it is given, and scans a batch on a thread of its own, reporting each
// page through the block's event callback. While the batch runs, the calling thread keeps its
// event loop running, as the real library pumps window messages.
class CpApiScanner
{
public:
    static CpApiScanner &instance();

    int initialize(int reserved);
    int done();
    int listProbedDevices(CpApiDeviceListCallback callback);
    int isDeviceProbed(const wchar_t *deviceName);
    int setScanner(const wchar_t *deviceName);
    int setScanParam(CpApiScanParam *block);
    int setParamLong(int param, int32_t value, int reserved);
    int getParamLong(int param, int32_t *value);
    int setParamRational(int param, int32_t value, int32_t reserved1, int32_t reserved2);
    int scanBatch();
    int unloadScannerDriver();
    // What an entry point the client never calls does: it is recorded and answers `result`.
    int unused(const char *name, int result = CPAPI_OK);

private:
    CpApiScanner();

    struct Batch
    {
        CpApiEventCallback callback = nullptr;
        int resolution = 200;
        QString outputDir;
        Scenario scenario;
    };

    int runBatch(const Batch &batch);
    int ask(const Batch &batch, unsigned int message, intptr_t argument, int number);
    int writeAndReport(const Batch &batch, int pageInStack, bool *cancel);
    QString outputDir() const;

    QMutex mutex;
    CallRecorder recorder;
    Scenario scenario;
    SimulatedFeeder feeder;
    bool initialized = false;
    QString scannerName;
    CpApiEventCallback callback = nullptr;
    QList<QPair<int, int32_t>> longParams;
    int32_t resolution = 0;
    std::atomic<bool> scanning{false};
};
