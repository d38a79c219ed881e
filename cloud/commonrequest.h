#pragma once

#include <QNetworkRequest>
#include <QUrl>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;

// The request every exchange with the user and exam services starts from: the server's
// certificate verified, JSON content and the bearer token of the logged-in user. The services'
// addresses are in ServiceEndpoints.
QNetworkRequest getCommonRequestHeader(const QUrl &url);

// The same transport without the JSON and token headers (the login request).
QNetworkRequest secureRequest(const QUrl &url);

// POSTs `json` as compact JSON text with the common request for `url`.
QNetworkReply *postCommonRequest(QNetworkAccessManager &manager, const QUrl &url,
                                 const QJsonObject &json);
