#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the simulated scanners do, read from the JSON file named by SCAN_SCANNER_SCENARIO or taken
// from the built-in default (one Panasonic KV scanner). The format is described in README.md.
class Scenario
{
public:
    struct Question
    {
        int stack = 0;  // 0: every stack
        int beforePage = 1;
        unsigned int message = 0;
        int kind = 0;
        int number = 0;
    };

    struct TwainSource
    {
        QByteArray productName;  // Latin-1
        QByteArray manufacturer;
        QByteArray productFamily;
    };

    static const char *environmentVariable();
    static QByteArray defaultJson();

    // The scenario in force now; a broken file is reported on stderr and gives the default.
    static Scenario load();
    // `baseDir` resolves relative folders.
    static Scenario fromJson(const QByteArray &json, const QString &baseDir, QString *error);

    int pagesInStack(int stack) const;
    // The error code that stops `stack` before its page `page`, or 0.
    int errorBeforePage(int stack, int page) const;
    QString barcodeOfPage(int runningPage) const;

    QString recordDir;

    QList<int> stacks{3};
    int delayMs = 200;
    int dpi = 0;  // 0: what the device was set to
    double widthMm = 210.0;
    double heightMm = 297.0;
    QString color = QStringLiteral("gray");
    int quality = 75;
    int emptyFeederChecks = 0;  // -1: always empty
    int errorStack = 1;
    int errorPage = 0;
    int errorCode = 0;
    QStringList barcodes;

    bool twainManager = true;
    QList<TwainSource> twainSources;

    QStringList canonDevices;
    bool canonListResultSet = false;
    int canonListResult = 0;
    int canonInitResult = 0;
    int canonSetScannerResult = 0;
    int canonSetScanParamResult = 0;
    QList<Question> canonQuestions;
    QString canonOutputDir;

    QStringList panasonicScanners;
    int panasonicInitDetail = 0;

    bool huagoPresent = false;
    int huagoGetParamsResult = 0;
    int huagoSetParamsResult = 0;
    int huagoStartResult = 0;
    int huagoStopResult = 0;
    int huagoStopFailures = -1;  // stops that answer huagoStopResult before one succeeds; -1: all
    bool huagoNoPaperRecord = false;
    int huagoPagesAfterStop = 0;  // pages already in the device, delivered after a stop
};
