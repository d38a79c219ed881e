#pragma once

#include "updater.h"

#include <QNetworkAccessManager>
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

private slots:
    void checkVersionFinished(QNetworkReply *reply);

private:
    QUrl versionUrl;
    QNetworkAccessManager manager;
    Updater updater;
};
