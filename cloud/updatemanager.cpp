/*
 * Checks for updates: checkVersion removes files an earlier update left in the application folder,
 * then GETs a version file from the update server. The finished slot hands a non-empty body to the
 * Updater, which decides whether to download, and the Updater's download-starting signal is passed
 * on.
 */
#include "updatemanager.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "fileutil.h"
#include "programnames.h"
#include "serviceaddresses.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkReply>

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent),
      versionUrl(
          ServiceAddresses::updateServer() + QStringLiteral("/client/update/qvlx/version.json"),
          QUrl::TolerantMode)
{
    connect(&updater, &Updater::downloadStarting, this, &UpdateManager::downloadStarting);
}

void UpdateManager::checkVersion()
{
    // UniqueConnection keeps repeated calls from connecting the slot twice and handling each reply
    // more than once.
    connect(&manager, &QNetworkAccessManager::finished, this, &UpdateManager::checkVersionFinished,
            Qt::UniqueConnection);

    // What an earlier update may have left behind.
    FileUtil *files = FileUtil::instance();
    const QFileInfo client(ProgramNames::client());
    // Example: a client "scan.exe" gives "scan#.exe"; one with no suffix, "scan", gives "scan#".
    const QString leftover =
        client.completeSuffix().isEmpty()
            ? client.baseName() + QLatin1Char('#')
            : client.baseName() + QLatin1Char('#') + QLatin1Char('.') + client.completeSuffix();
    for (const QString &name : {AppConstants::patchFileName, leftover}) {
        const QString path = files->appPath() + QLatin1Char('/') + name;
        // A file that cannot be deleted is reported in a box, but the version check still goes on.
        if (!files->deleteFile(path)) {
            QMessageBox::about(nullptr, AppConstants::titleError,
                               AppConstants::fileNotDeletedMessage + path);
        }
    }

    QNetworkRequest request(versionUrl);
    request.setRawHeader("Content-Type", "application/json");
    manager.get(request);
}

void UpdateManager::checkVersionFinished(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           QStringLiteral("更新检测失败。不能连接到更新服务器。\n") +
                               CloudReply::failureReason(reply, CloudReply::body(reply)));
    } else {
        const QString body = QString::fromUtf8(reply->readAll());
        // An empty body is ignored without a message.
        if (!body.isEmpty()) {
            updater.compareVersion(body);
        }
    }
    reply->deleteLater();
}
