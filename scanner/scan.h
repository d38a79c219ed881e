#pragma once

#include "scanparam.h"

#include <QString>

#include <memory>

// The scanner backend that the main window drives. Exactly one exists at a time, reached
// through `currentScanner`.
class Scan
{
public:
    virtual ~Scan() = default;

    virtual int scan() = 0;  // acquires one stack; returns when the vendor's call returns
    // Stops or cancels the running scan. A library that delivers on a thread of its own has
    // delivered the pages already on their way when this returns; one that delivers inside
    // `scan` does so before `scan` returns. A library may refuse: see stopRefused.
    virtual void stop() = 0;
    virtual int init() = 0;        // loads and initialises the vendor library
    virtual int close() = 0;       // releases the device and the vendor library
    virtual int open() = 0;        // finds and selects the device
    virtual void setParams() = 0;  // applies the configured scan parameters to the device

    // Opens the device and applies the parameters while needed, then scans one stack.
    int run();
    bool needInit() const { return initNeeded; }
    void setNeedInit() { initNeeded = true; }
    // True while `run` waits in `scan`: libraries that keep the window's events flowing
    // meanwhile let the window act while their pages still come in.
    bool scanRunning() const { return scanCallDepth > 0; }
    // The library refused the last `stop`: the device goes on delivering pages into the batch.
    bool stopRefused() const { return lastStopRefused; }

    ScanParam param;
    QString resolution;
    QString imageTypeName;
    int imageTypeIndex = 0;
    QString brightness;
    QString contrast;
    QString compressRatio;

protected:
    Scan() = default;
    void setStopRefused(bool refused) { lastStopRefused = refused; }

private:
    bool initNeeded = true;
    int scanCallDepth = 0;
    bool lastStopRefused = false;
};

// The active scanner backend, which it owns; a ScanDefault until the detection replaces it.
extern std::unique_ptr<Scan> currentScanner;
