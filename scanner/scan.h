#pragma once

#include "scanparam.h"

#include <QString>

// The scanner backend that the main window drives. Exactly one exists at a time, reached
// through `currentScanner`.
class Scan
{
public:
    virtual ~Scan() = default;

    virtual int scan() = 0;        // acquires one stack; returns when the vendor's call returns
    virtual void stop() = 0;       // stops or cancels the running scan
    virtual int init() = 0;        // loads and initialises the vendor library
    virtual int close() = 0;       // releases the device and the vendor library
    virtual int open() = 0;        // finds and selects the device
    virtual void setParams() = 0;  // applies the configured scan parameters to the device

    // Opens the device and applies the parameters while needed, then scans one stack.
    int run();
    bool needInit() const { return initNeeded; }
    void setNeedInit() { initNeeded = true; }

    ScanParam param;
    QString resolution;
    QString imageTypeName;
    int imageTypeIndex = 0;
    QString brightness;
    QString contrast;
    QString compressRatio;

protected:
    Scan() = default;

private:
    bool initNeeded = true;
};
