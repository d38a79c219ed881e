#pragma once

#include "scan.h"

struct HGImageRecord;

// The backend of HuaGo and Cumtenn document scanners, driven through the HuaGo scanner SDK
// that the program links. A batch starts and the call returns at once; the pages then arrive
// as image bytes on the library's own thread, and the backend writes them itself.
class Hg : public Scan
{
public:
    int scan() override;
    void stop() override;
    int init() override;
    int close() override;
    int open() override;
    void setParams() override;

    static void acquireImageCallback(HGImageRecord *record, void *userData);

private:
    // A batch was started and no stop has succeeded since: its pages may still come.
    bool batchStarted = false;
};
