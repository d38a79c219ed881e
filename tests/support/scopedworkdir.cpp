/*
 * Records the working directory, then enters a fresh temporary folder until destruction puts the
 * recorded one back.
 */
#include "scopedworkdir.h"

#include <QDir>

ScopedWorkDir::ScopedWorkDir() : previous(QDir::currentPath())
{
    QDir::setCurrent(dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    QDir::setCurrent(previous);
}
