#include "appconstants.h"
#include "globals.h"
#include "modalwatcher.h"
#include "scan.h"
#include "scandefault.h"
#include "tipevent.h"

#include <QSet>
#include <QThread>
#include "scanparamfixture.h"

#include <QtTest>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace ScanParamFixture;

namespace {

// A backend that logs its calls and can fail in `open` or `setParams`.
class FakeBackend : public Scan
{
public:
    enum class Throw { Nothing, StdInOpen, StdInSetParams, OtherInOpen };

    Throw failure = Throw::Nothing;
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

// Stands in for the main window: collects the tips that reach it.
class TipCollector : public QObject
{
public:
    QList<QPair<QString, QString>> tips;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == TipEvent::staticType()) {
            auto *tip = static_cast<TipEvent *>(event);
            tips << qMakePair(tip->title(), tip->text());
            return true;
        }
        return QObject::event(event);
    }
};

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

    void paramCarriesOverToReplacement();
    void pageCountIsSafeAcrossThreads();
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

    QCOMPARE(backend.run(), 1);
    QCOMPARE(backend.calls, (QStringList{"open", "setParams", "scan"}));
    QVERIFY(!backend.needInit());

    backend.calls.clear();
    QCOMPARE(backend.run(), 1);
    QCOMPARE(backend.calls, QStringList{"scan"});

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
    QCOMPARE(watcher.seen.size(), 1);
}

void TestScan::otherExceptionsAreNotCaught()
{
    FakeBackend backend;
    backend.failure = FakeBackend::Throw::OtherInOpen;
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

    for (int attempt = 1; attempt <= 2; ++attempt) {
        QCOMPARE(backend.run(), 1);
        QVERIFY(backend.needInit());
        QCoreApplication::sendPostedEvents(&window);
        QCOMPARE(window.tips.size(), attempt);
        QCOMPARE(window.tips.last().first, QStringLiteral("设备未连接"));
        QCOMPARE(window.tips.last().second, AppConstants::deviceNotConnectedMessage.at(1));
    }
    eventReceiver = previousReceiver;
}

void TestScan::paramCarriesOverToReplacement()
{
    // As the detection does it: copy the block, make the new backend, assign the copy.
    auto previous = std::make_unique<ScanDefault>();
    fillEveryField(previous->param);
    const ScanParam carried = previous->param;
    std::unique_ptr<Scan> replacement = std::make_unique<FakeBackend>();
    replacement->param = carried;
    const ScanParam original = previous->param;
    previous.reset();

    QCOMPARE(fieldsOf(replacement->param), fieldsOf(original));
    QCOMPARE(fieldsOf(ScanParam(replacement->param)), fieldsOf(original));
    QVERIFY(replacement->needInit());
}

void TestScan::pageCountIsSafeAcrossThreads()
{
    // Page callbacks count on a library thread, each using the count it produced to name
    // its page; meanwhile the GUI thread may reset the count when a scan ends.
    constexpr int threadCount = 4;
    constexpr int pagesEach = 20000;
    ScanParam param;
    std::vector<std::vector<int>> produced(threadCount);
    QList<QThread *> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads << QThread::create([&param, &produced, t] {
            for (int i = 0; i < pagesEach; ++i) {
                produced[t].push_back(++param.pageCount);
            }
        });
    }
    for (QThread *thread : threads) {
        thread->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(60000));
        delete thread;
    }

    QCOMPARE(param.pageCount.loadRelaxed(), threadCount * pagesEach);
    QSet<int> numbers;
    for (const std::vector<int> &each : produced) {
        for (int number : each) {
            numbers.insert(number);
        }
    }
    QCOMPARE(numbers.size(), threadCount * pagesEach);

    std::unique_ptr<QThread> counter(QThread::create([&param] {
        for (int i = 0; i < pagesEach; ++i) {
            ++param.pageCount;
        }
    }));
    counter->start();
    param.pageCount = 0;
    QVERIFY(counter->wait(60000));
    const int afterReset = param.pageCount.loadRelaxed();
    QVERIFY2(afterReset >= 0 && afterReset <= pagesEach, QByteArray::number(afterReset));
}

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
