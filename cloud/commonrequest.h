#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The configuration keys ("CONFIG" group) of the services' base addresses.
inline const QString userHostKey = QStringLiteral("USR_API_HOST");
inline const QString examHostKey = QStringLiteral("KTR_API_HOST");

// The request every exchange with the user and exam services starts from: the server's
// certificate verified, JSON content and the bearer token of the logged-in user.
QNetworkRequest getCommonRequestHeader(const QUrl &url);

// The same transport without the JSON and token headers (the login request).
QNetworkRequest secureRequest(const QUrl &url);

#include <QList>
#include <QPair>
#include <QString>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// POSTs `json` as compact JSON text with the common request for `url`.
QNetworkReply *postCommonRequest(QNetworkAccessManager &manager, const QUrl &url,
                                 const QJsonObject &json);

// A service URL: the configured base address of `hostKey` followed by `path`, with the query
// items in the order given.
QUrl serviceUrl(const QString &hostKey, const QString &path,
                const QList<QPair<QString, QString>> &query = {});
