#pragma once

#include "callrecorder.h"
#include "hgscannersdk.h"
#include "scenario.h"
#include "simulatedfeeder.h"

#include <QMutex>

#include <atomic>
#include <memory>

class QThread;

// The simulated HuaGo scanner SDK: one device when the scenario has it, its parameter block, and
// batches that start at once and hand each page's JPEG bytes to the registered callback on a
// thread of their own. A stop returns once the batch has ended.
class HgScanner
{
public:
    static HgScanner &instance();
    ~HgScanner();

    // The block a newly opened scanner reports: a known value in every word.
    static HGScanParams defaultParams();

    int init();
    HG_DEVICE getDevices(unsigned char *deviceCount);
    HG_SCANNER openScanner(HG_DEVICE device);
    int getScanParams(HG_SCANNER scanner, HGScanParams *params, int size);
    int setScanParams(HG_SCANNER scanner, const HGScanParams &params);
    int isFeederLoaded(HG_SCANNER scanner);
    int startScan(HG_SCANNER scanner, int count);
    int stopScan(HG_SCANNER scanner);
    int setCallback(HG_AQUIREIMG_CALLBACK callback, void *userData);

private:
    HgScanner();

    struct Batch
    {
        int stack = 0;
        int pages = 0;
        bool noPaper = false;
        int resolution = 200;
        int32_t colorMode = HG_COLOR_GRAY;
        Scenario scenario;
    };

    void runBatch(const Batch &batch);
    bool waitForCallback();
    bool pause(int milliseconds);
    void deliver(HGImageRecord *record, int page);

    QMutex mutex;
    CallRecorder recorder;
    Scenario scenario;
    SimulatedFeeder feeder;
    bool opened = false;
    int stopsRefused = 0;  // since the scenario was read
    HGScanParams params;
    HG_AQUIREIMG_CALLBACK callback = nullptr;
    void *callbackData = nullptr;
    std::unique_ptr<QThread> worker;
    std::atomic<bool> stopRequested{false};
    // Set once the batch has recorded its end: its thread has nothing left to do but finish.
    std::atomic<bool> batchRecorded{false};
};
