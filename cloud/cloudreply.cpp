#include "cloudreply.h"

#include "appconstants.h"
#include "timednetworkaccessmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkReply>

namespace CloudReply {

QString body(QNetworkReply *reply)
{
    return body(reply->readAll());
}

QString body(QByteArray bytes)
{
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
    if (document.isNull() || error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QString failureText(QNetworkReply *reply)
{
    return TimedNetworkAccessManager::timedOut(reply) ? QStringLiteral("请求超时")
                                                      : reply->errorString();
}

QString failureReason(QNetworkReply *reply)
{
    const QUrl address = reply->url();
    qWarning().noquote() << QStringLiteral("%1 failed: %2")
                                .arg(address.toString(QUrl::RemoveUserInfo), failureText(reply));
    if (TimedNetworkAccessManager::timedOut(reply)) {
        return failureText(reply);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        // The network layer words this one itself, untranslated and with the whole address.
        return QCoreApplication::translate("QNetworkReply",
                                           "Error transferring %1 - server replied: %2")
            .arg(address.fileName(), QString::number(status));
    }
    if (reply->error() == QNetworkReply::HostNotFoundError) {
        return QCoreApplication::translate("QAbstractSocket", "Host not found");
    }
    QString reason = reply->errorString();
    for (const QString &named : {address.toString(), address.toDisplayString(), address.host()}) {
        if (!named.isEmpty()) {
            reason.remove(named);
        }
    }
    return reason.simplified();
}

QString networkErrorText(QNetworkReply *reply, const QString &body)
{
    return body.isEmpty() ? QStringLiteral("网络请求失败：%1").arg(failureText(reply)) : body;
}

void showNetworkError(QNetworkReply *reply, const QString &body)
{
    if (body.contains(QLatin1String("token"))) {
        QMessageBox::about(nullptr, AppConstants::titleTip,
                           QStringLiteral(" 当前未登录用户，请先登录。"));
    } else {
        QMessageBox::about(nullptr, AppConstants::titleError, networkErrorText(reply, body));
    }
}

void handle(QNetworkReply *reply,
            const std::function<void(const QString &body, const QString &path)> &route)
{
    const QString text = body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        showNetworkError(reply, text);
    } else if (!text.isEmpty()) {
        route(text, path(reply));
    }
    reply->deleteLater();
}

QString parseErrorText(const QString &path, const QJsonValue &data)
{
    return QStringLiteral("parse error -> ") + path + QStringLiteral(" result:") + data.toString();
}

void showParseError(const QString &path, const QJsonValue &data)
{
    QMessageBox::about(nullptr, AppConstants::titleError, parseErrorText(path, data));
}

}  // namespace CloudReply
