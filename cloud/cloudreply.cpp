/*
 * Turns finished network replies into text and JSON, sorts failures into a few kinds the user can
 * act on, and builds the boxes and log lines for them. handle is the usual entry point: it reads
 * the body once, sends failures to showNetworkError and bodies to the caller's route, then
 * releases the reply. The user's failure text comes from the service's "msg" or from reasonText by
 * way of failureOf. logFailure writes the full details, with every address passed through redacted
 * first.
 */
#include "cloudreply.h"

#include "appconstants.h"
#include "timednetworkaccessmanager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace CloudReply {

namespace {

// What of an error body is worth keeping in the log.
constexpr int loggedBodyLength = 500;

// Query items whose value lets whoever reads it act as the user or the client.
bool isSecret(const QString &name)
{
    // Names are matched as substrings regardless of case, so "access_token" and "userPassword"
    // both count as secret.
    static const QStringList secrets{
        QStringLiteral("password"),      QStringLiteral("passwd"),     QStringLiteral("pwd"),
        QStringLiteral("token"),         QStringLiteral("secret"),     QStringLiteral("signature"),
        QStringLiteral("authorization"), QStringLiteral("credential"),
    };
    for (const QString &secret : secrets) {
        if (name.contains(secret, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString body(QNetworkReply *reply)
{
    return body(reply->readAll());
}

QString body(QByteArray bytes)
{
    // The text stops at the first NUL byte: the bytes "{}", NUL, "xyz" give "{}".
    const int nul = bytes.indexOf('\0');
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    return QString::fromUtf8(bytes);
}

QString path(QNetworkReply *reply)
{
    return reply->url().path(QUrl::FullyDecoded);
}

std::optional<QJsonObject> object(const QString &body)
{
    QJsonParseError error;
    // UTF-8 whatever the locale: the services' texts are Chinese.
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    // A valid JSON array also yields nothing, because of the isObject check.
    if (document.isNull() || error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QString reasonText(Failure failure, int status)
{
    // failureOf returns only some of these kinds, and the others reach this function only from
    // other callers. `status` is used only for Refused and ServerFailed. Other, and any value not
    // listed, fall through to the generic sentence.
    switch (failure) {
        case Failure::CannotConnect:
            return QStringLiteral("无法连接到服务器，请检查网络连接后再试。");
        case Failure::HostNotFound:
            return QStringLiteral("找不到服务器，请检查网络连接后再试。");
        case Failure::TimedOut:
            return QStringLiteral("服务器没有及时答复，请稍后再试。");
        case Failure::ConnectionLost:
            return QStringLiteral("与服务器的连接意外中断，请稍后再试。");
        case Failure::CertificateUntrusted:
            return QStringLiteral("服务器的安全证书不受信任，无法建立安全连接。");
        case Failure::Refused:
            return QStringLiteral("服务器拒绝了请求（HTTP %1）。").arg(status);
        case Failure::ServerFailed:
            return QStringLiteral("服务器暂时无法处理请求（HTTP %1），请稍后再试。").arg(status);
        case Failure::ClockSkewed:
            return QStringLiteral("本机时间与服务器相差太大，请校准电脑的日期和时间。");
        case Failure::Corrupted:
            return QStringLiteral("文件在传输中出错，请稍后再试。");
        case Failure::FileUnreadable:
            return QStringLiteral("无法读取要上传的文件。");
        case Failure::Cancelled:
            return QStringLiteral("请求已取消。");
        case Failure::Misconfigured:
            return QStringLiteral("服务器地址设置有误，请联系技术支持。");
        case Failure::Other:
            break;
    }
    return QStringLiteral("网络请求未能完成，请稍后再试。");
}

Failure failureOf(QNetworkReply *reply)
{
    // The timeout check comes first, so a reply the manager timed out counts as TimedOut whatever
    // status or error it ended with.
    if (TimedNetworkAccessManager::timedOut(reply)) {
        return Failure::TimedOut;
    }
    // A missing status attribute reads as 0, which passes both status checks and leaves the
    // decision to the network error. A 404 gives Refused and a 503 gives ServerFailed.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 500) {
        return Failure::ServerFailed;
    }
    if (status >= 400) {
        return Failure::Refused;
    }
    switch (reply->error()) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::UnknownNetworkError:
            return Failure::CannotConnect;
        case QNetworkReply::HostNotFoundError:
            return Failure::HostNotFound;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return Failure::TimedOut;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return Failure::ConnectionLost;
        case QNetworkReply::SslHandshakeFailedError:
            return Failure::CertificateUntrusted;
        case QNetworkReply::OperationCanceledError:
            return Failure::Cancelled;
        case QNetworkReply::ProtocolUnknownError:
        case QNetworkReply::ProtocolInvalidOperationError:
            return Failure::Misconfigured;
        default:
            return Failure::Other;
    }
}

QString redacted(const QUrl &address)
{
    QUrl url = address.adjusted(QUrl::RemoveUserInfo);
    if (url.hasQuery()) {
        QUrlQuery query(url);
        QList<QPair<QString, QString>> items = query.queryItems();
        for (auto &item : items) {
            if (isSecret(item.first)) {
                item.second = QStringLiteral("***");
            }
        }
        query.setQueryItems(items);
        url.setQuery(query);
    }
    return url.toString();
}

QString redacted(QString text)
{
    static const QRegularExpression address(
        QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s\"'<>]+"));
    QRegularExpressionMatch match = address.match(text);
    while (match.hasMatch()) {
        const QString replacement = redacted(QUrl(match.captured(), QUrl::TolerantMode));
        text.replace(match.capturedStart(), match.capturedLength(), replacement);
        // The search resumes after the replacement, so the inserted text, itself an address, is
        // not matched again.
        match = address.match(text, match.capturedStart() + replacement.size());
    }
    return text;
}

void logFailure(QNetworkReply *reply, const QString &body)
{
    QString story =
        QStringLiteral("%1 failed: %2").arg(redacted(reply->url()), redacted(reply->errorString()));
    if (TimedNetworkAccessManager::timedOut(reply)) {
        story += QStringLiteral(" (timed out)");
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        story += QStringLiteral(" (HTTP %1)").arg(status.toInt());
    }
    if (!body.isEmpty()) {
        // The body is cut to loggedBodyLength characters first, and only then are the addresses in
        // the remaining text redacted.
        story += QStringLiteral(" body: ") + redacted(body.left(loggedBodyLength));
    }
    qWarning().noquote() << story;
}

QString failureReason(QNetworkReply *reply, const QString &body)
{
    logFailure(reply, body);
    // The service's own words are for the user; anything else it sent (a gateway's page, a
    // stack trace) is not.
    if (const std::optional<QJsonObject> answer = object(body)) {
        // A "msg" that is missing, not a string, or only whitespace falls through to the table's
        // sentence.
        const QString message = answer->value(QLatin1String("msg")).toString().trimmed();
        if (!message.isEmpty()) {
            return message;
        }
    }
    return reasonText(failureOf(reply),
                      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
}

QString networkErrorText(QNetworkReply *reply, const QString &body)
{
    return QStringLiteral("网络请求失败：") + failureReason(reply, body);
}

bool loginMissing(const QString &body)
{
    return body.contains(QLatin1String("token"));
}

QString loginMissingText()
{
    return QStringLiteral(" 当前未登录用户，请先登录。");
}

void showNetworkError(QNetworkReply *reply, const QString &body)
{
    // This branch logs for itself because it never calls failureReason, which is where the other
    // branch's logging happens.
    if (loginMissing(body)) {
        logFailure(reply, body);
        QMessageBox::about(nullptr, AppConstants::titleTip, loginMissingText());
    } else {
        QMessageBox::about(nullptr, AppConstants::titleError, networkErrorText(reply, body));
    }
}

void handle(QNetworkReply *reply,
            const std::function<void(const QString &body, const QString &path)> &route)
{
    // The body is read before the error check so that a failed reply's body reaches both the box
    // and the log.
    const QString text = body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        showNetworkError(reply, text);
    } else if (!text.isEmpty()) {
        route(text, path(reply));
    }
    // The reply is released on every path. deleteLater defers the deletion to the event loop, so
    // the caller may still touch the reply after this returns.
    reply->deleteLater();
}

QString parseErrorText(const QString &path, const QJsonValue &data)
{
    // QJsonValue::toString gives an empty string for anything but a JSON string, so an object or
    // array "data" shows as nothing after "result:".
    return QStringLiteral("parse error -> ") + path + QStringLiteral(" result:") + data.toString();
}

void showParseError(const QString &path, const QJsonValue &data)
{
    QMessageBox::about(nullptr, AppConstants::titleError, parseErrorText(path, data));
}

}  // namespace CloudReply
