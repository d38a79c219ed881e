#pragma once

#include "desktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The built client as a child process against a local cloud. It runs in a working folder of its
// own, whose "Setting/Config.ini" names the cloud's services and whose stand-in "xdg-open" notes
// the folders the client opens instead of opening them; what one client leaves there does not
// steer the next.
class BuiltClient
{
public:
    struct Services
    {
        QString userService;  // base addresses ending in "/api"
        QString examService;
        QString examWebFrontEnd;
        QString ossEndpoint;
        QString updateServer;
    };

    BuiltClient(const QString &program, const Services &services);
    // Copies the application directory `from` into `to`, programs and settings, but neither
    // the files named in `skipped` (paths relative to `from`) nor what a client left there:
    // scans, the toolkit's pages, the log, a downloaded patch. A client run from the copy
    // touches nothing of the build's own directory, which the demo uses.
    static bool copyApplication(const QString &from, const QString &to,
                                const QStringList &skipped = {});
    ~BuiltClient();
    BuiltClient(const BuiltClient &) = delete;
    BuiltClient &operator=(const BuiltClient &) = delete;

    bool isValid() const { return valid; }
    QString workDir() const { return dir.path(); }
    // Environment of the clients started from now on.
    void setEnvironment(const QString &name, const QString &value);

    // Starts a client; true once it runs past its single-instance check. Waits for clients
    // still running on the machine first.
    bool start();
    QProcess &process() { return *client; }
    bool isRunning() const { return client && client->state() == QProcess::Running; }
    // Ends the client at once, as a crash would (SIGKILL).
    void kill();

    // Waits for a visible window with `title`, answering the boxes that come meanwhile.
    std::optional<Desktop::Window> waitForWindow(const QString &title, int timeoutMs);
    // Answers the "错误" and "提示" boxes on the screen with their default button, noting them.
    void dismissBoxes();
    // Logs in through the login dialog the client shows at start. True once it has gone.
    bool logIn(const QString &userName = QStringLiteral("13800138000"),
               const QString &password = QStringLiteral("demo2024"));
    // Fills in the login dialog and submits it, without waiting for the login to end.
    bool submitLogIn(const QString &userName = QStringLiteral("13800138000"),
                     const QString &password = QStringLiteral("demo2024"));
    // The folders the client asked the desktop to open, one URL a line.
    QString openedFolders() const;

    QStringList boxes;  // titles of the boxes answered

private:
    QString program;
    QTemporaryDir dir;
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> client;
    bool valid = false;
};
