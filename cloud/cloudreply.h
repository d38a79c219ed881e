#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

class QNetworkReply;
class QUrl;

// How the client reads the services' replies, and the one table of the words in which a failed
// exchange with the cloud (the services, the object storage, the update server) is told to the
// user. A box never shows an address, a port, a query or a credential: the whole story goes to
// the log, with the secrets cut out of every address in it.
namespace CloudReply {

// The reply body as UTF-8 text, up to its first NUL byte.
QString body(QNetworkReply *reply);
QString body(QByteArray bytes);

// The reply's path, fully decoded, which routes it to its handling.
QString path(QNetworkReply *reply);

// The top-level JSON object of a body; nothing when the body is not a JSON object.
std::optional<QJsonObject> object(const QString &body);

// Why an exchange with the cloud failed, as far as the user can act on it.
enum class Failure {
    CannotConnect,         // refused, unreachable, no network
    HostNotFound,          // the name does not resolve
    TimedOut,              // no answer within the time limit
    ConnectionLost,        // the connection closed before the answer was whole
    CertificateUntrusted,  // TLS: the server's certificate is not trusted
    Refused,               // an HTTP status from 400 to 499
    ServerFailed,          // an HTTP status from 500 up
    ClockSkewed,           // the storage refuses a request whose time is too far from its own
    Corrupted,             // what arrived differs from what was sent
    FileUnreadable,        // the file to upload cannot be read
    Cancelled,             // the client itself ended the exchange
    Misconfigured,         // an address or name of the client's settings is unusable
    Other,
};

// The sentence the user reads for `failure`; `status` is the HTTP status, where one came.
QString reasonText(Failure failure, int status = 0);

// What failed in the exchange of `reply`, which ended with an error.
Failure failureOf(QNetworkReply *reply);

// `address` as the log may hold it: without user information, and with the values of query
// items that carry a password, a digest, a token, a secret or a signature replaced.
QString redacted(const QUrl &address);
// `text` with every address in it (such as the network layer's error texts carry) redacted.
QString redacted(QString text);

// Writes the whole story of a failed exchange to the log: the redacted address, the network
// layer's text, the HTTP status and the body.
void logFailure(QNetworkReply *reply, const QString &body = QString());

// Why an exchange failed, for the user to read: the service's own "msg" where its body holds
// one, else the table's words. Logs the failure.
QString failureReason(QNetworkReply *reply, const QString &body = QString());

// The text of a failed exchange's box: "网络请求失败：" and the reason.
QString networkErrorText(QNetworkReply *reply, const QString &body);

// Whether the body of a failed exchange says that the login is missing or has expired: the
// services name the token they did not take.
bool loginMissing(const QString &body);
// What the user reads then.
QString loginMissingText();

// A failed exchange as the user sees it: a missing or expired login, or the reason.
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
