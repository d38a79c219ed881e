#pragma once

#include "objectupload.h"

#include <QJsonValue>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// The temporary object-storage credentials that the exam service hands out
// (ServiceEndpoints::storageCredentials), asked for and read the same way by the automatic and
// the manual upload. The values are kept as they came: a reply whose "securityToken" is null holds
// none, while one that lacks it holds an empty token.
class StorageCredentials
{
public:
    // GETs fresh credentials on `network`, with the common request.
    static QNetworkReply *request(QNetworkAccessManager &network);

    // Takes the credentials of a reply's "data". False, keeping what was held, unless "data"
    // is a non-empty object (the reply the "parse error" box is about).
    bool read(const QJsonValue &data);
    // A reply has come whose security token is not null.
    bool isHeld() const;
    void drop();
    // The values as texts; one that is not a string is empty.
    ObjectUpload::Credentials texts() const;

private:
    QJsonValue accessKeyId{QJsonValue::Null};
    QJsonValue accessKeySecret{QJsonValue::Null};
    QJsonValue securityToken{QJsonValue::Null};
};
