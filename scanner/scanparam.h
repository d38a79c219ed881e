#pragma once

#include <QAtomicInt>
#include <QString>

// The scan parameters and folders that the main window fills in and the backends' page
// callbacks read; carried over when the backend is replaced.
class ScanParam
{
public:
    // Page callbacks may count on a library thread while the GUI thread resets the count.
    QAtomicInt pageCount{0};
    int sideMode = 1;  // 1 until a mode is chosen, then 3 single-sided or 4 double-sided
    QString scanModeText;
    QString courseDir;
    QString batchDir;
    QString packPairDir;
    QString transferPackPairDir;
    QString upPackPairDir;
    QString baseIniPath;
    QString cstmIniPath;
    QString courseName;
    int batchNumber = 0;
};
