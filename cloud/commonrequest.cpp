/*
 * Builds the requests for the services: a TLS setup that verifies the server, JSON and
 * bearer-token headers on top of it, and a POST helper that sends a JSON object with them.
 */
#include "commonrequest.h"

#include "globals.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslSocket>

QNetworkRequest secureRequest(const QUrl &url)
{
    QNetworkRequest request;
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl.setProtocol(QSsl::SecureProtocols);
    request.setSslConfiguration(ssl);
    request.setUrl(url);
    return request;
}

QNetworkRequest getCommonRequestHeader(const QUrl &url)
{
    QNetworkRequest request = secureRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/json;charset=UTF-8"));
    // The token is read from the global accessToken on each call, so a request built before a new
    // login keeps the old token. Characters outside Latin-1 do not survive toLatin1.
    request.setRawHeader("Authorization", QByteArray("bearer ") + accessToken.toLatin1());
    return request;
}

QNetworkReply *postCommonRequest(QNetworkAccessManager &manager, const QUrl &url,
                                 const QJsonObject &json)
{
    return manager.post(getCommonRequestHeader(url),
                        QJsonDocument(json).toJson(QJsonDocument::Compact));
}
