/*
 * Checks the Scan base class's run sequence and failure handling through FakeBackend, and the
 * default backend's not-connected tip. It also checks ScanDetector replacing the global
 * currentScanner with its param carried over, and page numbering when pages arrive concurrently
 * through the Hg image callback. Tests that read posted events point the global eventReceiver at a
 * TipCollector and restore the earlier receiver afterwards. startsAsNotConnectedDefault must stay
 * the first slot: QtTest runs slots in declaration order, and later tests replace currentScanner.
 */
#include "appconstants.h"
#include "canon.h"
#include "changenumberevent.h"
#include "fileutil.h"
#include "globals.h"
#include "hg.h"
#include "hgscannersdk.h"
#include "modalwatcher.h"
#include "panasonic.h"
#include "scan.h"
#include "scandefault.h"
#include "scandetector.h"
#include "tipevent.h"

#include "scanparamfixture.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace ScanParamFixture;

namespace {

// A backend that logs its calls and can fail in `open` or `setParams`.
class FakeBackend : public Scan
{
public:
    // Chooses which call throws: a std::runtime_error from open, a std::invalid_argument from
    // setParams, or a plain int from open, which is not a std::exception.
    enum class Throw { Nothing, StdInOpen, StdInSetParams, OtherInOpen };

    Throw failure = Throw::Nothing;
    // Names of the overridden calls, in the order run made them.
    QStringList calls;

    int scan() override
    {
        calls << QStringLiteral("scan");
        return 0;
    }
    void stop() override { calls << QStringLiteral("stop"); }
    int init() override
    {
        calls << QStringLiteral("init");
        return 0;
    }
    int close() override
    {
        calls << QStringLiteral("close");
        return 0;
    }
    int open() override
    {
        calls << QStringLiteral("open");
        if (failure == Throw::StdInOpen) {
            throw std::runtime_error("设备忙 (busy)");
        }
        if (failure == Throw::OtherInOpen) {
            throw 42;
        }
        return 0;
    }
    void setParams() override
    {
        calls << QStringLiteral("setParams");
        if (failure == Throw::StdInSetParams) {
            throw std::invalid_argument("DPI 0");
        }
    }
};

// Stands in for the main window: collects the tips and page counts that reach it.
class TipCollector : public QObject
{
public:
    QList<QPair<QString, QString>> tips;
    QList<int> pageCounts;

protected:
    // Records both event types and accepts them; anything else goes to QObject.
    bool event(QEvent *event) override
    {
        if (event->type() == TipEvent::staticType()) {
            auto *tip = static_cast<TipEvent *>(event);
            tips << qMakePair(tip->title(), tip->text());
            return true;
        }
        if (event->type() == ChangeNumberEvent::staticType()) {
            pageCounts << static_cast<ChangeNumberEvent *>(event)->number();
            return true;
        }
        return QObject::event(event);
    }
};

// Maps the object's dynamic type to the name the data rows use; the first cast that succeeds
// decides.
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

}  // namespace

class TestScan : public QObject
{
    Q_OBJECT

private slots:
    void startsAsNotConnectedDefault();

    void runOpensAndAppliesOnlyWhileNeeded();
    void stdExceptionShowsBoxAndStillScans_data();
    void stdExceptionShowsBoxAndStillScans();
    void otherExceptionsAreNotCaught();

    void defaultBackendTipsOncePerRunAndStaysUninitialised();

    void paramCarriesOverToReplacement_data();
    void paramCarriesOverToReplacement();
    void pagesFromLibraryThreadsTakeOneNumberAndFileEach();
};

void TestScan::startsAsNotConnectedDefault()
{
    // The backend created before main, as every run of the client first sees it.
    QVERIFY(dynamic_cast<ScanDefault *>(currentScanner.get()));
    QVERIFY(currentScanner->needInit());
    QCOMPARE(currentScanner->param.sideMode, 1);
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), 0);
    QVERIFY(currentScanner->param.batchDir.isEmpty());
    QVERIFY(currentScanner->imageTypeName.isEmpty());
}

void TestScan::runOpensAndAppliesOnlyWhileNeeded()
{
    FakeBackend backend;
    QVERIFY(backend.needInit());

    // The first run opens, applies parameters and scans, then clears needInit.
    QCOMPARE(backend.run(), 1);
    QCOMPARE(backend.calls, (QStringList{"open", "setParams", "scan"}));
    QVERIFY(!backend.needInit());

    backend.calls.clear();
    QCOMPARE(backend.run(), 1);
    // With needInit cleared, run only scans.
    QCOMPARE(backend.calls, QStringList{"scan"});

    // setNeedInit forces the next run through open and setParams again.
    backend.setNeedInit();
    QVERIFY(backend.needInit());
    backend.calls.clear();
    backend.run();
    QCOMPARE(backend.calls, (QStringList{"open", "setParams", "scan"}));
}

void TestScan::stdExceptionShowsBoxAndStillScans_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("text");

    // The box text is the fixed prefix followed directly by what() of the exception. A throw in
    // open skips setParams, yet scan still runs.
    QTest::newRow("open") << int(FakeBackend::Throw::StdInOpen) << QStringList{"open", "scan"}
                          << QStringLiteral("发生错误，无法初始化实例设备忙 (busy)");
    QTest::newRow("setParams") << int(FakeBackend::Throw::StdInSetParams)
                               << QStringList{"open", "setParams", "scan"}
                               << QStringLiteral("发生错误，无法初始化实例DPI 0");
}

void TestScan::stdExceptionShowsBoxAndStillScans()
{
    QFETCH(int, failure);
    QFETCH(QStringList, calls);
    QFETCH(QString, text);

    ModalWatcher watcher;
    FakeBackend backend;
    backend.failure = FakeBackend::Throw(failure);

    QCOMPARE(backend.run(), 1);

    QCOMPARE(backend.calls, calls);
    // needInit stays set after a caught exception, so the next run retries the setup.
    QVERIFY(backend.needInit());
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().className, QStringLiteral("QMessageBox"));
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, text);

    // Once the device is ready, the next run tries again and succeeds.
    backend.failure = FakeBackend::Throw::Nothing;
    backend.calls.clear();
    backend.run();
    QCOMPARE(backend.calls, (QStringList{"open", "setParams", "scan"}));
    QVERIFY(!backend.needInit());
    // The successful retry shows no further box.
    QCOMPARE(watcher.seen.size(), 1);
}

void TestScan::otherExceptionsAreNotCaught()
{
    FakeBackend backend;
    backend.failure = FakeBackend::Throw::OtherInOpen;
    // An int is not a std::exception, so it leaves run uncaught. scan is never reached and
    // needInit stays set.
    QVERIFY_EXCEPTION_THROWN(backend.run(), int);
    QCOMPARE(backend.calls, QStringList{"open"});
    QVERIFY(backend.needInit());
}

void TestScan::defaultBackendTipsOncePerRunAndStaysUninitialised()
{
    TipCollector window;
    QObject *previousReceiver = eventReceiver;
    eventReceiver = &window;
    ScanDefault backend;

    // Each run posts one tip and leaves needInit set, so the second run tips again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QCOMPARE(backend.run(), 1);
        QVERIFY(backend.needInit());
        // Delivers only the events posted to window.
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.tips.size(), attempt);
        QCOMPARE(window.tips.last().first, QStringLiteral("设备未连接"));
        QCOMPARE(window.tips.last().second, AppConstants::deviceNotConnectedMessage.at(1));
    }
    eventReceiver = previousReceiver;
}

void TestScan::paramCarriesOverToReplacement_data()
{
    // brand is the keyword a detection would have produced; an empty brand must leave a
    // ScanDefault in place.
    QTest::addColumn<QString>("brand");
    QTest::addColumn<QString>("backend");
    QTest::newRow("CANON") << "CANON"
                           << "Canon";
    QTest::newRow("PANASONIC") << "PANASONIC"
                               << "Panasonic";
    QTest::newRow("KV") << "KV"
                        << "Panasonic";
    QTest::newRow("CUMTENN") << "CUMTENN"
                             << "Hg";
    QTest::newRow("HUAGOSCAN") << "HUAGOSCAN"
                               << "Hg";
    QTest::newRow("no brand") << ""
                              << "ScanDefault";
}

void TestScan::paramCarriesOverToReplacement()
{
    QFETCH(QString, brand);
    QFETCH(QString, backend);
    TipCollector window;
    QObject *previousReceiver = eventReceiver;
    eventReceiver = &window;
    currentScanner = std::make_unique<ScanDefault>();
    // fillEveryField and fieldsOf come from the shared fixture and snapshot every param field as
    // strings for comparison.
    fillEveryField(currentScanner->param);
    const QStringList before = fieldsOf(currentScanner->param);

    // Start-up's replacement itself: without a TWAIN session the detection finds no brand.
    ScanDetector detector;
    QCOMPARE(backendName(currentScanner.get()), QStringLiteral("ScanDefault"));
    detector.brand = brand;
    detector.createBackend();

    QCOMPARE(backendName(currentScanner.get()), backend);
    QCOMPARE(fieldsOf(currentScanner->param), before);
    // The replacement has not been set up yet, so its first run goes through open and setParams.
    QVERIFY(currentScanner->needInit());
    // Posted events reach window while it still exists and before the earlier receiver is
    // restored.
    QCoreApplication::sendPostedEvents(&window);
    eventReceiver = previousReceiver;
}

void TestScan::pagesFromLibraryThreadsTakeOneNumberAndFileEach()
{
    // The HuaGo library hands pages over on threads of its own; several at once must neither
    // share a number nor write over each other's file.
    constexpr int threadCount = 4;
    constexpr int pagesEach = 250;
    QTemporaryDir batch;
    TipCollector window;
    QObject *previousReceiver = eventReceiver;
    eventReceiver = &window;
    // The FileUtil instance is created on this thread before any worker calls it.
    FileUtil::instance();
    currentScanner = std::make_unique<Hg>();
    currentScanner->param.batchDir = batch.path();
    currentScanner->imageTypeName = QStringLiteral(".jpg");

    QList<QThread *> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads << QThread::create([t] {
            for (int i = 0; i < pagesEach; ++i) {
                // Each page's bytes are its own decimal index, 0 to 999. All contents differ, so
                // an overwritten file shows up as a duplicate below.
                const QByteArray bytes = QByteArray::number(t * pagesEach + i);
                HGImageRecord record{};
                record.width = 1;
                record.height = 1;
                record.bitsPerPixel = 8;
                // bytes lives until the end of the iteration, after the callback has returned.
                record.data = reinterpret_cast<const unsigned char *>(bytes.constData());
                record.format = hgFormatJpeg;
                record.byteCount = static_cast<uint32_t>(bytes.size());
                Hg::acquireImageCallback(&record, nullptr);
            }
        });
    }
    for (QThread *thread : threads) {
        thread->start();
    }
    for (QThread *thread : threads) {
        // wait returns false if the thread has not finished within 60 seconds.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    QCoreApplication::sendPostedEvents(&window);
    eventReceiver = previousReceiver;

    constexpr int total = threadCount * pagesEach;
    QCOMPARE(currentScanner->param.pageCount.loadRelaxed(), total);
    // Threads interleave, so the numbers are sorted before comparing. 4 × 250 pages must give each
    // of 1 to 1000 exactly once.
    QList<int> counts = window.pageCounts;
    std::sort(counts.begin(), counts.end());
    QList<int> expected;
    for (int page = 1; page <= total; ++page) {
        expected << page;
    }
    QCOMPARE(counts, expected);
    QSet<QByteArray> contents;
    for (int page = 1; page <= total; ++page) {
        QFile file(QStringLiteral("%1/QVLRN%2.jpg")
                       .arg(batch.path(), FileUtil::instance()->makeFileName(page)));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        contents.insert(file.readAll());
    }
    // 1000 distinct contents across 1000 names means no two pages were written to the same file.
    QCOMPARE(contents.size(), total);
    QVERIFY(window.tips.isEmpty());
    // Puts a default backend back for whatever runs after this test.
    currentScanner = std::make_unique<ScanDefault>();
}

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
