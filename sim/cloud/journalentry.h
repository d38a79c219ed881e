#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// One request as the local cloud received it, and what it answered.
struct JournalEntry
{
    QString method;
    QString path;                          // percent-decoded, without the query
    QList<QPair<QString, QString>> query;  // decoded, in the order sent
    // Only the headers that matter, names in lower case: authorization, content-type,
    // content-md5, content-length, date, host, range and every x-oss-* header.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;      // kept for everything but object uploads, which only count bodySize
    qint64 bodySize = 0;  // bytes of the body that arrived
    int status = 0;       // status answered; 0 when the connection was dropped instead
    QDateTime received;

    // First value of a query item, empty when absent.
    QString queryValue(const QString &name) const;
    // Header value by case-insensitive name, empty when absent.
    QByteArray header(const QByteArray &name) const;
};
