#pragma once

#include "update.h"

#include <QNetworkAccessManager>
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

private slots:
    void saveDownload(QNetworkReply *reply);

private:
    QString patchPath() const;

    QNetworkAccessManager manager;
    Update updateDialog;
};
