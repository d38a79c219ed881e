#include "patchinstaller.h"
#include "programnames.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication application(argc, argv);

    const QString directory = PatchInstaller::targetDirectory();
    PatchInstaller::waitForClient(ProgramNames::client(), QStringLiteral("QVScan"));
    PatchInstaller::installPatch(directory);
    PatchInstaller::startClient(directory + QLatin1Char('/') + ProgramNames::client());
    std::exit(0);
}
