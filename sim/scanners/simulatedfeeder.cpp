/*
 * Tracks one simulated feeder between resets. reset copies the scenario and zeroes the counters,
 * and hasPaper spends empty looks until the scenario's count is reached. startStack advances the
 * stack number that pagesInStack and errorBeforePage consult.
 */
#include "simulatedfeeder.h"

void SimulatedFeeder::reset(const Scenario &newScenario)
{
    scenario = newScenario;
    emptyLooks = 0;
    stack = 0;
    page = 0;
}

bool SimulatedFeeder::hasPaper()
{
    const bool paper = peekPaper();
    if (!paper) {
        ++emptyLooks;
    }
    return paper;
}

bool SimulatedFeeder::peekPaper() const
{
    if (scenario.emptyFeederChecks < 0) {
        return false;
    }
    return emptyLooks >= scenario.emptyFeederChecks;
}

int SimulatedFeeder::startStack()
{
    return ++stack;
}

int SimulatedFeeder::pagesInStack() const
{
    return scenario.pagesInStack(stack);
}

int SimulatedFeeder::errorBeforePage(int pageInStack) const
{
    return scenario.errorBeforePage(stack, pageInStack);
}
