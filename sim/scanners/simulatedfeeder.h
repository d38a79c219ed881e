#pragma once

#include "scenario.h"

// The paper path of a simulated device: whether the feeder holds paper, which stack is being
// fed and the running number of the pages, which goes on across stacks until the device is
// initialised again.
class SimulatedFeeder
{
public:
    void reset(const Scenario &scenario);

    // One look at the feeder; the scenario's empty looks are used up one by one.
    bool hasPaper();
    // Whether a look would find paper, without using one up.
    bool peekPaper() const;

    // Starts feeding the next stack and answers its number, from 1.
    int startStack();
    int currentStack() const { return stack; }
    int pagesInStack() const;
    // The error code that stops the current stack before its page `page`, or 0.
    int errorBeforePage(int page) const;

    // Counts one more page and answers its running number, from 1.
    int nextPage() { return ++page; }
    int pagesFed() const { return page; }

private:
    Scenario scenario;
    int emptyLooks = 0;
    int stack = 0;
    int page = 0;
};
