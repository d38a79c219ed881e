/*
 * Fetches the temporary storage credentials and keeps them as the JSON values that came, turned
 * into texts only when an upload asks for them.
 */
#include "storagecredentials.h"

#include "commonrequest.h"
#include "serviceendpoints.h"

#include <QJsonObject>
#include <QNetworkAccessManager>

QNetworkReply *StorageCredentials::request(QNetworkAccessManager &network)
{
    return network.get(getCommonRequestHeader(ServiceEndpoints::storageCredentials.url(
        {{QStringLiteral("applicationId"), QStringLiteral("ktr")}})));
}

bool StorageCredentials::read(const QJsonValue &data)
{
    const QJsonObject credentials = data.toObject();
    if (credentials.isEmpty()) {
        return false;
    }
    // A key absent from the object gives an undefined value, not null, so a reply without a token
    // still counts as held; only an explicit null token leaves none.
    accessKeyId = credentials.value(QLatin1String("accessKeyId"));
    accessKeySecret = credentials.value(QLatin1String("accessKeySecret"));
    securityToken = credentials.value(QLatin1String("securityToken"));
    return true;
}

bool StorageCredentials::isHeld() const
{
    return !securityToken.isNull();
}

void StorageCredentials::drop()
{
    accessKeyId = accessKeySecret = securityToken = QJsonValue(QJsonValue::Null);
}

ObjectUpload::Credentials StorageCredentials::texts() const
{
    return {accessKeyId.toString(), accessKeySecret.toString(), securityToken.toString()};
}
