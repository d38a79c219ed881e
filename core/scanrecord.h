#pragma once

#include <QDateTime>
#include <QString>

// One saved page, as a row of the scan-record table.
class ScanRecord
{
public:
    ScanRecord() = default;
    ScanRecord(const QString &barcode, const QString &imagePath, const QString &filePath);

    int id = 0;
    QString barcode;
    QString imagePath;
    QString filePath;
    QDateTime scanTime;
};
