#pragma once

#include <QLatin1String>
#include <QList>
#include <QPair>
#include <QString>

class QUrl;

// Where the client reaches the user and the exam service: the configuration keys ("CONFIG"
// group) of their base addresses, and each endpoint with the service it belongs to. Requests
// are built from these and replies are routed by them, so that a path cannot be sent to one
// service and looked for under another.
namespace ServiceEndpoints {

inline constexpr QLatin1String userHostKey("USR_API_HOST");
inline constexpr QLatin1String examHostKey("KTR_API_HOST");

struct Endpoint
{
    QLatin1String hostKey;
    QLatin1String path;

    // The configured base address, read now, followed by the path, with the query items in
    // the order given.
    QUrl url(const QList<QPair<QString, QString>> &query = {}) const;
    // Whether a reply's path (fully decoded) is this endpoint's. The base addresses end in
    // "/api", so a base address with another path reaches the service but is never answered.
    bool answers(const QString &replyPath) const;
};

// The user service's.
inline constexpr Endpoint login{userHostKey, QLatin1String("/usr/basic/login")};
inline constexpr Endpoint userSummary{userHostKey, QLatin1String("/usr/info/getSummary")};
inline constexpr Endpoint examList{userHostKey, QLatin1String("/userTodo/getList")};

// The exam service's.
inline constexpr Endpoint examInfo{examHostKey, QLatin1String("/acUpload/getExamAcInfo")};
inline constexpr Endpoint clientSettings{examHostKey, QLatin1String("/scanClient/getConfig")};
inline constexpr Endpoint coursePages{examHostKey, QLatin1String("/ktrExamCourses/save")};
inline constexpr Endpoint storageCredentials{examHostKey, QLatin1String("/oss/getOssStsToken")};
inline constexpr Endpoint uploadReport{examHostKey, QLatin1String("/acUpload/receive")};
inline constexpr Endpoint uploadSave{examHostKey, QLatin1String("/acUpload/save")};
inline constexpr Endpoint uploadList{examHostKey, QLatin1String("/acUpload/getUploadList")};
inline constexpr Endpoint uploadDelete{examHostKey, QLatin1String("/acUpload/delete")};

}  // namespace ServiceEndpoints
