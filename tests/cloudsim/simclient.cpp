/*
 * Blocking HTTP helpers for tests. send builds a request from the stored SSL configuration and the
 * given raw headers, then waits in a local event loop until the reply finishes or 20 seconds pass.
 * It packs the error, status, body, headers and elapsed time into a Reply value. get and post call
 * send and add the bearer header.
 */
#include "simclient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTimer>

QJsonObject SimClient::Reply::json() const
{
    // A body that is not JSON, or is a JSON array, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

QByteArray SimClient::Reply::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        // Names match in any case, and the first match wins; an absent header gives an empty
        // array.
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            return pair.second;
        }
    }
    return {};
}

SimClient::Reply SimClient::send(const QByteArray &verb, const QUrl &url, const Headers &headers,
                                 const QByteArray &body)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl);
    for (const auto &header : headers) {
        request.setRawHeader(header.first, header.second);
    }
    QElapsedTimer clock;
    clock.start();
    // HEAD goes through its own operation: as a custom verb Qt would wait for a body.
    QNetworkReply *reply =
        verb == "HEAD" ? manager.head(request) : manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();

    Reply result;
    result.elapsedMs = clock.elapsed();
    // Only the 20-second timer can end the loop before the reply finishes, so this case is
    // reported as a timeout.
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QNetworkReply::TimeoutError;
    } else {
        result.error = reply->error();
    }
    // Stays 0 when no HTTP answer arrived.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return result;
}

SimClient::Reply SimClient::get(const QUrl &url, const QByteArray &token)
{
    Headers headers;
    // A null token leaves the header out. An empty but non-null token still sends "bearer ".
    if (!token.isNull()) {
        headers.append({"Authorization", "bearer " + token});
    }
    return send("GET", url, headers);
}

SimClient::Reply SimClient::post(const QUrl &url, const QJsonObject &body, const QByteArray &token)
{
    // Always sends Authorization, even when the token is empty.
    return send(
        "POST", url,
        {{"Authorization", "bearer " + token}, {"Content-Type", "application/json;charset=UTF-8"}},
        QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void SimClient::setSslConfiguration(const QSslConfiguration &configuration)
{
    ssl = configuration;
}
