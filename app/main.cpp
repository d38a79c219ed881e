#include "app.h"
#include "appconstants.h"
#include "ctwain.h"
#include "globals.h"
#include "scandetector.h"
#include "scanmain.h"
#include "startup.h"
#include "updatemanager.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QSharedMemory>

namespace {

// On Unix a segment outlives a crashed client. Attaching and detaching once removes a
// segment that no process holds any more, so only a live client answers the next attach.
void releaseIfAbandoned(QSharedMemory &segment)
{
#ifdef Q_OS_UNIX
    if (segment.attach(QSharedMemory::ReadWrite)) {
        segment.detach();
    }
#else
    Q_UNUSED(segment)
#endif
}

}  // namespace

int main(int argc, char *argv[])
{
    QSharedMemory versionSegment(
        QStringLiteral("%1%2").arg(QStringLiteral("QVScan"), AppConstants::appVersion));
    releaseIfAbandoned(versionSegment);
    if (versionSegment.attach(QSharedMemory::ReadWrite)) {
        return 0;
    }
    QSharedMemory runningSegment(QStringLiteral("QVScan"));
    releaseIfAbandoned(runningSegment);
    versionSegment.create(1, QSharedMemory::ReadWrite);
    runningSegment.create(1, QSharedMemory::ReadWrite);

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication application(argc, argv);

    QFont font(AppConstants::appFontFamily, 9);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
    QApplication::setWindowIcon(QIcon(AppConstants::windowIconPath));
    // The look is in place before any window is built: a widget that a style sheet of its own
    // polished earlier would keep the palette of that moment, with its placeholder colour.
    App::instance()->applyStyleSheet(AppConstants::styleSheetPath);

    ScanMain window;

    setUtf8Codec();
    loadTranslator(QStringLiteral(":/main/qt_zh_CN.qm"));
    loadTranslator(QStringLiteral(":/main/widgets.qm"));
    App::instance()->start();

    eventReceiver = &window;
    mainWindowHandle = window.winId();
    window.setSizeGripEnabled(true);
    const int width = static_cast<int>(App::instance()->deskWidth() * 0.8);
    const int height = static_cast<int>(App::instance()->deskHeight() * 0.8);
    window.resize(width, height);
    window.move((App::instance()->deskWidth() - width) / 2,
                (App::instance()->deskHeight() - height) / 2);
    window.show();

    UpdateManager updateManager;
    QObject::connect(&updateManager, &UpdateManager::downloadStarting, window.loginDialog(),
                     &Login::close);
    updateManager.checkVersion();

    CTwain twain(mainWindowHandle);
    twainSession = &twain;
    ScanDetector detector;

    // The log begins once the login dialog has closed; until then messages go to Qt's default
    // output. A login closes the dialog before it takes up the earlier sessions, whose
    // findings belong in the log.
    QObject::connect(window.loginDialog(), &QDialog::finished, window.loginDialog(),
                     [] { qInstallMessageHandler(messageHandler); });
    // Logging in is optional: the window stays open without a user when the dialog is closed.
    window.loginDialog()->setModal(true);
    window.loginDialog()->exec();
    qInstallMessageHandler(messageHandler);

    return QApplication::exec();
}
