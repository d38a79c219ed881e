/*
 * Runs a built client program as a child process in its own working folder, set up for test
 * services, and drives its windows through the Desktop helpers. The constructor writes the config
 * file, an xdg-open stub and the environment, and setEnvironment may add variables before start().
 * start() waits for any other client to leave, then launches and confirms the single-instance
 * check. waitForWindow, submitLogIn and logIn then poll the screen and answer message boxes as
 * they appear. openedFolders reads what the stub logged, and kill or the destructor ends the
 * process.
 */
#include "builtclient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>

namespace {

// Title of the login window. The three points below locate its user field, password field and
// button, and are passed to Desktop::typeInto and Desktop::click.
const QString loginTitle = QStringLiteral("用户登录");
const QPointF userField(0.54, 0.23);
const QPointF passwordField(0.54, 0.506);
const QPointF loginButton(0.54, 0.786);

// Succeeds only if the file opens and every byte is written; an existing file is replaced.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

BuiltClient::BuiltClient(const QString &program, const Services &services)
    : program(program), environment(QProcessEnvironment::systemEnvironment())
{
    const QDir work(dir.path());
    const QString openedLog = dir.filePath(QStringLiteral("opened.txt"));
    // Any failed step leaves valid false, and the && chain skips the steps after it. Config.ini
    // points the client at the user and exam services and fixes image type and DPI. bin/xdg-open
    // is a stub that appends each call's arguments as one line to opened.txt, and it must be
    // owner-executable to run.
    valid = dir.isValid() && work.mkpath("Setting") && work.mkpath("bin") &&
            writeFile(dir.filePath("Setting/Config.ini"),
                      QStringLiteral("[CONFIG]\nUSR_API_HOST=%1\nKTR_API_HOST=%2\n"
                                     "IMAGETYPENAME=.jpg\nIMAGETYPEINDEX=3\nDPI=200\n")
                          .arg(services.userService, services.examService)
                          .toUtf8()) &&
            writeFile(dir.filePath("bin/xdg-open"),
                      QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(openedLog).toUtf8()) &&
            QFile::setPermissions(dir.filePath("bin/xdg-open"), QFileDevice::ReadOwner |
                                                                    QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);

    environment.insert("SCAN_EXAM_WEB", services.examWebFrontEnd);
    environment.insert("SCAN_UPDATE_SERVER", services.updateServer);
    environment.insert("SCAN_OSS_ENDPOINT", services.ossEndpoint);
    environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Putting bin first on PATH makes the client's folder openings reach the stub before any
    // system xdg-open.
    environment.insert("PATH", dir.filePath("bin") + ':' + environment.value("PATH"));
    // These are dropped so that no desktop session or browser setting from the test's own
    // environment reaches the client.
    for (const char *desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
        environment.remove(desktop);
    }
}

bool BuiltClient::copyApplication(const QString &from, const QString &to,
                                  const QStringList &skipped)
{
    // Prefixes are matched with startsWith on the path relative to from. So "Temp/x.jpg" and
    // "log.txt.1" are skipped, but "bin/Temp/x" is not. Entries in skipped must match a relative
    // path exactly.
    const QStringList clientData{QStringLiteral("ScanFile/"), QStringLiteral("Temp/"),
                                 QStringLiteral("Temp.emptied-"), QStringLiteral("log.txt"),
                                 QStringLiteral("Patches.zip")};
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        const bool isClientData =
            std::any_of(clientData.cbegin(), clientData.cend(),
                        [&relative](const QString &data) { return relative.startsWith(data); });
        if (isClientData || skipped.contains(relative)) {
            continue;
        }
        const QString target = to + QLatin1Char('/') + relative;
        // The first folder or copy that fails stops the walk with false and leaves earlier copies
        // in place. QFile::copy also fails when the target already exists.
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

BuiltClient::~BuiltClient()
{
    kill();
}

// Takes effect only for clients started afterwards, since start() hands the environment to each
// new process.
void BuiltClient::setEnvironment(const QString &name, const QString &value)
{
    environment.insert(name, value);
}

bool BuiltClient::start()
{
    // Waits up to a minute, in half-second steps, for a client from another run to quit before
    // launching.
    QDeadlineTimer othersGone(60000);
    while (Desktop::clientRuns() && !othersGone.hasExpired()) {
        QTest::qWait(500);
    }
    if (Desktop::clientRuns()) {
        qWarning("another client is running on this machine");
        return false;
    }
    // A client killed just before may still be letting go of its segment, which makes the next
    // one take it for a running client and leave at once: one more start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt gets a new QProcess, and the client's stderr goes to the test's own stderr.
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(environment);
        client->setWorkingDirectory(dir.path());
        client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client->start(program, QStringList());
        if (!client->waitForStarted()) {
            qWarning("%s", qPrintable(client->errorString()));
            return false;
        }
        // Past its check, the client holds the single-instance segment until it ends.
        QDeadlineTimer checked(60000);
        bool ended = false;
        // Polls in 50 ms slices until the client exits, claims the segment, or a minute passes.
        // Only a live client that has claimed the segment counts as started.
        while (!ended && !Desktop::clientRuns() && !checked.hasExpired()) {
            ended = client->waitForFinished(50);
        }
        if (!ended && Desktop::clientRuns()) {
            return true;
        }
        qWarning("the client ended at once (exit status %d, code %d)", int(client->exitStatus()),
                 client->exitCode());
        // The two-second pause gives the segment time to be released before the second and last
        // attempt.
        QTest::qWait(2000);
    }
    return false;
}

void BuiltClient::kill()
{
    // Waits up to five seconds for the killed process to end. A client that was never started or
    // has already ended is left alone.
    if (client && client->state() != QProcess::NotRunning) {
        client->kill();
        client->waitForFinished(5000);
    }
}

// Makes one pass: each of the two titles is checked once, and each box found is recorded in boxes
// and answered with Return.
void BuiltClient::dismissBoxes()
{
    for (const QString &title : {QStringLiteral("错误"), QStringLiteral("提示")}) {
        if (const std::optional<Desktop::Window> box = Desktop::visibleWindow(title)) {
            boxes << title;
            qWarning("answering a box titled %s", qPrintable(title));
            Desktop::pressReturn(box->id);
        }
    }
}

std::optional<Desktop::Window> BuiltClient::waitForWindow(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Stops early and returns nullopt once the client is no longer running. Between checks, boxes
    // with the known titles are answered so they can't hold up the window.
    while (!deadline.hasExpired() && isRunning()) {
        if (const std::optional<Desktop::Window> window = Desktop::visibleWindow(title)) {
            return window;
        }
        dismissBoxes();
        QTest::qWait(200);
    }
    return std::nullopt;
}

bool BuiltClient::submitLogIn(const QString &userName, const QString &password)
{
    // Returns true once the fields are filled and the button clicked, without waiting for the
    // outcome; logIn does that waiting.
    const std::optional<Desktop::Window> login = waitForWindow(loginTitle, 30000);
    if (!login) {
        return false;
    }
    Desktop::typeInto(*login, userField, userName);
    Desktop::typeInto(*login, passwordField, password);
    Desktop::click(*login, loginButton);
    return true;
}

bool BuiltClient::logIn(const QString &userName, const QString &password)
{
    if (!submitLogIn(userName, password)) {
        return false;
    }
    // Success means the login window is gone within 15 seconds. A rejected login whose box gets
    // answered leaves the window up, so the result is false.
    QDeadlineTimer loggedIn(15000);
    while (Desktop::visibleWindow(loginTitle) && !loggedIn.hasExpired()) {
        dismissBoxes();
        QTest::qWait(200);
    }
    return !Desktop::visibleWindow(loginTitle);
}

QString BuiltClient::openedFolders() const
{
    QFile opened(dir.filePath(QStringLiteral("opened.txt")));
    // Empty when the stub never ran, since the log file only appears on the stub's first call.
    return opened.open(QIODevice::ReadOnly) ? QString::fromUtf8(opened.readAll()) : QString();
}
