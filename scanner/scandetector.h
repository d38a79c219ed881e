#pragma once

#include <QString>

// Finds out at start-up which scanner brand is installed, from the product names of the TWAIN
// data sources, and puts the matching backend in place of the fallback.
class ScanDetector
{
public:
    ScanDetector();

    void createBackend();

    QString productName;  // the product name tested last
    QString brand;        // the matched entry of the brand list; empty when none matched
};
