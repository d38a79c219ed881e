#pragma once

#include "cloudfault.h"
#include "journalentry.h"
#include "stscredentials.h"
#include "uploadrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QTemporaryDir;

namespace cloudsim {
class CloudState;
class Dispatcher;
class FaultTable;
class HttpFront;
class ObjectStore;
class RequestJournal;
class TlsIdentity;
class UpdateServer;
}  // namespace cloudsim

// The cloud the client talks to, on loopback: the user and exam services, the object
// storage, the update server and the exam web page, served by one listener (plain HTTP, or
// HTTPS with a certificate made at start-up). Tests run it in-process on an ephemeral port;
// the `cloudsim` program runs it for the demo.
//
// Services ("/api" + path; every reply a JSON object {"code", "msg", "data"}, "code"
// "success" and "msg" null when the call worked, a service refusal being HTTP 200 with its own
// "code", a "msg" for the user and "data" null):
//   GET  /usr/basic/login        userName, password (MD5 hex), applicationId -> access_token
//   GET  /usr/info/getSummary    -> userInfo {id, fullName, userName},
//                                   currentCheckedUserAuth {fullRoleTypeName}
//   GET  /userTodo/getList       todoType=AC_UPLOAD -> [ {id, examName, gradeName, examDate} ]
//   GET  /acUpload/getExamAcInfo examId [, courseId, pageNum] -> {examCourseList,
//                                   examCasAcStatusList}; without courseId the school counts
//                                   are those of the exam's first course
//   GET  /scanClient/getConfig   applicationId, appId -> the fixture's scan-client settings
//   POST /ktrExamCourses/save    {examId, id, pageNumber} -> {examId, id, pageNumber}; pages
//                                   other than 1, 2, 4, or a change once archives are
//                                   recorded, are refused with code "ktr10001"; changing a
//                                   page count set before is saved with a "ktr10001" warning
//                                   whose "msg" contains "为了防止识别出错"
//   GET  /oss/getOssStsToken     applicationId -> {accessKeyId, accessKeySecret,
//                                   securityToken, expiration, bucket}
//   POST /acUpload/receive       {examId, courseId, pageNumber, schoolId, casAcStatusId,
//                                   uploadFileName, uploadFilePath}
//   POST /acUpload/save          the same without casAcStatusId; both record the upload (and
//                                   raise the school's "totalAcCnt" by its answer sheets) only
//                                   when the object uploadFilePath exists, else "ktr10003"
//   POST /acUpload/delete        {examId, courseId, schoolId, id} -> {id}
//   GET  /acUpload/getUploadList examId, courseId, schoolId [, pageNo, pageSize] -> [ {id,
//                                   uploadFileName, answerCardCnt, fileProcessStatusName,
//                                   uploadFilePath, createTime, ...} ], oldest first (the
//                                   archive list; see setPromisedUploadListOnly); asked for by
//                                   page (10 a page unless asked, at most the page limit), one
//                                   page, with the list's length in "total" beside "data"
// Every endpoint but the login and "/scanClient/getConfig" needs "Authorization: bearer
// <token>"; without a valid one it answers HTTP 401 with a body that contains "token".
// Missing request members give HTTP 400, unknown paths 404, a wrong method 405.
//
// Object storage: PUT, HEAD and GET of "/<bucket>/<key>" (path style), or of "/<key>" with a
// Host whose first label is the bucket (virtual-host style); HEAD "?objectMeta" answers the
// object's ETag, Content-Length and Last-Modified, a HEAD or GET of the object itself also its
// CRC-64 in "x-oss-hash-crc64ecma". A GET with "Range: bytes=first-last" (or "first-", or
// "-count" for the last bytes) answers 206 with that part and "Content-Range", 416 InvalidRange
// when it starts past the end; another "Range" gets the whole object. Authorization "OSS
// <AccessKeyId>:<Signature>" with temporary credentials and their "x-oss-security-token"; the
// canonical resource is
// "/<bucket>/<decoded key>" followed by the query's sub-resources ("?objectMeta", sorted,
// "name" or "name=value", joined by "&"). Refusals are 403 with an XML <Error> carrying Code
// and EC (AccessDenied, InvalidAccessKeyId, InvalidSecurityToken, SecurityTokenExpired,
// RequestTimeTooSkewed for a Date more than 15 minutes off the cloud's clock,
// SignatureDoesNotMatch); a missing object is 404 NoSuchKey; a Content-MD5 that does not match
// is 400 InvalidDigest. An answer to HEAD carries its error document Base64-encoded in
// "x-oss-err". Every answer carries the cloud's "Date"; a PUT's carries the stored bytes'
// CRC-64 in "x-oss-hash-crc64ecma". An object is stored only once its body has arrived whole;
// keys with empty segments ("a//b") are kept as they are.
//
// Update server: "/client/update/qvlx/version.json" and the patch it names. Exam web page:
// "/ktr/main/answerRecognition/uploadAcList?...&access_token=...", an HTML list of uploads that
// keeps itself current.
//
// Every operation is safe to call from any thread while the cloud serves.
class CloudSim
{
public:
    struct Options
    {
        QString fixturePath;     // empty: the demo fixture; the format is in cloudstate.h
        QByteArray fixtureJson;  // when set, used instead of fixturePath
        // Where the stored objects and the exam service's records (uploads, courses' page
        // counts: "exam-service.json") are kept, to be found again by the next cloud given it.
        // Empty: objects in a private temporary folder, removed at destruction, records in memory.
        QString dataDir;
        bool tls = false;
        QString host = QStringLiteral("127.0.0.1");
        QString bucket = QStringLiteral("kpqvlx");
        std::chrono::milliseconds stsLifetime{std::chrono::hours(1)};
        // The cloud's clock runs this far ahead of the machine's (behind when negative).
        std::chrono::seconds clockOffset{0};
        // How often the exam web page asks for its figures again.
        std::chrono::milliseconds examPageRefresh{std::chrono::seconds(5)};
    };

    CloudSim();  // the demo fixture, a temporary data folder, plain HTTP
    explicit CloudSim(const Options &options);
    ~CloudSim();
    CloudSim(const CloudSim &) = delete;
    CloudSim &operator=(const CloudSim &) = delete;

    // Loads the fixture and listens; port 0 picks a free one. False with errorString() when
    // the fixture, the data folder or the port is unusable.
    bool start(int port = 0);
    void stop();
    bool isRunning() const;
    QString errorString() const;

    static QString demoFixturePath();

    // Addresses, valid once started.
    int port() const;
    QString baseUrl() const;         // "http://127.0.0.1:PORT" or "https://..."
    QString userServiceUrl() const;  // baseUrl() + "/api"
    QString examServiceUrl() const;  // baseUrl() + "/api"
    QString ossEndpoint() const;     // "127.0.0.1:PORT", path style
    QString ossBucket() const;
    QString examWebFrontEnd() const;  // baseUrl()
    // Always plain HTTP: with TLS on, a second listener serves the update server alone.
    QString updateServerUrl() const;
    QString versionFileUrl() const;
    QString dataDir() const;
    // The CA that signed the server certificate (PEM), empty without TLS. With a data folder
    // given it is also written to "<data>/tls/ca.pem".
    QByteArray caCertificatePem() const;

    // Journal of the requests answered so far (also those refused or dropped), oldest first.
    // A request is journaled before its answer is sent, so a client that holds the answer
    // finds the request here. Requests that are not even HTTP never reach it.
    QList<JournalEntry> journal() const;
    QList<JournalEntry> journal(const QString &path) const;
    void clearJournal();

    // Faults by request path: "/api/oss/getOssStsToken", "/client/update/qvlx/version.json",
    // "/<bucket>/<key>" for objects in either style. A key ending in "*" is a prefix.
    void setFault(const QString &path, const CloudFault &fault);
    void clearFault(const QString &path);
    void clearFaults();

    // Update server content. setUpdate announces `version` with a version file that names our
    // own patch; setVersionFile serves any body instead.
    void setUpdate(const QString &version, const QByteArray &patch,
                   const QString &name = QStringLiteral("Patches.zip"));
    // Announces `version` with our own patch until the patch has been fetched once, then the
    // client's own version again.
    void offerUpdateOnce(const QString &version, const QByteArray &patch,
                         const QString &name = QStringLiteral("Patches.zip"));
    void setVersionFile(const QByteArray &body);
    void setPatch(const QByteArray &patch);
    QString patchUrl() const;

    // State, as the services see it once started.
    QString mintToken(const QString &userName);  // empty for an unknown user
    StsCredentials issueCredentials();
    void setStsLifetime(std::chrono::milliseconds lifetime);  // for credentials issued later
    void setClockOffset(std::chrono::seconds offset);
    QList<UploadRecord> uploads() const;
    // The archive list then names only what the exam service promises of an upload ("id",
    // "uploadFileName", "answerCardCnt", "fileProcessStatusName"), as a real service may.
    void setPromisedUploadListOnly(bool only);
    // The archive list asked for by page ("pageNo" from 1, "pageSize") answers at most `limit`
    // uploads a page, whatever size was asked for (100 unless set).
    void setUploadListPageLimit(int limit);
    int coursePageNumber(const QString &examId, const QString &courseRecordId) const;  // -1: none
    int uploadedCount(const QString &examId, const QString &courseId,
                      const QString &schoolId) const;
    QStringList objectKeys() const;
    bool hasObject(const QString &key) const;
    QByteArray objectContent(const QString &key) const;
    bool putObject(const QString &key, const QByteArray &content);

private:
    bool fail(const QString &error);

    Options options_;
    QString error_;
    QString dataDir_;
    std::unique_ptr<QTemporaryDir> temporaryData_;
    std::unique_ptr<cloudsim::CloudState> state_;
    std::unique_ptr<cloudsim::ObjectStore> store_;
    std::unique_ptr<cloudsim::RequestJournal> journal_;
    std::unique_ptr<cloudsim::FaultTable> faults_;
    std::unique_ptr<cloudsim::UpdateServer> update_;
    std::unique_ptr<cloudsim::TlsIdentity> tls_;
    std::unique_ptr<cloudsim::Dispatcher> dispatcher_;
    std::unique_ptr<cloudsim::HttpFront> front_;
    std::unique_ptr<cloudsim::HttpFront> updateFront_;
};
