#pragma once

#include <QDateTime>
#include <QString>

// Temporary object-storage credentials as "/oss/getOssStsToken" hands them out.
struct StsCredentials
{
    QString accessKeyId;
    QString accessKeySecret;
    QString securityToken;
    QDateTime expiration;  // UTC

    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const
    {
        return now >= expiration;
    }
};
