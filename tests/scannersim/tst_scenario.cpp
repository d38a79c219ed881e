// The scenario that all simulated scanners share: the shipped ones, the fallback and the stacks.

#include "scenario.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

// Each test points Scenario::environmentVariable() at a scenario file and reads it back with
// Scenario::load(). The exception is stacksAndFaults, which parses JSON text directly with
// Scenario::fromJson().
class TestScenario : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void shippedScenariosDescribeOneScanner_data();
    void shippedScenariosDescribeOneScanner();
    void demoScenariosShowTheirCase_data();
    void demoScenariosShowTheirCase();
    void unusableFileGivesTheDefault_data();
    void unusableFileGivesTheDefault();
    void relativeFoldersFollowTheFile();
    void stacksAndFaults_data();
    void stacksAndFaults();
};

// QtTest calls this after every test function, so a file named by one test never reaches the next
// test or a test that expects the built-in default.
void TestScenario::cleanup()
{
    qunsetenv(Scenario::environmentVariable());
}

void TestScenario::shippedScenariosDescribeOneScanner_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("brand");
    QTest::newRow("panasonic") << "panasonic.json"
                               << "PANASONIC";
    QTest::newRow("canon") << "canon.json"
                           << "CANON";
    QTest::newRow("huago") << "huago.json"
                           << "HUAGOSCAN";
}

void TestScenario::shippedScenariosDescribeOneScanner()
{
    QFETCH(QString, file);
    QFETCH(QString, brand);
    // Scenario::load() reads the file the variable names, so the variable must be set before the
    // call.
    qputenv(Scenario::environmentVariable(), QFile::encodeName(QDir(SCENARIO_DIR).filePath(file)));
    const Scenario scenario = Scenario::load();
    QCOMPARE(scenario.twainSources.size(), 1);
    QVERIFY(QString::fromLatin1(scenario.twainSources.first().productName)
                .contains(brand, Qt::CaseInsensitive));
    // The device the brand's library drives is there, and no other.
    QCOMPARE(!scenario.panasonicScanners.isEmpty(), brand == "PANASONIC");
    QCOMPARE(!scenario.canonDevices.isEmpty(), brand == "CANON");
    QCOMPARE(scenario.huagoPresent, brand == "HUAGOSCAN");
    if (brand == "CANON") {
        // The Canon device name itself carries the brand in capitals, because contains() compares
        // case-sensitively here.
        QVERIFY(scenario.canonDevices.first().contains("CANON"));
    }
}

void TestScenario::demoScenariosShowTheirCase_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sources");  // TWAIN sources, none: the device is not connected
    QTest::addColumn<int>("pages");    // of the first stack
    QTest::newRow("no scanner") << "none.json" << 0 << 3;
    QTest::newRow("a long stack") << "long-stack.json" << 1 << 120;
}

void TestScenario::demoScenariosShowTheirCase()
{
    QFETCH(QString, file);
    QFETCH(int, sources);
    QFETCH(int, pages);
    const QString path = QDir(SCENARIO_DIR).filePath(file);
    // Without this check, a missing file would fall back to the default scenario, and the failure
    // would show up as a wrong count instead of a missing file.
    QVERIFY(QFileInfo::exists(path));
    qputenv(Scenario::environmentVariable(), QFile::encodeName(path));
    const Scenario scenario = Scenario::load();
    QCOMPARE(scenario.twainSources.size(), sources);
    QCOMPARE(scenario.pagesInStack(1), pages);
}

void TestScenario::unusableFileGivesTheDefault_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"pages\": ");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
    QTest::newRow("missing") << QByteArray();
}

// Unreadable text, a JSON array instead of an object, and a file that doesn't exist all fall back
// to the same built-in scenario. It has one TWAIN source "Panasonic KV-S1057C", one Panasonic
// scanner "KV-S1057C" and three pages in the first stack.
void TestScenario::unusableFileGivesTheDefault()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("scenario.json");
    // The "missing" row has empty content, so no file is written and the variable names a path
    // that doesn't exist in the empty folder.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    qputenv(Scenario::environmentVariable(), QFile::encodeName(path));
    const Scenario scenario = Scenario::load();
    QCOMPARE(scenario.twainSources.size(), 1);
    QCOMPARE(scenario.twainSources.first().productName, QByteArray("Panasonic KV-S1057C"));
    QCOMPARE(scenario.panasonicScanners, QStringList{"KV-S1057C"});
    QCOMPARE(scenario.pagesInStack(1), 3);
}

void TestScenario::relativeFoldersFollowTheFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("scenario.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // recordDir is relative, so it resolves against the folder holding the scenario file, here
    // dir. canon.outputDir is absolute, so it is kept as written.
    file.write(R"({"recordDir": "record", "canon": {"outputDir": "/absolute/pages"}})");
    file.close();
    qputenv(Scenario::environmentVariable(), QFile::encodeName(file.fileName()));
    const Scenario scenario = Scenario::load();
    QCOMPARE(scenario.recordDir, QDir(dir.path()).filePath("record"));
    QCOMPARE(scenario.canonOutputDir, QStringLiteral("/absolute/pages"));
}

void TestScenario::stacksAndFaults_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QList<int>>("pages");   // of stacks 1 to 3
    QTest::addColumn<QList<int>>("errors");  // before page 2 of stacks 1 to 3
    QTest::newRow("one count for all") << QByteArray(R"({"pages": {"perStack": 2}})")
                                       << QList<int>{2, 2, 2} << QList<int>{0, 0, 0};
    // A perStack list gives the stacks in order, and its last entry serves every later stack: [4,
    // 1] gives 4, 1, 1. An error without a stack applies to stack 1 only.
    QTest::newRow("the last count repeats")
        << QByteArray(R"({"pages": {"perStack": [4, 1]}, "error": {"page": 2, "code": -4426}})")
        << QList<int>{4, 1, 1} << QList<int>{-4426, 0, 0};
    // Stack 0 puts the fault in every stack, and the code may be given as a numeric string.
    QTest::newRow("a fault in every stack")
        << QByteArray(R"({"error": {"stack": 0, "page": 2, "code": "229377"}})")
        << QList<int>{3, 3, 3} << QList<int>{229377, 229377, 229377};
    // A stack number from 1 up puts the fault in that stack alone. Stacks without a page count
    // keep the default of 3.
    QTest::newRow("a fault in stack 2")
        << QByteArray(R"({"error": {"stack": 2, "page": 2, "code": 22}})") << QList<int>{3, 3, 3}
        << QList<int>{0, 22, 0};
}

void TestScenario::stacksAndFaults()
{
    QFETCH(QByteArray, json);
    QFETCH(QList<int>, pages);
    QFETCH(QList<int>, errors);
    QString error;
    // fromJson takes the text and an empty base folder, and reports any parse problem through
    // error, which must stay empty for all these rows.
    const Scenario scenario = Scenario::fromJson(json, QString(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    for (int stack = 1; stack <= 3; ++stack) {
        QCOMPARE(scenario.pagesInStack(stack), pages.at(stack - 1));
        QCOMPARE(scenario.errorBeforePage(stack, 2), errors.at(stack - 1));
        // Page 1 never gets a fault, since every row places it before page 2.
        QCOMPARE(scenario.errorBeforePage(stack, 1), 0);
    }
}

QTEST_GUILESS_MAIN(TestScenario)
#include "tst_scenario.moc"
