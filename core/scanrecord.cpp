/*
 * Fills a record's three text columns; id and scanTime keep their defaults.
 */
#include "scanrecord.h"

ScanRecord::ScanRecord(const QString &barcode, const QString &imagePath, const QString &filePath)
    : barcode(barcode), imagePath(imagePath), filePath(filePath)
{}
