#pragma once

#include "cloudstate.h"
#include "journalentry.h"
#include "objectstore.h"

#include <httplib.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace cloudsim {

// Object storage requests on one bucket: PUT, HEAD (also "?objectMeta") and GET of objects,
// signed with the V1 scheme and the temporary credentials the exam service hands out. The
// canonical resource is "/<bucket>/<key>" with the key percent-decoded (UTF-8), whether the
// request came path style or virtual-host style, followed by the query's sub-resources (see
// OssSignature). Every answer carries the service's "Date" and "x-oss-request-id"; a refusal
// is an XML <Error> with Code, Message, RequestId, HostId and EC, which an answer to HEAD,
// having no body, carries Base64-encoded in "x-oss-err" (and its EC in "x-oss-ec"). A GET with a
// "Range" of one span ("bytes=first-last", "bytes=first-", "bytes=-count") answers 206 with those
// bytes and their "Content-Range", or 416 InvalidRange when the span starts past the object's end;
// any other "Range" gets the whole object.
class OssService
{
public:
    OssService(CloudState &state, ObjectStore &store);

    // `key` is the decoded object key; the outcome goes into `entry` (bytes received).
    void handle(const httplib::Request &request, httplib::Response &response,
                const httplib::ContentReader *reader, const QString &key, JournalEntry &entry);

    // Reads and discards a body that is not wanted, so the connection stays usable.
    static void drain(const httplib::ContentReader *reader, JournalEntry &entry);

private:
    struct Denial
    {
        int status;
        QByteArray code;
        QByteArray message;
        QByteArray accessKeyId = {};
        QByteArray stringToSign = {};
    };
    using Query = QList<QPair<QString, QString>>;

    std::optional<Denial> authorize(const httplib::Request &request, const QString &key,
                                    const Query &query) const;
    void put(const httplib::Request &request, httplib::Response &response,
             const httplib::ContentReader *reader, const QString &key, JournalEntry &entry);
    void read(const httplib::Request &request, httplib::Response &response, const QString &key,
              bool metaOnly);
    static void fail(httplib::Response &response, const httplib::Request &request,
                     const Denial &denial);
    static QByteArray errorDetailCode(const QByteArray &code);

    CloudState &state_;
    ObjectStore &store_;
};

}  // namespace cloudsim
