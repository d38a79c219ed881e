#pragma once

#include "scan.h"

// The backend while no scanner of a known brand is attached: every scan shows the
// not-connected notice.
class ScanDefault : public Scan
{
public:
    int scan() override;
    void stop() override;
    int init() override;
    int close() override;
    int open() override;
    void setParams() override;
};
