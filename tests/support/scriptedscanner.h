#pragma once

#include "scan.h"

#include <QString>
#include <QTemporaryDir>

#include <thread>

// A scanner backend double: each scan delivers a stack of real JPEG pages the way the vendor
// backends do (count, name, post the five page events), either inside `scan` on the calling
// thread or afterwards from a thread of its own.
class ScriptedScanner : public Scan
{
public:
    enum class Delivery { CallingThread, OwnThread };

    explicit ScriptedScanner(int pagesPerStack = 3, Delivery delivery = Delivery::CallingThread);
    ~ScriptedScanner() override;

    int scan() override;
    void stop() override { ++stopCalls; }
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

    int pagesPerStack;
    Delivery delivery;
    int initCalls = 0;
    int openCalls = 0;
    int setParamsCalls = 0;
    int scanCalls = 0;
    int stopCalls = 0;
    int closeCalls = 0;

private:
    void deliverStack(int pages);
    void deliverPage();

    QTemporaryDir libraryOutput;  // where the "vendor library" writes its own page files
    int sheetsDelivered = 0;
    std::thread worker;
};
