#pragma once

#include "foldersweeper.h"
#include "scan.h"

// The backend of Panasonic KV-S document scanners, driven through the Image Capture Control
// Toolkit that the program binds at run time. The toolkit writes each page into the temp
// folder and calls back on the calling thread, inside its blocking scan call.
class Panasonic : public Scan
{
public:
    int scan() override;
    void stop() override;
    int init() override;
    int close() override;
    int open() override;
    void setParams() override;

    int scanExec();
    static QString tempDirPath();

    // The event function handed to the toolkit: one call per saved page.
    static int aplEventCallback(void *info);

private:
    // The pages of the last stack go at once and are removed in the background; the removal
    // stops when the backend goes.
    FolderSweeper tempSweeper;
};
