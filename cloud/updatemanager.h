#pragma once

#include "timednetworkaccessmanager.h"
#include "updater.h"

#include <QObject>
#include <QUrl>

class QNetworkReply;

// Asks the update server at every start whether a newer version exists.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    explicit UpdateManager(QObject *parent = nullptr);

    void checkVersion();

signals:
    void downloadStarting();

private slots:
    void checkVersionFinished(QNetworkReply *reply);

private:
    QUrl versionUrl;
    TimedNetworkAccessManager manager;
    Updater updater;
};
