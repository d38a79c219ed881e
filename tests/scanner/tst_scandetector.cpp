/*
 * Runs ScanDetector against a scripted TWAIN scenario. The tests check which backend replaces the
 * global currentScanner, which product name the detector reports, what ShowDevice title is posted,
 * and the sequence of TWAIN messages sent. detect opens a CTwain session on the test's own window
 * and exposes it through the global twainSession only while the detector is constructed. It then
 * processes events so the posted ShowDevice reaches the ScanEventLog. init installs a fresh
 * default backend before every test, so any replacement shows as a change of class.
 */
#include "appconstants.h"
#include "canon.h"
#include "ctwain.h"
#include "globals.h"
#include "hg.h"
#include "modalwatcher.h"
#include "panasonic.h"
#include "scandefault.h"
#include "scandetector.h"
#include "scaneventlog.h"
#include "scannerscenario.h"
#include "showdeviceevent.h"

#include <QJsonArray>
#include <QWidget>
#include "scanparamfixture.h"

#include <QtTest>

#include <memory>

using namespace ScanParamFixture;

namespace {

// Same mapping as in the scan tests: the first cast that succeeds gives the name.
QString backendName(const Scan *scanner)
{
    if (dynamic_cast<const Canon *>(scanner)) {
        return QStringLiteral("Canon");
    }
    if (dynamic_cast<const Panasonic *>(scanner)) {
        return QStringLiteral("Panasonic");
    }
    if (dynamic_cast<const Hg *>(scanner)) {
        return QStringLiteral("Hg");
    }
    if (dynamic_cast<const ScanDefault *>(scanner)) {
        return QStringLiteral("ScanDefault");
    }
    return QStringLiteral("unknown");
}

// Each product name becomes one source with a fixed manufacturer and family. manager false makes
// the data source manager fail to open.
QJsonObject twainScenario(const QStringList &productNames, bool manager = true)
{
    QJsonArray sources;
    for (const QString &name : productNames) {
        sources << QJsonObject{
            {"productName", name}, {"manufacturer", "Maker"}, {"productFamily", "Family"}};
    }
    return QJsonObject{{"twain", QJsonObject{{"manager", manager}, {"sources", sources}}}};
}

}  // namespace

class TestScanDetector : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void choosesTheBackendOfTheFirstMatch_data();
    void choosesTheBackendOfTheFirstMatch();
    void carriesTheScanParametersOverToTheNewBackend();
    void keepsTheDefaultWhenTheManagerDoesNotOpen();
    void opensTheManagerAsItsOwnApplicationAndClosesItAtTheEnd();

private:
    // Opens the TWAIN session on a window of its own and detects, as start-up does.
    std::unique_ptr<ScanDetector> detect();

    ScanEventLog log;
    // Never shown; it only supplies the native handle the session opens on.
    QWidget window;
};

void TestScanDetector::init()
{
    currentScanner = std::make_unique<ScanDefault>();
    eventReceiver = &log;
    log.clear();
}

void TestScanDetector::cleanup()
{
    eventReceiver = nullptr;
    twainSession = nullptr;
}

std::unique_ptr<ScanDetector> TestScanDetector::detect()
{
    // The session is destroyed when detect returns, so twainSession is set only while the detector
    // is being constructed.
    CTwain twain(window.winId());
    twainSession = &twain;
    auto detector = std::make_unique<ScanDetector>();
    twainSession = nullptr;
    // Delivers the ShowDevice event the detector posted.
    QCoreApplication::processEvents();
    return detector;
}

void TestScanDetector::choosesTheBackendOfTheFirstMatch_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("lastTested");

    // The title shown whenever no brand is found.
    const QString none = QStringLiteral("设备未连接");
    // The rows show the rules. Sources are tried in case-insensitive descending order of product
    // name, stopping at the first with a keyword, and productName is the last one tried. Within
    // one name PANASONIC ranks above CANON and CANON above KV. In the no-brand row the names sort
    // in descending order, so the one that sorts first ascending is tried last and reported.
    QTest::newRow("descending: Panasonic before Canon")
        << QStringList{"Canon DR-M160II", "Panasonic KV-S1057C"} << "PANASONIC"
        << "Panasonic"
        << "Panasonic KV-S1057C"
        << "Panasonic KV-S1057C";
    QTest::newRow("order ignores case") << QStringList{"canon DR-C240", "KV-S1057C"} << "KV"
                                        << "Panasonic"
                                        << "KV-S1057C"
                                        << "KV-S1057C";
    QTest::newRow("unmatched sources are passed over")
        << QStringList{"Canon DR-M160II", "Zeta Z100"} << "CANON"
        << "Canon"
        << "Canon DR-M160II"
        << "Canon DR-M160II";
    QTest::newRow("CANON before KV in one name") << QStringList{"Canon KV Edition"} << "CANON"
                                                 << "Canon"
                                                 << "Canon KV Edition"
                                                 << "Canon KV Edition";
    QTest::newRow("PANASONIC before CANON in one name")
        << QStringList{"Canon by Panasonic"} << "PANASONIC"
        << "Panasonic"
        << "Canon by Panasonic"
        << "Canon by Panasonic";
    QTest::newRow("KV anywhere, any case") << QStringList{"Fujitsu fi-7160 xkVz"} << "KV"
                                           << "Panasonic"
                                           << "Fujitsu fi-7160 xkVz"
                                           << "Fujitsu fi-7160 xkVz";
    QTest::newRow("HuaGoScan in mixed case") << QStringList{"HuaGoScan G100 TWAIN"} << "HUAGOSCAN"
                                             << "Hg"
                                             << "HuaGoScan G100 TWAIN"
                                             << "HuaGoScan G100 TWAIN";
    QTest::newRow("Cumtenn in any case") << QStringList{"cUmTeNn S500"} << "CUMTENN"
                                         << "Hg"
                                         << "cUmTeNn S500"
                                         << "cUmTeNn S500";
    QTest::newRow("Latin-1 bytes")
        << QStringList{QStringLiteral("Numériseur Canon ©")} << "CANON"
        << "Canon" << QStringLiteral("Numériseur Canon ©") << QStringLiteral("Numériseur Canon ©");
    QTest::newRow("no brand") << QStringList{"Epson DS-530", "Fujitsu fi-7160"} << ""
                              << "ScanDefault" << none << "Epson DS-530";
    // With no sources nothing is tried, so productName stays empty.
    QTest::newRow("no sources") << QStringList{} << ""
                                << "ScanDefault" << none << "";
}

void TestScanDetector::choosesTheBackendOfTheFirstMatch()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, brand);
    QFETCH(QString, backend);
    QFETCH(QString, shown);
    QFETCH(QString, lastTested);
    ScannerScenario scenario(twainScenario(sources));
    QVERIFY(scenario.isValid());

    const std::unique_ptr<ScanDetector> detector = detect();

    QCOMPARE(detector->brand, brand);
    QCOMPARE(detector->productName, lastTested);
    QCOMPARE(backendName(currentScanner.get()), backend);
    // Exactly one ShowDevice is posted per detection, titled with the matched source or the
    // not-connected text.
    QCOMPARE(log.outline(), QStringList{QStringLiteral("ShowDevice")});
    QCOMPARE(log.entries.first().title, shown);
}

void TestScanDetector::carriesTheScanParametersOverToTheNewBackend()
{
    ScannerScenario scenario(twainScenario({QStringLiteral("Panasonic KV-S1057C")}));
    fillEveryField(currentScanner->param);
    const QStringList before = fieldsOf(currentScanner->param);

    detect();

    QCOMPARE(backendName(currentScanner.get()), QStringLiteral("Panasonic"));
    QCOMPARE(fieldsOf(currentScanner->param), before);
    // The new backend must still go through open and setParams on its first run.
    QVERIFY(currentScanner->needInit());
}

void TestScanDetector::keepsTheDefaultWhenTheManagerDoesNotOpen()
{
    // The manager fails to open, so no source is listed.
    ScannerScenario scenario(twainScenario({QStringLiteral("Panasonic KV-S1057C")}, false));
    ModalWatcher watcher;
    Scan *const before = currentScanner.get();
    fillEveryField(currentScanner->param);

    const std::unique_ptr<ScanDetector> detector = detect();

    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("初始化Twain接口：打开数据源管理器失败！"));
    // The same object is kept, not a new default.
    QCOMPARE(currentScanner.get(), before);
    QCOMPARE(detector->brand, QString());
    QCOMPARE(log.outline(), QStringList{QStringLiteral("ShowDevice")});
    QCOMPARE(log.entries.first().title, QStringLiteral("设备未连接"));
    // The third field still reads as it did after fillEveryField.
    QCOMPARE(fieldsOf(currentScanner->param).at(2), QStringLiteral("双面扫描"));
}

void TestScanDetector::opensTheManagerAsItsOwnApplicationAndClosesItAtTheEnd()
{
    ScannerScenario scenario(twainScenario({QStringLiteral("Canon DR-M160II")}));

    detect();

    const QList<QJsonObject> calls = scenario.calls(QStringLiteral("twain"));
    QVERIFY(!calls.isEmpty());
    const QJsonObject open = calls.first();
    // The first call opens the manager with a window and the application identity below.
    QCOMPARE(open.value("message").toInt(), MSG_OPENDSM);
    QCOMPARE(open.value("window").toBool(), true);
    const QJsonObject origin = open.value("origin").toObject();
    QCOMPARE(origin.value("ProductName").toString(), QStringLiteral("QV Twain"));
    QCOMPARE(origin.value("Manufacturer").toString(), QStringLiteral("Korvex"));
    QCOMPARE(origin.value("ProductFamily").toString(), QStringLiteral("Generic"));
    QCOMPARE(origin.value("Info").toString(), QStringLiteral("1.0"));
    QCOMPARE(origin.value("MajorNum").toInt(), 1);
    QCOMPARE(origin.value("MinorNum").toInt(), 0);
    QCOMPARE(origin.value("Language").toInt(), TWLG_USA);
    QCOMPARE(origin.value("Country").toInt(), TWCY_USA);
    QCOMPARE(origin.value("ProtocolMajor").toInt(), 1);
    QCOMPARE(origin.value("ProtocolMinor").toInt(), 8);
    QCOMPARE(origin.value("SupportedGroups").toInt(), 3);
    // Listed, then closed; no source was ever opened.
    QList<int> messages;
    for (const QJsonObject &call : calls) {
        messages << call.value("message").toInt();
    }
    // With one source, the listing is GETFIRST and then a GETNEXT that ends it, followed straight
    // by the close.
    QCOMPARE(messages, (QList<int>{MSG_OPENDSM, MSG_GETFIRST, MSG_GETNEXT, MSG_CLOSEDSM}));
}

QTEST_MAIN(TestScanDetector)
#include "tst_scandetector.moc"
