#pragma once

#include "scan.h"

#include <cstdint>

// The backend of Canon document scanners, driven through the CapturePerfect API library that
// the program binds at run time. The library writes every page itself and reports it through
// a callback on a thread of its own choosing.
class Canon : public Scan
{
public:
    int scan() override;
    void stop() override;
    int init() override;
    int close() override;
    int open() override;
    void setParams() override;

    void setImageParams();

    // Callbacks handed to the library.
    static int deviceListCallback(const wchar_t *name);
    static int cpapiEventCallback(unsigned int message, intptr_t argument, int number,
                                  intptr_t reserved);

private:
    static int loadCpApi();
    static bool isBound();
    void reportNotConnected() const;
};
