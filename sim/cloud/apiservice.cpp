/*
 * Serves the simulated cloud's user and exam endpoints. handle finds the request path in the table
 * the constructor builds, checks the bearer token where the endpoint needs one, then the method,
 * and parses a POST body into a JSON object. It then calls the endpoint's member handler with a
 * Call that holds the query, the body and the user. Handlers read their inputs through queryValue
 * and jsonText, turn an absent field into HTTP 400 through missing, and read or change CloudState
 * and ObjectStore. Every answer is built by ok, refusal, badRequest or unauthorized, so its body
 * always carries "code", "msg" and "data".
 */
#include "apiservice.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace cloudsim {

const QString ApiService::prefix = QStringLiteral("/api");
const QString ApiService::archiveListPath = QStringLiteral("/acUpload/getUploadList");

namespace {

const QString get = QStringLiteral("GET");
const QString post = QStringLiteral("POST");

// Renders a JSON value as text, so that a number and a string in a body read alike. A whole double
// prints without a fraction: 3.0 gives "3" and 2.5 gives "2.5". Anything that is neither number
// nor string, an absent member included, gives toString's empty result, which missing then treats
// as absent.
QString textOf(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == static_cast<double>(static_cast<qint64>(number))
                   ? QString::number(static_cast<qint64>(number))
                   : QString::number(number);
    }
    return value.toString();
}

}  // namespace

// Each entry holds the path below prefix, the one method it answers, whether a bearer token is
// needed, and the handler. Of these entries, only login and the scan client config need no token.
ApiService::ApiService(CloudState &state, ObjectStore &store)
    : state_(state),
      store_(store),
      endpoints_{
          {QStringLiteral("/usr/basic/login"), get, false, &ApiService::login},
          {QStringLiteral("/usr/info/getSummary"), get, true, &ApiService::summary},
          {QStringLiteral("/userTodo/getList"), get, true, &ApiService::todoList},
          {QStringLiteral("/acUpload/getExamAcInfo"), get, true, &ApiService::examAcInfo},
          {QStringLiteral("/scanClient/getConfig"), get, false, &ApiService::scanClientConfig},
          {QStringLiteral("/ktrExamCourses/save"), post, true, &ApiService::savePageNumber},
          {QStringLiteral("/oss/getOssStsToken"), get, true, &ApiService::stsToken},
          {QStringLiteral("/acUpload/receive"), post, true, &ApiService::receive},
          {QStringLiteral("/acUpload/save"), post, true, &ApiService::save},
          {QStringLiteral("/acUpload/delete"), post, true, &ApiService::deleteUpload},
          {archiveListPath, get, true, &ApiService::uploadList},
      }
{}

ApiService::Reply ApiService::handle(const QString &method, const QString &path,
                                     const QList<QPair<QString, QString>> &query,
                                     const QByteArray &authorization, const QByteArray &body)
{
    // The first entry whose full path equals the request path exactly wins, so a trailing slash or
    // a path outside prefix ends in the 404 below.
    for (const Endpoint &endpoint : qAsConst(endpoints_)) {
        if (prefix + endpoint.path != path) {
            continue;
        }
        // The Call starts with the query, an empty body and a default user. The user is filled in
        // only for endpoints that need a token.
        Call call{query, {}, {}};
        if (endpoint.needsToken) {
            // The first seven bytes are compared without regard to case against "bearer ", space
            // included, and the rest is the token: "Bearer abc" looks up "abc". An empty header or
            // any other scheme yields no user, and so 401.
            const QByteArray scheme = authorization.left(7).toLower();
            const auto user = scheme == "bearer "
                                  ? state_.userForToken(QString::fromLatin1(authorization.mid(7)))
                                  : std::nullopt;
            if (!user) {
                return unauthorized();
            }
            call.user = *user;
        }
        // The token is checked before the method, so a wrong method without a valid token gets 401
        // rather than 405.
        if (method != endpoint.method) {
            Reply reply = refusal(QStringLiteral("405"),
                                  QStringLiteral("%1 only answers %2").arg(path, endpoint.method));
            reply.status = 405;
            return reply;
        }
        // Only POST bodies are parsed. On a GET the body is ignored and json stays empty, so
        // jsonText reads empty there. An empty or non-object POST body gets 400 before the handler
        // runs.
        if (method == post) {
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (!document.isObject()) {
                return badRequest(QStringLiteral("the request body must be a JSON object"));
            }
            call.json = document.object();
        }
        return (this->*endpoint.handler)(call);
    }
    Reply reply = refusal(QStringLiteral("404"), QStringLiteral("no such endpoint: %1").arg(path));
    reply.status = 404;
    return reply;
}

// For a name given twice, the first pair wins. An absent name and an empty value both return an
// empty string.
QString ApiService::Call::queryValue(const QString &name) const
{
    for (const auto &item : query) {
        if (item.first == name) {
            return item.second;
        }
    }
    return {};
}

QString ApiService::Call::jsonText(const QString &name) const
{
    return textOf(json.value(name));
}

// HTTP 200 with code "success" and msg null; only the data varies.
ApiService::Reply ApiService::ok(const QJsonValue &data)
{
    return {200, QJsonObject{{QStringLiteral("code"), QStringLiteral("success")},
                             {QStringLiteral("msg"), QJsonValue::Null},
                             {QStringLiteral("data"), data}}};
}

// HTTP 200 by default; badRequest and the 404 and 405 answers raise the status afterwards and keep
// this body.
ApiService::Reply ApiService::refusal(const QString &code, const QString &message,
                                      const QJsonValue &data)
{
    return {200, QJsonObject{{QStringLiteral("code"), code},
                             {QStringLiteral("msg"), message},
                             {QStringLiteral("data"), data}}};
}

ApiService::Reply ApiService::badRequest(const QString &message)
{
    Reply reply = refusal(QStringLiteral("400"), message);
    reply.status = 400;
    return reply;
}

// Besides the usual three members, the body carries error and error_description, which name the
// token.
ApiService::Reply ApiService::unauthorized()
{
    return {401, QJsonObject{
                     {QStringLiteral("code"), QStringLiteral("401")},
                     {QStringLiteral("msg"), QStringLiteral("invalid_token")},
                     {QStringLiteral("error"), QStringLiteral("invalid_token")},
                     {QStringLiteral("error_description"),
                      QStringLiteral("a valid bearer access token is required")},
                     {QStringLiteral("data"), QJsonValue::Null},
                 }};
}

// Returns the first name, in the given order, whose value is empty, or an empty string when all
// are there; callers report only that one. A body value of 0 counts as present because textOf
// prints "0". An empty string, null or an array counts as absent.
QString ApiService::missing(const Call &call, const QStringList &names, bool fromBody)
{
    for (const QString &name : names) {
        if ((fromBody ? call.jsonText(name) : call.queryValue(name)).isEmpty()) {
            return name;
        }
    }
    return {};
}

// The credentials come from the query, not a body. An empty token from CloudState means a refusal
// with code usr10001 and data null.
ApiService::Reply ApiService::login(const Call &call)
{
    const QString token = state_.login(call.queryValue(QStringLiteral("userName")),
                                       call.queryValue(QStringLiteral("password")));
    if (token.isEmpty()) {
        return refusal(QStringLiteral("usr10001"), QStringLiteral("用户名或密码错误"));
    }
    return ok(QJsonObject{{QStringLiteral("access_token"), token},
                          {QStringLiteral("token_type"), QStringLiteral("bearer")}});
}

// fullRoleTypeName is left out, not set empty, when the user has none, and currentCheckedUserAuth
// is then an empty object.
ApiService::Reply ApiService::summary(const Call &call)
{
    QJsonObject auth;
    if (!call.user.roleTypeName.isEmpty()) {
        auth.insert(QStringLiteral("fullRoleTypeName"), call.user.roleTypeName);
    }
    return ok(QJsonObject{
        {QStringLiteral("userInfo"), QJsonObject{{QStringLiteral("id"), call.user.id},
                                                 {QStringLiteral("fullName"), call.user.fullName},
                                                 {QStringLiteral("userName"), call.user.userName}}},
        {QStringLiteral("currentCheckedUserAuth"), auth},
    });
}

ApiService::Reply ApiService::todoList(const Call &call)
{
    const QString todoType = call.queryValue(QStringLiteral("todoType"));
    if (todoType.isEmpty()) {
        return badRequest(QStringLiteral("todoType is required"));
    }
    QJsonArray list;
    if (todoType == QLatin1String("AC_UPLOAD")) {
        for (const CloudState::Exam &exam : state_.exams()) {
            list.append(QJsonObject{{QStringLiteral("id"), exam.id},
                                    {QStringLiteral("examName"), exam.examName},
                                    {QStringLiteral("gradeName"), exam.gradeName},
                                    {QStringLiteral("examDate"), exam.examDate}});
        }
    }
    return ok(list);
}

ApiService::Reply ApiService::examAcInfo(const Call &call)
{
    const QString examId = call.queryValue(QStringLiteral("examId"));
    if (examId.isEmpty()) {
        return badRequest(QStringLiteral("examId is required"));
    }
    const auto exam = state_.exam(examId);
    if (!exam) {
        return refusal(QStringLiteral("ktr10002"), QStringLiteral("考试不存在"));
    }

    // Without a course the school counts are those of the first course, the one a client
    // selects when the course list arrives.
    QString courseId = call.queryValue(QStringLiteral("courseId"));
    if (courseId.isEmpty() && !exam->courses.isEmpty()) {
        courseId = exam->courses.first().courseId;
    }
    QJsonArray courses;
    // This starts true only for an exam with no courses and no courseId asked, so such an exam
    // still answers with its schools. Otherwise the courseId, given or defaulted above, must match
    // one of the exam's courses, or the call is refused with ktr10002.
    bool courseKnown = exam->courses.isEmpty() && courseId.isEmpty();
    for (const CloudState::Course &course : exam->courses) {
        courseKnown = courseKnown || course.courseId == courseId;
        courses.append(QJsonObject{{QStringLiteral("id"), course.id},
                                   {QStringLiteral("courseId"), course.courseId},
                                   {QStringLiteral("courseName"), course.courseName},
                                   {QStringLiteral("pageNumber"), course.pageNumber}});
    }
    if (!courseKnown) {
        return refusal(QStringLiteral("ktr10002"), QStringLiteral("科目不存在"));
    }

    QJsonArray schools;
    for (const CloudState::SchoolEntry &school : exam->schools) {
        // Each school's uploaded count, record id and status name are computed from CloudState for
        // this exam and course on every call, not stored in the fixture.
        const int uploaded = state_.uploadedCount(examId, courseId, school.schoolId);
        schools.append(QJsonObject{
            {QStringLiteral("id"), CloudState::statusRecordId(examId, courseId, school.schoolId)},
            {QStringLiteral("schoolId"), school.schoolId},
            {QStringLiteral("schoolName"), school.schoolName},
            {QStringLiteral("courseId"), courseId},
            {QStringLiteral("totalStudentCnt"), school.totalStudentCnt},
            {QStringLiteral("totalAcCnt"), uploaded},
            {QStringLiteral("acStatusName"),
             CloudState::statusName(uploaded, school.totalStudentCnt)},
        });
    }
    return ok(QJsonObject{{QStringLiteral("examCourseList"), courses},
                          {QStringLiteral("examCasAcStatusList"), schools}});
}

ApiService::Reply ApiService::scanClientConfig(const Call &)
{
    return ok(state_.scanClientConfig());
}

ApiService::Reply ApiService::savePageNumber(const Call &call)
{
    // All three must be non-empty in the body. A pageNumber that is not an integer, such as "2.5",
    // fails toInt and goes to CloudState as 0. The echoed data then holds toInt's 0 as well.
    const QString absent = missing(call, {"examId", "id", "pageNumber"}, true);
    if (!absent.isEmpty()) {
        return badRequest(QStringLiteral("%1 is required").arg(absent));
    }
    const QString examId = call.jsonText(QStringLiteral("examId"));
    const QString id = call.jsonText(QStringLiteral("id"));
    bool isNumber = false;
    const int pages = call.jsonText(QStringLiteral("pageNumber")).toInt(&isNumber);
    const QJsonObject saved{{QStringLiteral("examId"), examId},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("pageNumber"), pages}};

    // Saved answers success. Changed is a refusal with ktr10001 that still carries the saved data.
    // InvalidPages and Locked are refusals with ktr10001 and data null. UnknownCourse leaves the
    // switch for the ktr10002 refusal below.
    switch (state_.savePageNumber(examId, id, isNumber ? pages : 0)) {
        case CloudState::PageSave::Saved:
            return ok(saved);
        case CloudState::PageSave::Changed:
            return refusal(
                QStringLiteral("ktr10001"),
                QStringLiteral("为了防止识别出错，修改答题卡页数后请重新扫描本科目的答题卡。"),
                saved);
        case CloudState::PageSave::InvalidPages:
            return refusal(QStringLiteral("ktr10001"),
                           QStringLiteral("答题卡页数只能设置为1页、2页或4页。"));
        case CloudState::PageSave::Locked:
            return refusal(QStringLiteral("ktr10001"),
                           QStringLiteral("该科目已有答题卡上传，不能修改答题卡页数。"));
        case CloudState::PageSave::UnknownCourse:
            break;
    }
    return refusal(QStringLiteral("ktr10002"), QStringLiteral("科目不存在"));
}

ApiService::Reply ApiService::stsToken(const Call &)
{
    // Each call issues fresh credentials from CloudState. The expiration goes out as ISO 8601
    // text, and the bucket is the store's own.
    const StsCredentials issued = state_.issueCredentials();
    return ok(QJsonObject{
        {QStringLiteral("accessKeyId"), issued.accessKeyId},
        {QStringLiteral("accessKeySecret"), issued.accessKeySecret},
        {QStringLiteral("securityToken"), issued.securityToken},
        {QStringLiteral("expiration"), issued.expiration.toString(Qt::ISODate)},
        {QStringLiteral("bucket"), store_.bucket()},
    });
}

ApiService::Reply ApiService::receive(const Call &call)
{
    // receive records the casAcStatusId from the body, while save below records an empty one. Both
    // keep the endpoint path in the record.
    return recordUpload(call, QStringLiteral("/acUpload/receive"),
                        call.jsonText(QStringLiteral("casAcStatusId")));
}

ApiService::Reply ApiService::save(const Call &call)
{
    return recordUpload(call, QStringLiteral("/acUpload/save"), {});
}

ApiService::Reply ApiService::recordUpload(const Call &call, const QString &endpoint,
                                           const QString &casAcStatusId)
{
    // pageNumber is optional, unlike these five fields.
    const QString absent =
        missing(call, {"examId", "courseId", "schoolId", "uploadFileName", "uploadFilePath"}, true);
    if (!absent.isEmpty()) {
        return badRequest(QStringLiteral("%1 is required").arg(absent));
    }
    UploadRecord record;
    record.examId = call.jsonText(QStringLiteral("examId"));
    record.courseId = call.jsonText(QStringLiteral("courseId"));
    record.schoolId = call.jsonText(QStringLiteral("schoolId"));
    record.casAcStatusId = casAcStatusId;
    record.pageNumber = call.jsonText(QStringLiteral("pageNumber"));
    record.uploadFileName = call.jsonText(QStringLiteral("uploadFileName"));
    record.uploadFilePath = call.jsonText(QStringLiteral("uploadFilePath"));
    record.endpoint = endpoint;
    // The archive must already be in the object store under uploadFilePath; otherwise nothing is
    // recorded and ktr10003 is returned.
    if (!store_.exists(record.uploadFilePath)) {
        return refusal(QStringLiteral("ktr10003"),
                       QStringLiteral("答题卡压缩包不存在：%1").arg(record.uploadFilePath));
    }

    // An absent, zero, negative or non-numeric pageNumber falls back to the course's page count in
    // the exam; the last course with a matching courseId wins. If no course matches, pages stays
    // at 0 or below, and answerCards then counts one page per sheet.
    int pages = record.pageNumber.toInt();
    if (pages <= 0) {
        if (const auto exam = state_.exam(record.examId)) {
            for (const CloudState::Course &course : exam->courses) {
                if (course.courseId == record.courseId) {
                    pages = course.pageNumber;
                }
            }
        }
    }
    record.answerCardCnt = answerCards(record.uploadFilePath, pages);

    // An empty result means CloudState knew no such exam, course or school. On success, data is
    // the stored record's JSON.
    const auto stored = state_.recordUpload(record);
    if (!stored) {
        return refusal(QStringLiteral("ktr10002"), QStringLiteral("考试、科目或学校不存在"));
    }
    return ok(stored->toJson());
}

ApiService::Reply ApiService::deleteUpload(const Call &call)
{
    // All four must be non-empty in the body. CloudState's false becomes ktr10004, and success
    // echoes only the id.
    const QString absent = missing(call, {"examId", "courseId", "schoolId", "id"}, true);
    if (!absent.isEmpty()) {
        return badRequest(QStringLiteral("%1 is required").arg(absent));
    }
    const QString id = call.jsonText(QStringLiteral("id"));
    if (!state_.deleteUpload(call.jsonText(QStringLiteral("examId")),
                             call.jsonText(QStringLiteral("courseId")),
                             call.jsonText(QStringLiteral("schoolId")), id)) {
        return refusal(QStringLiteral("ktr10004"), QStringLiteral("上传记录不存在"));
    }
    return ok(QJsonObject{{QStringLiteral("id"), id}});
}

ApiService::Reply ApiService::uploadList(const Call &call)
{
    // Unlike the POST handlers, these three are read from the query.
    const QString absent = missing(call, {"examId", "courseId", "schoolId"}, false);
    if (!absent.isEmpty()) {
        return badRequest(QStringLiteral("%1 is required").arg(absent));
    }
    const bool promisedOnly = state_.promisedUploadListOnly();
    QList<UploadRecord> records = state_.uploads(call.queryValue(QStringLiteral("examId")),
                                                 call.queryValue(QStringLiteral("courseId")),
                                                 call.queryValue(QStringLiteral("schoolId")));
    const int total = records.size();
    const QString pageNo = call.queryValue(QStringLiteral("pageNo"));
    const QString pageSize = call.queryValue(QStringLiteral("pageSize"));
    // Paging is on when either pageNo or pageSize is given. Only then does the reply carry
    // "total", the count before paging.
    const bool paged = !pageNo.isEmpty() || !pageSize.isEmpty();
    if (paged) {
        // A missing, non-numeric or low pageNo becomes 1, and a non-numeric pageSize becomes 1. A
        // missing pageSize becomes 10, and the size is capped by CloudState's limit. With 25
        // records, pageNo 3, pageSize 10 and a limit of at least 10, the offset is 20 and 5
        // records go out, with total 25.
        const int page = std::max(1, pageNo.isEmpty() ? 1 : pageNo.toInt());
        const int size = std::min(state_.uploadListPageLimit(),
                                  std::max(1, pageSize.isEmpty() ? 10 : pageSize.toInt()));
        records =
            records.mid(static_cast<int>(std::min<qint64>(qint64(page - 1) * size, total)), size);
    }
    QJsonArray list;
    for (const UploadRecord &record : qAsConst(records)) {
        QJsonObject element = record.toJson();
        // In this mode each element keeps only id, uploadFileName, answerCardCnt and
        // fileProcessStatusName from the record's JSON.
        if (promisedOnly) {
            element = QJsonObject{
                {QStringLiteral("id"), element.value(QLatin1String("id"))},
                {QStringLiteral("uploadFileName"), element.value(QLatin1String("uploadFileName"))},
                {QStringLiteral("answerCardCnt"), element.value(QLatin1String("answerCardCnt"))},
                {QStringLiteral("fileProcessStatusName"),
                 element.value(QLatin1String("fileProcessStatusName"))}};
        }
        list.append(element);
    }
    Reply reply = ok(list);
    if (paged) {
        // total sits at the top of the body beside code, msg and data, not inside data.
        reply.body.insert(QStringLiteral("total"), total);
    }
    return reply;
}

// A sheet is `pages` entries of the archive; something that is no archive counts as one sheet.
int ApiService::answerCards(const QString &key, int pages) const
{
    const int entries = store_.zipEntryCount(key);
    if (entries < 0) {
        return 1;
    }
    // The count is rounded up: 7 entries at 2 pages a sheet give (7 + 1) / 2 = 4 sheets. A pages
    // value of 0 or less counts each entry as one sheet.
    const int perSheet = pages > 0 ? pages : 1;
    return (entries + perSheet - 1) / perSheet;
}

}  // namespace cloudsim
