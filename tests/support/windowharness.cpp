/*
 * Builds and tears down a test's surroundings. Every constructor goes through the Options form,
 * which enters a fresh working folder, makes a watcher, starts the cloud if asked, and then sets
 * the environment overrides, saving each old value. Errors are kept in error rather than thrown,
 * so a caller checks isValid after construction. The destructor undoes the steps in a fixed order
 * and finally restores the environment in reverse.
 */
#include "windowharness.h"

#include "globals.h"
#include "localcloud.h"
#include "modalwatcher.h"
#include "scanmain.h"
#include "scansession.h"
#include "scopedworkdir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

WindowHarness::Options withFixture(const QByteArray &cloudFixture)
{
    WindowHarness::Options options;
    options.cloud->fixtureJson = cloudFixture;
    return options;
}

}  // namespace

WindowHarness::WindowHarness() : WindowHarness(Options()) {}

WindowHarness::WindowHarness(const QByteArray &cloudFixture)
    : WindowHarness(withFixture(cloudFixture))
{}

WindowHarness::WindowHarness(const Options &options)
    : workDir_(std::make_unique<ScopedWorkDir>()), watcher_(std::make_unique<ModalWatcher>())
{
    // Starts with nobody logged in, whatever an earlier test left in the shared token and user id.
    accessToken.clear();
    userId.clear();
    // When the cloud fails, the overrides are not applied and error already holds the reason.
    if (options.cloud && !startCloud(*options.cloud)) {
        return;
    }
    for (const auto &variable : options.environment) {
        setEnvironment(variable.first, variable.second);
    }
}

WindowHarness::~WindowHarness()
{
    // Cleared first, because the window it pointed at has already ended.
    eventReceiver = nullptr;
    // Only a scanner this harness installed is removed; one set by other means stays.
    if (scannerInstalled) {
        currentScanner.reset();
    }
    cloud_.reset();
    watcher_.reset();
    workDir_.reset();
    accessToken.clear();
    userId.clear();
    restoreEnvironment();
}

ScriptedScanner *WindowHarness::installScanner(int pagesPerStack,
                                               ScriptedScanner::Delivery delivery)
{
    auto scanner = std::make_unique<ScriptedScanner>(pagesPerStack, delivery);
    ScriptedScanner *installed = scanner.get();
    currentScanner = std::move(scanner);
    scannerInstalled = true;
    return installed;
}

bool WindowHarness::showMainWindow(ScanMain &window)
{
    eventReceiver = &window;
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

bool WindowHarness::waitForArchives(ScanMain &window)
{
    // Handles the pages the scanner already posted, so archives they begin count as packing before
    // the check below.
    QCoreApplication::sendPostedEvents(&window);
    auto *session = window.findChild<ScanSession *>();
    if (!session) {
        qFatal("ScanMain has no ScanSession");
    }
    QEventLoop loop;
    // Runs after each archive written or failed, and ends the loop only when none is still
    // packing.
    auto quitWhenAllDone = [&] {
        if (!session->isPacking()) {
            loop.quit();
        }
    };
    QObject::connect(session, &ScanSession::archiveWritten, &loop, quitWhenAllDone);
    QObject::connect(session, &ScanSession::archiveFailed, &loop, quitWhenAllDone);
    // Only a hang takes this long: a slow machine is still waited for.
    QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
    // If nothing is packing the loop is never entered; otherwise exec returns 0 from quit and 1
    // from the timeout.
    return !session->isPacking() || loop.exec() == 0;
}

bool WindowHarness::startCloud(const CloudSim::Options &options)
{
    cloud_ = std::make_unique<CloudSim>(options);
    if (!cloud_->start()) {
        error = cloud_->errorString();
        return false;
    }
    // The cloud stays up, but the harness is invalid because the client would not reach it.
    if (!pointClientAt(*cloud_)) {
        error = QStringLiteral("the client's configuration does not name the local cloud");
        return false;
    }
    // Set through setEnvironment, so the destructor restores these too.
    setEnvironment("SCAN_EXAM_WEB", cloud_->examWebFrontEnd().toUtf8());
    setEnvironment("SCAN_OSS_ENDPOINT", cloud_->baseUrl().toUtf8());
    setEnvironment("SCAN_UPDATE_SERVER", cloud_->updateServerUrl().toUtf8());
    return true;
}

void WindowHarness::setEnvironment(const QByteArray &name, const QByteArray &value)
{
    // Each change saves the value it replaces as its own entry, even for a name set twice.
    SavedVariable saved{name, std::nullopt};
    if (qEnvironmentVariableIsSet(name.constData())) {
        saved.value = qgetenv(name.constData());
    }
    savedEnvironment << saved;
    // A failed set records an error but keeps the saved entry, so restoring still covers it.
    if (!qputenv(name.constData(), value)) {
        error = QStringLiteral("%1 could not be set").arg(QString::fromLatin1(name));
    }
}

void WindowHarness::restoreEnvironment()
{
    // Backwards: a variable set twice gets back the value it had before the first time.
    while (!savedEnvironment.isEmpty()) {
        const SavedVariable saved = savedEnvironment.takeLast();
        if (saved.value) {
            qputenv(saved.name.constData(), *saved.value);
        } else {
            qunsetenv(saved.name.constData());
        }
    }
}
