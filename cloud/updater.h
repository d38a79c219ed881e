#pragma once

#include "servicedurations.h"
#include "timednetworkaccessmanager.h"
#include "update.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkReply;

// Downloads a newer version's patch announced by the update server, checks it and hands over
// to the updater program.
class Updater : public QObject
{
    Q_OBJECT

public:
    explicit Updater(QObject *parent = nullptr);

    void compareVersion(const QString &body);
    void parseVersionInfo(const QString &body);
    void startDownload();
    void runUpdater();

    QUrl patchUrl;
    QString patchMd5;
    QString patchName;
    QString patchVersion;

signals:
    // The patch is about to be downloaded: the login dialog gives way to the waiting dialog.
    void downloadStarting();

private slots:
    void saveDownload(QNetworkReply *reply);

private:
    QString patchPath() const;
    // The failure box; once it is answered, the waiting dialog stays open saying so.
    void fail(const QString &title, const QString &text);

    // A patch may be large and a school uplink slow: the download has a limit of its own.
    TimedNetworkAccessManager manager{ServiceDurations::downloadTimeout()};
    Update updateDialog;
};
