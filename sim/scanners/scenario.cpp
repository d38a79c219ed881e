/*
 * Turns a JSON scenario into a Scenario value that the simulated scanner libraries read. load
 * takes the file path from an environment variable and parses the file with fromJson, resolving
 * folders against the file's own directory. When the file can't be opened or parsed, load reports
 * the reason on stderr and falls back to the built-in JSON. fromJson starts from the member
 * defaults and overrides only the keys that are present, and small helpers coerce numbers, string
 * lists and folders leniently. pagesInStack, errorBeforePage and barcodeOfPage then answer
 * per-stack and per-page questions from the parsed lists.
 */
#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstdio>

namespace {

// Used when no scenario file is named or the named one is unusable. Its delayMs of 300 overrides
// the member default of 200, and it declares one TWAIN source and one entry in the last vendor's
// scanner list.
const char defaultScenario[] = R"({
    "pages": { "perStack": 3, "delayMs": 300, "color": "gray", "quality": 75 },
    "twain": {
        "sources": [
            { "productName": "Panasonic KV-S1057C", "manufacturer": "Panasonic",
              "productFamily": "KV-S" }
        ]
    },
    "panasonic": { "scanners": ["KV-S1057C"] }
})";

// JSON numbers go through toInt, which returns fallback for non-whole values such as 2.5. Booleans
// become 1 or 0. Strings are trimmed and parsed with base 0, so "12" gives 12 and a 0x prefix is
// read as hex. Any other value, including a missing key or an unparseable string, gives fallback.
int intOf(const QJsonValue &value, int fallback)
{
    if (value.isDouble()) {
        return value.toInt(fallback);
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    if (value.isString()) {
        bool ok = false;
        const int number = value.toString().trimmed().toInt(&ok, 0);  // "0x8085" too
        return ok ? number : fallback;
    }
    return fallback;
}

// A value that isn't an array gives an empty list. Items that aren't strings become empty strings,
// so every item keeps its position.
QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray()) {
        strings << item.toString();
    }
    return strings;
}

// A relative path is joined to baseDir, so "rec" with base /tmp/s gives /tmp/s/rec. An empty path,
// an absolute one or an empty baseDir (as for the default JSON) is returned as written.
QString folderOf(const QJsonValue &value, const QString &baseDir)
{
    const QString path = value.toString();
    if (path.isEmpty() || QDir::isAbsolutePath(path) || baseDir.isEmpty()) {
        return path;
    }
    return QDir(baseDir).absoluteFilePath(path);
}

}  // namespace

const char *Scenario::environmentVariable()
{
    return "SCAN_SCANNER_SCENARIO";
}

QByteArray Scenario::defaultJson()
{
    return QByteArray(defaultScenario);
}

Scenario Scenario::load()
{
    // An unset or empty variable goes straight to the default without printing anything.
    const QString path = qEnvironmentVariable(environmentVariable());
    QString error;
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // Passing the file's directory means relative folders in the file do not depend on the
            // working directory.
            const Scenario scenario =
                fromJson(file.readAll(), QFileInfo(path).absolutePath(), &error);
            // fromJson clears error on success, so a non-empty error here means the file's content
            // was rejected.
            if (error.isEmpty()) {
                return scenario;
            }
        } else {
            error = file.errorString();
        }
        std::fprintf(stderr, "simulated scanners: scenario %s unusable (%s), using the default\n",
                     qPrintable(path), qPrintable(error));
    }
    // The default gets no baseDir, so its folders stay as written; error is overwritten and never
    // printed.
    return fromJson(defaultJson(), QString(), &error);
}

Scenario Scenario::fromJson(const QByteArray &json, const QString &baseDir, QString *error)
{
    // On rejection this default-constructed value is returned, so callers must look at error to
    // tell it apart from a parsed scenario.
    Scenario scenario;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // JSON that parses but isn't an object, such as an array, is rejected too.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not an object");
        }
        return scenario;
    }
    if (error) {
        error->clear();
    }
    const QJsonObject root = document.object();
    scenario.recordDir = folderOf(root.value("recordDir"), baseDir);

    const QJsonObject pages = root.value("pages").toObject();
    const QJsonValue perStack = pages.value("perStack");
    // perStack may list counts per stack, such as [2,0,5], or be a single count. Negatives clamp
    // to 0 and unreadable items count 0. An empty array keeps the default {3}, and an absent key
    // leaves the stacks unchanged.
    if (perStack.isArray()) {
        QList<int> stacks;
        for (const QJsonValue &count : perStack.toArray()) {
            stacks << qMax(0, intOf(count, 0));
        }
        if (!stacks.isEmpty()) {
            scenario.stacks = stacks;
        }
    } else if (!perStack.isUndefined()) {
        // A single value becomes a one-entry list, and a non-numeric string gives 3.
        scenario.stacks = {qMax(0, intOf(perStack, 3))};
    }
    // The current member value serves as fallback, so a missing key keeps the default.
    scenario.delayMs = qMax(0, intOf(pages.value("delayMs"), scenario.delayMs));
    scenario.dpi = qMax(0, intOf(pages.value("dpi"), 0));
    scenario.widthMm = pages.value("widthMm").toDouble(scenario.widthMm);
    scenario.heightMm = pages.value("heightMm").toDouble(scenario.heightMm);
    scenario.color = pages.value("color").toString(scenario.color);
    // Quality is clamped to 1..100, so 0 gives 1 and 150 gives 100.
    scenario.quality = qBound(1, intOf(pages.value("quality"), scenario.quality), 100);

    const QJsonValue emptyFeeder = root.value("emptyFeeder");
    // true becomes -1, meaning always empty, and false becomes 0. A number gives how many looks
    // find the feeder empty before paper appears.
    scenario.emptyFeederChecks =
        emptyFeeder.isBool() ? (emptyFeeder.toBool() ? -1 : 0) : intOf(emptyFeeder, 0);
    const QJsonObject fault = root.value("error").toObject();
    // A missing stack means stack 1; errorPage defaults to 0, which keeps the fault off.
    scenario.errorStack = intOf(fault.value("stack"), 1);
    scenario.errorPage = intOf(fault.value("page"), 0);
    scenario.errorCode = intOf(fault.value("code"), 0);
    scenario.barcodes = stringsOf(root.value("barcodes"));

    const QJsonObject twain = root.value("twain").toObject();
    // A missing manager key leaves the manager available.
    scenario.twainManager = twain.value("manager").toBool(true);
    for (const QJsonValue &source : twain.value("sources").toArray()) {
        TwainSource identity;
        // A source may be a bare string that names only the product; manufacturer and family then
        // stay empty.
        if (source.isObject()) {
            const QJsonObject fields = source.toObject();
            identity.productName = fields.value("productName").toString().toLatin1();
            identity.manufacturer = fields.value("manufacturer").toString().toLatin1();
            identity.productFamily = fields.value("productFamily").toString().toLatin1();
        } else {
            identity.productName = source.toString().toLatin1();
        }
        scenario.twainSources << identity;
    }

    const QJsonObject canon = root.value("canon").toObject();
    scenario.canonDevices = stringsOf(canon.value("devices"));
    // This records whether listResult was given at all, since the 0 read from a missing key can't
    // be told apart from an explicit 0.
    scenario.canonListResultSet = canon.contains("listResult");
    scenario.canonListResult = intOf(canon.value("listResult"), 0);
    scenario.canonInitResult = intOf(canon.value("initResult"), 0);
    scenario.canonSetScannerResult = intOf(canon.value("setScannerResult"), 0);
    scenario.canonSetScanParamResult = intOf(canon.value("setScanParamResult"), 0);
    scenario.canonOutputDir = folderOf(canon.value("outputDir"), baseDir);
    for (const QJsonValue &value : canon.value("questions").toArray()) {
        const QJsonObject fields = value.toObject();
        Question question;
        question.stack = intOf(fields.value("stack"), 0);
        question.beforePage = intOf(fields.value("beforePage"), 1);
        question.message = static_cast<unsigned int>(intOf(fields.value("message"), 0));
        question.kind = intOf(fields.value("kind"), 0);
        question.number = intOf(fields.value("number"), 0);
        scenario.canonQuestions << question;
    }

    const QJsonObject panasonic = root.value("panasonic").toObject();
    scenario.panasonicScanners = stringsOf(panasonic.value("scanners"));
    scenario.panasonicInitDetail = intOf(panasonic.value("initDetail"), 0);

    const QJsonObject huago = root.value("huago").toObject();
    scenario.huagoPresent = huago.value("present").toBool(false);
    scenario.huagoGetParamsResult = intOf(huago.value("getParamsResult"), 0);
    scenario.huagoSetParamsResult = intOf(huago.value("setParamsResult"), 0);
    scenario.huagoStartResult = intOf(huago.value("startResult"), 0);
    scenario.huagoStopResult = intOf(huago.value("stopResult"), 0);
    scenario.huagoStopFailures = intOf(huago.value("stopFailures"), -1);
    scenario.huagoNoPaperRecord = huago.value("noPaperRecord").toBool(false);
    scenario.huagoPagesAfterStop = intOf(huago.value("pagesAfterStop"), 0);
    return scenario;
}

int Scenario::pagesInStack(int stack) const
{
    // Stacks count from 1, and past the end of the list the last entry repeats. With stacks {2,5},
    // stack 1 gives 2 and stacks 2 and 3 give 5. Stack 0, before any stack has started, gives 0.
    if (stacks.isEmpty() || stack < 1) {
        return 0;
    }
    return stacks.value(qMin(stack, stacks.size()) - 1);
}

int Scenario::errorBeforePage(int stack, int page) const
{
    // The fault fires only when a code is set and the page equals errorPage. With stack 1, page 3
    // and code 7, (1,3) gives 7 and (2,3) gives 0, unless errorStack is 0, which matches every
    // stack.
    if (errorCode == 0 || errorPage < 1 || page != errorPage) {
        return 0;
    }
    return errorStack == 0 || errorStack == stack ? errorCode : 0;
}

QString Scenario::barcodeOfPage(int runningPage) const
{
    // Running pages count from 1. A page below 1 or past the end of the list gets an empty string
    // from QList::value.
    return barcodes.value(runningPage - 1);
}
