/*
 * Checks what the client does when the scanner libraries it loads by name are absent from the
 * application directory. initTestCase first makes sure none of them is there. init and cleanup
 * give each test a fresh ScopedWorkDir and route events into the member ScanEventLog. They also
 * reset the globals a test sets: eventReceiver, twainSession and currentScanner. The three tests
 * drive TWAIN detection, a `Canon` scan object and a `Panasonic` scan object, then check which
 * modal boxes ModalWatcher saw and which notices reached the log.
 */
#include "appconstants.h"
#include "canon.h"
#include "ctwain.h"
#include "globals.h"
#include "modalwatcher.h"
#include "panasonic.h"
#include "scandefault.h"
#include "scandetector.h"
#include "scaneventlog.h"
#include "scopedworkdir.h"
#include "tipevent.h"

#include <QWidget>
#include <QtTest>

#include <memory>

// This test's application directory holds none of the libraries the client loads by name.
class TestVendorLibrariesMissing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void detectionReportsTheMissingManagerAndKeepsTheDefault();
    void canonReportsNoDeviceInsteadOfCallingIntoNothing();
    void panasonicReportsTheMissingToolkitOnce();

private:
    std::unique_ptr<ScopedWorkDir> workDir;
    ScanEventLog log;
};

void TestVendorLibrariesMissing::initTestCase()
{
    // Every later test assumes these loads fail, so a copy left in the application directory stops
    // the run here, with the found name as the message.
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString &name : {QStringLiteral("TWAIN_32.DLL"), QStringLiteral("CP3API.DLL"),
                                AppConstants::panasonicLibrary}) {
        QVERIFY2(!QFile::exists(appDir + '/' + name), qPrintable(name));
    }
}

void TestVendorLibrariesMissing::init()
{
    workDir = std::make_unique<ScopedWorkDir>();
    // Events the client raises go to the global eventReceiver, which points at this test's log
    // until cleanup.
    eventReceiver = &log;
    log.clear();
}

void TestVendorLibrariesMissing::cleanup()
{
    // twainSession points at a CTwain that was a local of the finished test, so it is cleared here
    // along with the other globals.
    eventReceiver = nullptr;
    twainSession = nullptr;
    currentScanner.reset();
    workDir.reset();
}

void TestVendorLibrariesMissing::detectionReportsTheMissingManagerAndKeepsTheDefault()
{
    currentScanner = std::make_unique<ScanDefault>();
    currentScanner->param.courseName = QStringLiteral("物理");
    // Detection must keep the existing scanner object, so its address and a parameter set on it
    // are compared afterwards.
    Scan *const before = currentScanner.get();
    ModalWatcher watcher;
    QWidget window;

    CTwain twain(window.winId());
    twainSession = &twain;
    ScanDetector detector;
    // Lets queued events reach the log and lets the watcher record any box before the checks.
    QCoreApplication::processEvents();

    // Exactly one box is shown, the error for the missing TWAIN_32 library, and no source is
    // listed.
    QCOMPARE(watcher.seen.size(), 1);
    QCOMPARE(watcher.seen.first().title, QStringLiteral("错误"));
    QCOMPARE(watcher.seen.first().text, QStringLiteral("不能载入TWAIN_32库！"));
    QVERIFY(twain.sources.isEmpty());
    QCOMPARE(currentScanner.get(), before);
    QCOMPARE(currentScanner->param.courseName, QStringLiteral("物理"));
    // The only log entry is a ShowDevice notice.
    QCOMPARE(log.outline(), QStringList{QStringLiteral("ShowDevice")});
    QCOMPARE(log.entries.first().title, QStringLiteral("设备未连接"));
}

void TestVendorLibrariesMissing::canonReportsNoDeviceInsteadOfCallingIntoNothing()
{
    currentScanner = std::make_unique<Canon>();
    ModalWatcher watcher;

    // With no library, init and close return -1 and run returns 1, and none of them calls into the
    // absent library.
    QCOMPARE(currentScanner->init(), -1);
    QCOMPARE(currentScanner->run(), 1);
    QCOMPARE(currentScanner->close(), -1);
    QCoreApplication::processEvents();

    // One notice, from the scan; nothing was selected and no box was shown.
    QCOMPARE(log.outline(), QStringList{QStringLiteral("Tip")});
    QCOMPARE(log.entries.first().title, AppConstants::deviceNotConnectedMessage.at(0));
    QCOMPARE(log.entries.first().text, AppConstants::deviceNotConnectedMessage.at(1));
    QCOMPARE(watcher.seen.size(), 0);
}

void TestVendorLibrariesMissing::panasonicReportsTheMissingToolkitOnce()
{
    currentScanner = std::make_unique<Panasonic>();
    // The cast is sound because the object was created as a Panasonic on the line above.
    auto &panasonic = static_cast<Panasonic &>(*currentScanner);
    ModalWatcher watcher;

    // Five calls against the missing toolkit must produce exactly one notice in the log and no
    // modal box.
    QCOMPARE(panasonic.init(), -1);
    QCOMPARE(panasonic.open(), 1);
    QCOMPARE(panasonic.scanExec(), -1);
    QCOMPARE(panasonic.scan(), 1);
    QCOMPARE(panasonic.close(), -1);
    QCoreApplication::processEvents();

    QCOMPARE(log.outline(), QStringList{QStringLiteral("Tip")});
    QCOMPARE(log.entries.first().title, QStringLiteral("找不到动态链接库"));
    QCOMPARE(log.entries.first().text,
             QStringLiteral("动态链接库PacsAplIF.dll文件丢失，请重新安装Quorrel解决。"));
    QCOMPARE(watcher.seen.size(), 0);
}

QTEST_MAIN(TestVendorLibrariesMissing)
#include "tst_vendorlibrariesmissing.moc"
