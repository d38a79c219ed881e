#pragma once

#include "cloudstate.h"
#include "objectstore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace cloudsim {

// The user service and the exam service under "/api". Replies are JSON objects
// {"code", "msg", "data"}: "code" is "success" and "msg" null when the call worked; a refusal
// of the service itself (wrong password, unknown exam, ...) is HTTP 200 with its own "code", a
// "msg" for the user and "data" null (or the data that still applies). Malformed calls get
// HTTP 400, calls without a valid bearer token HTTP 401 with a body that names the token.
class ApiService
{
public:
    static const QString prefix;
    static const QString archiveListPath;  // "/acUpload/getUploadList" (below the prefix)

    struct Reply
    {
        int status = 200;
        QJsonObject body;
    };

    ApiService(CloudState &state, ObjectStore &store);

    Reply handle(const QString &method, const QString &path,
                 const QList<QPair<QString, QString>> &query, const QByteArray &authorization,
                 const QByteArray &body);

private:
    struct Call
    {
        QList<QPair<QString, QString>> query;
        QJsonObject json;
        CloudState::User user;

        QString queryValue(const QString &name) const;
        QString jsonText(const QString &name) const;
    };
    using Handler = Reply (ApiService::*)(const Call &);
    struct Endpoint
    {
        QString path;
        QString method;
        bool needsToken;
        Handler handler;
    };

    static Reply ok(const QJsonValue &data);
    static Reply refusal(const QString &code, const QString &message,
                         const QJsonValue &data = QJsonValue::Null);
    static Reply badRequest(const QString &message);
    static Reply unauthorized();
    static QString missing(const Call &call, const QStringList &names, bool fromBody);

    Reply login(const Call &call);
    Reply summary(const Call &call);
    Reply todoList(const Call &call);
    Reply examAcInfo(const Call &call);
    Reply scanClientConfig(const Call &call);
    Reply savePageNumber(const Call &call);
    Reply stsToken(const Call &call);
    Reply receive(const Call &call);
    Reply save(const Call &call);
    Reply recordUpload(const Call &call, const QString &endpoint, const QString &casAcStatusId);
    Reply deleteUpload(const Call &call);
    Reply uploadList(const Call &call);

    int answerCards(const QString &key, int pages) const;

    CloudState &state_;
    ObjectStore &store_;
    QList<Endpoint> endpoints_;
};

}  // namespace cloudsim
