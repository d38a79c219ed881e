/*
 * Drives the real main window in this process against a simulated cloud and a scripted scanner,
 * and measures each scan session. start writes the config and scanner scenario, starts the cloud,
 * shows the window, logs in, picks the exam and ticks automatic upload; each later step needs the
 * earlier one. Each session method sets cloud faults and then calls scan, which triggers the
 * single-sided scan, answers the confirmation dialog and polls the event loop for its condition.
 * endSession then clears the session's files, and the destructor undoes start.
 */
#include "pipelinedriver.h"

#include "appconstants.h"
#include "cloudsim.h"
#include "config.h"
#include "fileutil.h"
#include "globals.h"
#include "localcloud.h"
#include "modalwatcher.h"
#include "panasonic.h"
#include "plaintools.h"
#include "scanmain.h"
#include "scannerscenario.h"
#include "scansession.h"
#include "scopedworkdir.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <unistd.h>

namespace {

// Turns page counts into sheet counts: 40 pages make 20 archives, and start fails unless the
// course's page-number combo sits at this index.
const int pagesPerSheet = 2;  // the demo exam's first course

// Runs the event loop until `condition` holds; false when `timeoutMs` passed first.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is tried before the clock, so one that already holds returns at once; the
    // timeout is only checked between rounds, so it can run over by about 5 ms plus the events
    // handled.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // A nested loop of 5 ms lets timers, replies and queued signals run while this waits.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

}  // namespace

PipelineDriver::PipelineDriver(const QList<int> &stacks) : stacks(stacks) {}

PipelineDriver::~PipelineDriver()
{
    // Only if start got as far as the window: the scanner's temporary page folder is removed
    // before the window goes.
    if (window) {
        FileUtil::instance()->deleteDirectory(Panasonic::tempDirPath());
        window.reset();  // and with it the scanner backend
    }
    // Cleared after the window is gone, so no pointer to it stays behind.
    eventReceiver = nullptr;
    // Only a course folder that did not exist before start is removed, so earlier scans in it are
    // kept.
    if (!courseFolder.isEmpty() && !courseFolderExisted) {
        QDir(courseFolder).removeRecursively();
    }
    cloud.reset();
    watcher.reset();
    scenario.reset();
    workDir.reset();
    accessToken.clear();
    userId.clear();
    qunsetenv("SCAN_EXAM_WEB");
    qunsetenv("SCAN_OSS_ENDPOINT");
}

qint64 PipelineDriver::residentBytes()
{
    // The second field of statm is the resident set in pages: 5000 pages of 4096 bytes give
    // 20,480,000 bytes; -1 when the file cannot be read.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

bool PipelineDriver::start(QString *error)
{
    workDir = std::make_unique<ScopedWorkDir>();
    const QString group = QStringLiteral("CONFIG");
    writeConfig(group, QStringLiteral("IMAGETYPENAME"), QStringLiteral(".jpg"));
    writeConfig(group, QStringLiteral("IMAGETYPEINDEX"), QStringLiteral("3"));  // grey
    writeConfig(group, QStringLiteral("DPI"), QStringLiteral("200"));

    QJsonArray perStack;
    // One entry per stack, in the order the sessions will ask for them.
    for (int pages : stacks) {
        perStack << pages;
    }
    scenario = std::make_unique<ScannerScenario>(
        QJsonObject{{"recordDir", QString()},  // the toolkit records nothing, as a real one
                    {"pages", QJsonObject{{"perStack", perStack}, {"delayMs", 0}, {"dpi", 0}}},
                    {"panasonic", QJsonObject{{"scanners", QJsonArray{"KV-S1057C"}}}}});
    if (!scenario->isValid()) {
        *error = QStringLiteral("cannot write the scanner scenario");
        return false;
    }

    cloud = std::make_unique<CloudSim>();
    if (!cloud->start()) {
        *error = cloud->errorString();
        return false;
    }
    // The client and both environment variables point at the simulated cloud before the window is
    // created.
    pointClientAt(*cloud);
    qputenv("SCAN_EXAM_WEB", cloud->examWebFrontEnd().toUtf8());
    qputenv("SCAN_OSS_ENDPOINT", cloud->baseUrl().toUtf8());
    watcher = std::make_unique<ModalWatcher>();

    currentScanner = std::make_unique<Panasonic>();
    window = std::make_unique<ScanMain>();
    eventReceiver = window.get();
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    window->resize(static_cast<int>(desk.width() * 0.8), static_cast<int>(desk.height() * 0.8));
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        *error = QStringLiteral("the main window was not shown");
        return false;
    }

    Login *login = window->loginDialog();
    login->findChild<QLineEdit *>("lineEditUserName")->setText(QStringLiteral("13800138000"));
    login->findChild<QLineEdit *>("lineEditPassword")->setText(QStringLiteral("demo2024"));
    login->findChild<QPushButton *>("btnSubmit")->click();
    auto *exams = window->findChild<QComboBox *>("comboBoxExams");
    // Waits up to 10 s for a second entry, so index 1 exists.
    if (!waitUntil([exams] { return exams->count() > 1; }, 10000)) {
        *error = QStringLiteral("no exam list after logging in");
        return false;
    }
    exams->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which only user interaction sends, so the signal is
    // emitted by hand.
    emit exams->activated(1);
    auto *schools = window->findChild<QComboBox *>("comboBoxSchool");
    if (!waitUntil([schools] { return schools->count() > 0; }, 10000)) {
        *error = QStringLiteral("no school list for the exam");
        return false;
    }
    if (window->findChild<QComboBox *>("comboBoxPageNum")->currentIndex() != pagesPerSheet) {
        *error = QStringLiteral("the demo course has not %1 pages per sheet").arg(pagesPerSheet);
        return false;
    }
    // The scan output folder for the chosen course, under the executable's directory.
    courseFolder = QStringLiteral("%1/%2/%3")
                       .arg(appDir(), AppConstants::scanFileDir,
                            window->findChild<QComboBox *>("comboBoxCourse")->currentText());
    courseFolderExisted = QDir(courseFolder).exists();

    auto *automatic = window->findChild<QCheckBox *>("checkBoxUpload");
    // Clicked rather than set, so the box's click handlers run; the check afterwards confirms it
    // ended up ticked.
    automatic->click();
    if (!automatic->isChecked()) {
        *error = QStringLiteral("automatic upload could not be ticked");
        return false;
    }
    return true;
}

QAbstractButton *PipelineDriver::button(const char *name) const
{
    return window->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

QString PipelineDriver::packPairDir() const
{
    return currentScanner->param.packPairDir;
}

int PipelineDriver::archivesWaiting() const
{
    // Counts every file in the pack folder, archive or not.
    return QDir(packPairDir()).entryList(QDir::Files).size();
}

QStringList PipelineDriver::toolkitPages() const
{
    const QDir temp(Panasonic::tempDirPath());
    QStringList pages;
    // Sorted by name, the order the reference packs them in.
    for (const QString &name : temp.entryList(QDir::Files, QDir::Name)) {
        pages << temp.filePath(name);
    }
    return pages;
}

bool PipelineDriver::scan(Session &session, const std::function<bool()> &done, int timeoutMs,
                          bool latenessAfterStack)
{
    auto *scanButton = qobject_cast<QToolButton *>(button("btnMain"));
    QAction *singleSided = nullptr;
    // A button without a menu yields an empty list and so the error below.
    for (QAction *action :
         scanButton->menu() ? scanButton->menu()->actions() : QList<QAction *>()) {
        if (action->text() == AppConstants::textSingleSided) {
            singleSided = action;
        }
    }
    if (!singleSided) {
        session.error = QStringLiteral("the scan button offers no single-sided scan");
        return false;
    }

    session.residentBefore = residentBytes();
    EventLoopLateness lateness;
    QElapsedTimer clock;
    watcher->answer(QMessageBox::Yes);
    // The clock and lateness start at the first dialog whose text starts with the confirmation
    // prompt; the isValid test keeps later dialogs from restarting them.
    watcher->whileOpen = [&](const ModalWatcher::Seen &seen) {
        if (!clock.isValid() && seen.text.startsWith(QStringLiteral("是否确认开始扫描"))) {
            lateness.start();
            clock.start();
        }
    };
    singleSided->trigger();  // returns when the toolkit has delivered the stack
    if (latenessAfterStack) {
        // Restarted, so the summary covers only the time after the stack is in.
        lateness.stop();
        lateness.start();
    }
    const bool finished = waitUntil(done, timeoutMs);
    // Zero when no confirmation was seen; that case is reported below before the timeout.
    session.seconds = clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0;
    lateness.stop();
    // Cleared because the callback captures this function's locals by reference.
    watcher->whileOpen = nullptr;
    session.lateness = lateness.summary();
    session.residentAfter = residentBytes();
    if (!clock.isValid()) {
        session.error = QStringLiteral("the scan was not confirmed");
        return false;
    }
    if (!finished) {
        session.error = QStringLiteral("the session did not finish in time");
        return false;
    }
    return true;
}

void PipelineDriver::endSession()
{
    // What the upload would have done with the waiting sheets: "结束扫描" is refused before.
    const QString up = currentScanner->param.upPackPairDir;
    for (const QString &name : QDir(packPairDir()).entryList(QDir::Files)) {
        // A failed move only warns; the folder is then left to the removal below.
        if (!QFile::rename(QDir(packPairDir()).filePath(name), QDir(up).filePath(name))) {
            qWarning("cannot move %s out of the pack folder", qPrintable(name));
        }
    }
    const QString batchDir = currentScanner->param.batchDir;
    // The window learns that the last sheet is packed a moment after its archive appears, and
    // refuses the end until then.
    auto *scanButton = qobject_cast<QToolButton *>(button("btnMain"));
    // Up to 50 rounds of 20 ms, about one second, clicking exit until the scan button has its menu
    // again.
    for (int attempt = 0; attempt < 50 && !scanButton->menu(); ++attempt) {
        QTest::qWait(20);
        button("btnExit")->click();
        QCoreApplication::processEvents();
    }
    if (!QDir(batchDir).removeRecursively()) {
        qWarning("cannot remove %s", qPrintable(batchDir));
    }
}

PipelineDriver::Session PipelineDriver::scanWithoutTransfer(int pages)
{
    Session session;
    session.pages = pages;
    // Credentials without a token: every tick asks again and no upload starts.
    cloud->clearFaults();
    cloud->setFault(QStringLiteral("/api/oss/getOssStsToken"),
                    CloudFault::wrongDataKind(QJsonObject{{"securityToken", QJsonValue::Null}}));

    // Integer division: 41 pages give 20 sheets, and the odd page makes no archive.
    const int sheets = pages / pagesPerSheet;
    auto allPacked = [this, sheets] {
        // Listing a folder of thousands of archives is work of its own: only once packing ended.
        return !window->findChild<ScanSession *>()->isPacking() && archivesWaiting() >= sheets;
    };
    // One second per page plus a minute: 200 pages allow 260 s.
    if (scan(session, allPacked, pages * 1000 + 60000)) {
        if (archivesWaiting() != sheets) {
            session.error = QStringLiteral("%1 sheet archives instead of %2")
                                .arg(archivesWaiting())
                                .arg(sheets);
        } else {
            const QString reference = workDir->filePath(QStringLiteral("reference"));
            // The plain tools run on the very pages the toolkit delivered, in a folder that is
            // removed afterwards.
            session.referenceSeconds =
                PlainTools::copyAndZip(toolkitPages(), pagesPerSheet, reference, &session.error);
            QDir(reference).removeRecursively();
        }
    }
    endSession();
    return session;
}

PipelineDriver::Session PipelineDriver::scanWithStalledCheck(int pages, int stallMs)
{
    Session session;
    session.pages = pages;
    cloud->clearFaults();
    CloudFault stall = CloudFault::delay(stallMs);
    // Delays only the first HEAD request to any object in the bucket.
    stall.method = QStringLiteral("HEAD");
    stall.times = 1;
    cloud->setFault(QStringLiteral("/%1/*").arg(cloud->ossBucket()), stall);

    // Uploads recorded in earlier sessions stay in the cloud, so only those beyond this count
    // belong to this session.
    const int reportedBefore = cloud->uploads().size();
    const int sheets = pages / pagesPerSheet;
    auto allReported = [this, reportedBefore, sheets] {
        return cloud->uploads().size() - reportedBefore >= sheets;
    };
    // The result is not checked: storedSheets records how many arrived, even after a timeout.
    scan(session, allReported, stallMs + 60000, true);
    session.storedSheets = cloud->uploads().size() - reportedBefore;
    cloud->clearFaults();
    endSession();
    return session;
}
