#pragma once

#include <QString>

// File names of the two programs as the operating system knows them.
class ProgramNames
{
public:
    static QString client();
    static QString updater();
};
