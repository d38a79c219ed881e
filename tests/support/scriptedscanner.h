#pragma once

#include "scan.h"

#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A scanner backend double: each scan delivers a stack of real JPEG pages the way the vendor
// backends do (count, name, post the five page events), either inside `scan` on the calling
// thread or afterwards from a thread of its own. `stop` ends the stack before its next page,
// once `pagesAfterStop` more pages (already in the device) have come, and returns when the
// stack has ended, as the libraries that deliver on their own thread do.
class ScriptedScanner : public Scan
{
public:
    enum class Delivery { CallingThread, OwnThread };

    explicit ScriptedScanner(int pagesPerStack = 3, Delivery delivery = Delivery::CallingThread);
    ~ScriptedScanner() override;

    int scan() override;
    void stop() override;
    int init() override
    {
        ++initCalls;
        return 0;
    }
    int close() override
    {
        ++closeCalls;
        return 0;
    }
    int open() override
    {
        ++openCalls;
        return 0;
    }
    void setParams() override;

    // Waits until pages delivered from the scanner's own thread are all posted.
    void waitForDelivery();
    // The library's own file of the n-th page delivered (from 1), as it was handed over.
    QString sourceOf(int delivered) const;

    int pagesPerStack;
    Delivery delivery;
    int pagesAfterStop = 0;
    int pageDelayMs = 0;  // before every page but a stack's first; a stop cuts it short
    // Called on the calling thread after each page it delivered, with the page's number.
    std::function<void(int)> afterPage;
    int initCalls = 0;
    int openCalls = 0;
    int setParamsCalls = 0;
    int scanCalls = 0;
    int stopCalls = 0;
    int closeCalls = 0;

private:
    void deliverStack(int pages);
    void deliverPage();
    // Waits out the delay before the next page; false once a stop ends the stack there.
    bool nextPageComes(int &inDevice);

    QTemporaryDir libraryOutput;  // where the "vendor library" writes its own page files
    int sheetsDelivered = 0;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopRequested = false;
};
