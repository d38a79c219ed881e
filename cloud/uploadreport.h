#pragma once

#include "uploadcontext.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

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
    // GETs page `page` (from 1) of the service's list of the archives it has for the context's
    // exam, course and school. A service that pages its list says in "total", beside "data",
    // how many there are in all; one that does not answers the whole list on every page.
    static QNetworkReply *requestList(QNetworkAccessManager &network, const UploadContext &context,
                                      int page = 1);
    // Whether, after a page of `answer` that brought the uploads up to `listed`, the list has
    // more pages to ask for.
    static bool listGoesOn(const QJsonObject &answer, int listed);
    // Whether such a list holds the archive uploaded as `remoteName`: its elements promise the
    // remote name ("uploadFileName"), not the object key.
    static bool listHolds(const QJsonArray &uploads, const QString &remoteName);

    // An upload such a list holds, with the object key it was stored under.
    struct Listed
    {
        QString remoteName;
        QString objectKey;
    };
    // The uploads in such a list of `context` whose remote name is that of an archive named
    // `archiveName` ("<17-digit time>_<archive name>"), each with its object key: the one the
    // list names, else the one either upload files such a remote name under. Archive names
    // repeat (every batch counts its pages from 1), so any of them may be another archive's.
    static QVector<Listed> uploadsNamed(const QJsonArray &uploads, const UploadContext &context,
                                        const QString &archiveName);
};
