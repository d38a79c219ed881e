#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QNetworkReply;

// How the client reads the services' replies.
namespace CloudReply {

// The reply body as UTF-8 text, up to its first NUL byte.
QString body(QNetworkReply *reply);
QString body(QByteArray bytes);

// The reply's path, fully decoded, which routes it to its handling.
QString path(QNetworkReply *reply);

// The top-level JSON object of a body; nothing when the body is not a JSON object.
std::optional<QJsonObject> object(const QString &body);

// Why an exchange failed, as the network layer says it ("请求超时" when a time limit ended it).
QString failureText(QNetworkReply *reply);

// Why an exchange failed, for the user to read: in the network layer's words in the user's
// language, without the address it went to. The whole story, address included, goes to the log.
QString failureReason(QNetworkReply *reply);

// The text of a failed exchange: the server's own, else the network layer's.
QString networkErrorText(QNetworkReply *reply, const QString &body);

// A failed exchange as the user sees it: a missing or expired login, or the server's own text
// (the network layer's when the server sent none).
void showNetworkError(QNetworkReply *reply, const QString &body);

// The reply slot every owner shares: a failed exchange is shown to the user, a body goes to
// `route` with the reply's path, and the reply is released.
void handle(QNetworkReply *reply,
            const std::function<void(const QString &body, const QString &path)> &route);

// The text of the "parse error" box.
QString parseErrorText(const QString &path, const QJsonValue &data);

// The "parse error" box for a reply whose "data" is not the object the endpoint needs.
void showParseError(const QString &path, const QJsonValue &data);

}  // namespace CloudReply
