/*
 * Asks for the storage credentials on the window's network access manager and reads each answer
 * once its reply has finished. A failure keeps whatever is held and sets `failing` only when
 * nothing is held. A usable answer clears `failing` and emits `arrived`. The replies are not
 * deleted here.
 */
#include "credentialskeeper.h"

#include "cloudreply.h"
#include "uploadnotices.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

CredentialsKeeper::CredentialsKeeper(QNetworkAccessManager &network, UploadNotices &notices,
                                     QObject *parent)
    : QObject(parent), network(network), notices(notices)
{}

void CredentialsKeeper::request()
{
    QNetworkReply *reply = StorageCredentials::request(network);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { answered(reply); });
}

void CredentialsKeeper::renew()
{
    // Dropping first means a renewal that then fails leaves nothing held, so `answered` sets
    // `failing`.
    credentials.drop();
    request();
}

void CredentialsKeeper::answered(QNetworkReply *reply)
{
    const QString body = CloudReply::body(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // Set from what is held, not from the failure alone: a failed request while credentials
        // are still held does not stop the sheets.
        failing = !credentials.isHeld();
        if (CloudReply::loginMissing(body)) {
            CloudReply::logFailure(reply, body);
            notices.tellLoginMissing();
        } else {
            notices.tellFailure(CloudReply::networkErrorText(reply, body));
        }
        return;
    }
    const std::optional<QJsonObject> answer = CloudReply::object(body);
    if (!answer || !answer->contains(QLatin1String("data"))) {
        return;
    }
    const QJsonValue data = answer->value(QLatin1String("data"));
    if (!credentials.read(data)) {
        failing = !credentials.isHeld();
        notices.tellFailure(CloudReply::parseErrorText(CloudReply::path(reply), data));
        return;
    }
    // Read without error but holding nothing: `arrived` is not emitted and `failing` stays as it
    // was.
    if (!credentials.isHeld()) {
        return;
    }
    failing = false;
    emit arrived();
}
