/*
 * Runs the local cloud as a command-line process. It checks the options, reads the optional patch
 * archive and starts a CloudSim, first on a remembered port and then on the requested one, and
 * records the port it got. It prints the base address on stdout and details on stderr, then blocks
 * until SIGINT or SIGTERM and stops the cloud. Exit status 2 means bad arguments or no patch to
 * offer, 1 means the cloud could not start or the port file could not be written, and 0 means a
 * normal stop.
 */
#include "cloudsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <pthread.h>
#include <signal.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Blocked before any thread starts, so that every thread inherits the mask and the
    // signals wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("cloudsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local cloud: user and exam services, object storage, update server and exam web "
        "page on loopback. Prints its base address and serves until SIGINT or SIGTERM."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption portFileOption(
        QStringLiteral("port-file"),
        QStringLiteral("Keep the port between runs in FILE: listen on the port it names when "
                       "that one is free (else as --port says), and write the port listened on "
                       "into it."),
        QStringLiteral("FILE"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder for the stored objects and the upload reports, kept between runs."),
        QStringLiteral("DIR"));
    const QCommandLineOption fixtureOption(QStringLiteral("fixture"),
                                           QStringLiteral("JSON fixture of users and exams."),
                                           QStringLiteral("FILE"));
    const QCommandLineOption tlsOption(QStringLiteral("tls"),
                                       QStringLiteral("Serve HTTPS with a certificate made now."));
    const QCommandLineOption stsOption(
        QStringLiteral("sts-seconds"),
        QStringLiteral("Lifetime of the object-storage credentials handed out (default 3600)."),
        QStringLiteral("N"), QStringLiteral("3600"));
    const QCommandLineOption updateOption(
        QStringLiteral("update"),
        QStringLiteral(
            "Offer the patch archive FILE as an update, as \"Patches.zip\", until it has "
            "been downloaded once."),
        QStringLiteral("FILE"));
    const QCommandLineOption updateVersionOption(
        QStringLiteral("update-version"),
        QStringLiteral("The version the update is announced as (default 1.2.1.7; the client "
                       "compares versions as text)."),
        QStringLiteral("VERSION"), QStringLiteral("1.2.1.7"));
    parser.addOptions({portOption, portFileOption, dataOption, fixtureOption, tlsOption, stsOption,
                       updateOption, updateVersionOption});
    parser.process(app);

    bool portValid = false;
    // toInt fails for text that is not a number. 0 is accepted and lets the system pick a free
    // port, while "-1" or "70000" end the run with status 2.
    const int port = parser.value(portOption).toInt(&portValid);
    if (!portValid || port < 0 || port > 65535) {
        std::fprintf(stderr, "cloudsim: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    bool stsValid = false;
    const qint64 stsSeconds = parser.value(stsOption).toLongLong(&stsValid);
    // The lifetime must lie between 1 second and 366 days, which is 31,622,400 seconds, so "0" and
    // "abc" are both refused.
    if (!stsValid || stsSeconds < 1 || stsSeconds > 366 * 24 * 3600) {
        std::fprintf(stderr, "cloudsim: invalid credentials lifetime %s\n",
                     qPrintable(parser.value(stsOption)));
        return 2;
    }

    QByteArray patch;
    if (parser.isSet(updateOption)) {
        QFile file(parser.value(updateOption));
        if (file.open(QIODevice::ReadOnly)) {
            patch = file.readAll();
        }
        // An unreadable file and an empty one are refused alike, because the code below uses an
        // empty patch to mean that no update is offered.
        if (patch.isEmpty()) {
            std::fprintf(stderr, "cloudsim: no patch archive to offer in %s\n",
                         qPrintable(file.fileName()));
            return 2;
        }
    }

    CloudSim::Options options;
    options.stsLifetime = std::chrono::seconds(stsSeconds);
    options.dataDir = parser.value(dataOption);
    options.fixturePath = parser.value(fixtureOption);
    options.tls = parser.isSet(tlsOption);
    CloudSim cloud(options);
    const QString portFile = parser.value(portFileOption);
    int remembered = 0;
    if (!portFile.isEmpty()) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            // A missing port file, or text in it that is not a number, leaves remembered at 0, and
            // the check below then skips it.
            remembered = file.readAll().trimmed().toInt();
        }
    }
    bool started = false;
    // The remembered port is tried first only when it differs from --port, since the start below
    // covers the equal case. Example: the file holds 8123 and --port is 0, so 8123 is tried, and
    // if it is taken the cloud starts on any free port instead.
    if (remembered > 0 && remembered <= 65535 && remembered != port) {
        started = cloud.start(remembered);
        if (!started) {
            std::fprintf(stderr, "cloudsim: port %d not free (%s), listening on another\n",
                         remembered, qPrintable(cloud.errorString()));
        }
    }
    if (!started && !cloud.start(port)) {
        std::fprintf(stderr, "cloudsim: %s\n", qPrintable(cloud.errorString()));
        return 1;
    }
    if (!portFile.isEmpty()) {
        // QSaveFile replaces the port file only on commit, so it is never found half written. It
        // now names the port actually listened on, which differs from the remembered one when that
        // port was busy.
        QSaveFile file(portFile);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::number(cloud.port()) + '\n') < 0 || !file.commit()) {
            std::fprintf(stderr, "cloudsim: cannot write %s\n", qPrintable(portFile));
            return 1;
        }
    }

    // The update is offered only once the cloud is listening on its final port.
    if (!patch.isEmpty()) {
        cloud.offerUpdateOnce(parser.value(updateVersionOption), patch);
    }

    // The base address is the only line on stdout and is flushed at once, so a process reading the
    // pipe gets it while the cloud keeps serving.
    std::printf("%s\n", qPrintable(cloud.baseUrl()));
    std::fflush(stdout);
    QTextStream info(stderr);
    info << "cloudsim: services " << cloud.userServiceUrl() << ", object storage "
         << cloud.ossEndpoint() << " (bucket " << cloud.ossBucket() << "), update server "
         << cloud.updateServerUrl() << ", data " << cloud.dataDir() << '\n';
    if (!patch.isEmpty()) {
        info << "cloudsim: offers " << parser.value(updateOption) << " as update "
             << parser.value(updateVersionOption) << " until it is downloaded\n";
    }
    if (options.tls && !options.dataDir.isEmpty()) {
        info << "cloudsim: CA certificate " << cloud.dataDir() << "/tls/ca.pem\n";
    }
    info.flush();

    int received = 0;
    // Waits until one of the blocked signals arrives. Both signals lead to the same stop, so the
    // number in received is not used.
    sigwait(&stopSignals, &received);
    cloud.stop();
    return 0;
}
