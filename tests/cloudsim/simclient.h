/*
 * Declares SimClient. It has one network access manager and one SSL configuration, used by every
 * call. send is the only path to the network, and get and post are shortcuts to it. Each call
 * returns a Reply by value, holding the network error, HTTP status, body, raw headers and time
 * taken.
 */
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPair>
#include <QSslConfiguration>
#include <QUrl>

// Blocking HTTP calls for tests, made with Qt's network stack (not the cloud's own code).
class SimClient
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Reply
    {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        // 0 when the server gave no HTTP status.
        int status = 0;
        QByteArray body;
        QList<QNetworkReply::RawHeaderPair> headers;
        qint64 elapsedMs = 0;

        QJsonObject json() const;
        QByteArray header(const QByteArray &name) const;
    };

    Reply send(const QByteArray &verb, const QUrl &url, const Headers &headers = {},
               const QByteArray &body = {});
    Reply get(const QUrl &url, const QByteArray &token = {});
    Reply post(const QUrl &url, const QJsonObject &body, const QByteArray &token);

    void setSslConfiguration(const QSslConfiguration &configuration);

private:
    QNetworkAccessManager manager;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
};
