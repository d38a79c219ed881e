#pragma once

#include "uploadcontext.h"

#include <QJsonObject>
#include <QString>

class QJsonArray;
class QNetworkAccessManager;
class QNetworkReply;

// What the exam service is told of an archive stored under its object key: the automatic
// upload's report (ServiceEndpoints::uploadReport) and the manual upload's record
// (ServiceEndpoints::uploadSave), which name the same members (the report adds the school's
// upload-status record); and the look-up of the archives the service has for an exam, course
// and school (ServiceEndpoints::uploadList).
class UploadReport
{
public:
    // The members of both: the exam, course, pages per sheet and school of `context`, and the
    // remote name and object key, all as JSON strings.
    static QJsonObject body(const UploadContext &context, const QString &remoteName,
                            const QString &objectKey);

    // POSTs the automatic upload's report on `network`.
    static QNetworkReply *receive(QNetworkAccessManager &network, const UploadContext &context,
                                  const QString &remoteName, const QString &objectKey);
    // GETs the service's list of the archives it has for the context's exam, course and school.
    static QNetworkReply *requestList(QNetworkAccessManager &network, const UploadContext &context);
    // Whether such a list holds the archive uploaded as `remoteName`: its elements promise the
    // remote name ("uploadFileName"), not the object key.
    static bool listHolds(const QJsonArray &uploads, const QString &remoteName);
};
