/*
 * Runs the updater's single pass: it routes Qt messages into log.txt in the working directory,
 * then waits until the client has ended, installs the first waiting archive, and starts the client
 * again. The steps run in a fixed order and no event loop is entered.
 */
#include "patchinstaller.h"
#include "programnames.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <cstdlib>

namespace {

// Into the client's log: the client starts the updater in its own working directory.
void appendToLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    const char *label = type == QtDebugMsg      ? "Debug"
                        : type == QtWarningMsg  ? "Warning"
                        : type == QtCriticalMsg ? "Critical"
                        : type == QtFatalMsg    ? "Fatal"
                                                : nullptr;
    // QtInfoMsg has no label and is dropped.
    if (label == nullptr) {
        return;
    }
    // A relative path, so the log is opened in the working directory on every message.
    QFile file(QStringLiteral("log.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QTextStream(&file) << label << ": " << message << Qt::endl;
    }
    if (type == QtFatalMsg) {
        // The handler replaces Qt's own, so a fatal message must still end the program here.
        std::abort();
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication application(argc, argv);
    qInstallMessageHandler(appendToLog);

    const QString directory = PatchInstaller::targetDirectory();
    PatchInstaller::waitForClient(ProgramNames::client(), QStringLiteral("QVScan"));
    PatchInstaller::installPatch(directory);
    PatchInstaller::startClient(directory + QLatin1Char('/') + ProgramNames::client());
    // Ends with 0 in every case and discards installPatch's outcome; the client is started whether
    // the patch was installed, refused or absent.
    std::exit(0);
}
