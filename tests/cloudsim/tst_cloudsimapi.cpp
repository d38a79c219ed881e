// The user and exam services, the update server and the exam web page of the local cloud,
// seen over the wire with a small fixture.
#include "cloudsim.h"
#include "simclient.h"
#include "zipendrecord.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

const QByteArray passwordMd5 = "59c39ccd37e1d88106512dcbb384cd31";  // "secret-1"

}  // namespace

// Each test gets a fresh CloudSim and SimClient from init, plus a token minted for user
// 13900000001, so most tests skip the login call.
class TestCloudSimApi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void protectedEndpointsNeedBearerToken_data();
    void protectedEndpointsNeedBearerToken();
    void loginIssuesTokenForSummary();
    void loginRefusal_data();
    void loginRefusal();

    void examListShape();
    void examAcInfoShape();
    void examAcInfoForCourseCountsThatCourse();
    void scanClientConfigShape();
    void stsTokenShape();

    void pageNumberSticks_data();
    void pageNumberSticks();
    void pageNumberRules_data();
    void pageNumberRules();

    void uploadRecordedOnlyWhenObjectExists_data();
    void uploadRecordedOnlyWhenObjectExists();
    void deleteRemovesRecord();
    void uploadListAskedForByPage_data();
    void uploadListAskedForByPage();

    void stopsAsSoonAsItHasStarted();
    void malformedCalls_data();
    void malformedCalls();

    void journalKeepsQueryOrderHeadersAndBody();

    void examWebPage_data();
    void examWebPage();

    void updateServerDefaultAnnouncesCurrentVersion();
    void updateServerServesConfiguredPatch();

private:
    QUrl url(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;
    QJsonObject okData(const SimClient::Reply &reply) const;
    // Posts one fixed report for exam e1, course c1, school s1 under the given storage key, and
    // returns the newest record.
    UploadRecord recordUpload(const QString &endpoint, const QString &key);

    // Recreated for every test function and data row, so state from one test never reaches the
    // next.
    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<SimClient> client;
    // Minted directly by the simulator rather than obtained through login.
    QByteArray token;
};

void TestCloudSimApi::init()
{
    CloudSim::Options options;
    options.fixturePath = QStringLiteral(CLOUDSIM_TEST_FIXTURE);
    sim = std::make_unique<CloudSim>(options);
    // On failure the simulator's own error text appears in the test log.
    QVERIFY2(sim->start(0), qPrintable(sim->errorString()));
    client = std::make_unique<SimClient>();
    token = sim->mintToken(QStringLiteral("13900000001")).toLatin1();
    QVERIFY(!token.isEmpty());
}

void TestCloudSimApi::cleanup()
{
    // Client first, then the server it talks to.
    client.reset();
    sim.reset();
}

// The path is appended to the exam service base. Query items keep the order of the list, which
// journalKeepsQueryOrderHeadersAndBody relies on; an empty list gives an empty query.
QUrl TestCloudSimApi::url(const QString &path, const QList<QPair<QString, QString>> &query) const
{
    QUrl result(sim->examServiceUrl() + path);
    QUrlQuery items;
    for (const auto &item : query) {
        items.addQueryItem(item.first, item.second);
    }
    result.setQuery(items);
    return result;
}

QJsonObject TestCloudSimApi::okData(const SimClient::Reply &reply) const
{
    const QJsonObject body = reply.json();
    // QTest macros return from the function they are in, and that function must return void.
    // Wrapping them in a lambda lets okData still return the body. After a failed check the test
    // is marked failed, and the caller carries on with whatever was parsed.
    [&] {
        QCOMPARE(reply.status, 200);
        QCOMPARE(body.value("code").toString(), QStringLiteral("success"));
        QVERIFY(body.value("msg").isNull());
    }();
    return body;
}

UploadRecord TestCloudSimApi::recordUpload(const QString &endpoint, const QString &key)
{
    // The "pageNumber" of 2 and the "casAcStatusId" match exam e1 and course c1. The call only
    // succeeds when the key is already stored, so callers run putObject first.
    const auto reply =
        client->post(url(endpoint),
                     {{"examId", "e1"},
                      {"courseId", "c1"},
                      {"pageNumber", "2"},
                      {"schoolId", "s1"},
                      {"casAcStatusId", "cas-e1-c1-s1"},
                      {"uploadFileName", "20241101083000123_QVLRN20241101000001.jpg.ZIP"},
                      {"uploadFilePath", key}},
                     token);
    okData(reply);
    const QList<UploadRecord> all = sim->uploads();
    // An empty UploadRecord when nothing was recorded, so a failed call does not index an empty
    // list.
    return all.isEmpty() ? UploadRecord() : all.last();
}

// Each protected endpoint must refuse every bad Authorization header. Settings and login must
// never answer 401.
void TestCloudSimApi::protectedEndpointsNeedBearerToken_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("needsToken");

    QTest::newRow("summary") << QByteArray("GET") << "/usr/info/getSummary" << true;
    QTest::newRow("exam list") << QByteArray("GET") << "/userTodo/getList" << true;
    QTest::newRow("exam info") << QByteArray("GET") << "/acUpload/getExamAcInfo" << true;
    QTest::newRow("page count") << QByteArray("POST") << "/ktrExamCourses/save" << true;
    QTest::newRow("credentials") << QByteArray("GET") << "/oss/getOssStsToken" << true;
    QTest::newRow("receive") << QByteArray("POST") << "/acUpload/receive" << true;
    QTest::newRow("save") << QByteArray("POST") << "/acUpload/save" << true;
    QTest::newRow("delete") << QByteArray("POST") << "/acUpload/delete" << true;
    QTest::newRow("archive list") << QByteArray("GET") << "/acUpload/getUploadList" << true;
    QTest::newRow("settings") << QByteArray("GET") << "/scanClient/getConfig" << false;
    QTest::newRow("login") << QByteArray("GET") << "/usr/basic/login" << false;
}

void TestCloudSimApi::protectedEndpointsNeedBearerToken()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(bool, needsToken);

    // Five refused forms: no header, the scheme with no token, an unknown token, the wrong scheme,
    // and the token with no scheme.
    const QList<QByteArray> refused{QByteArray(), "bearer ", "bearer not-a-token", "Basic " + token,
                                    token};
    for (const QByteArray &authorization : refused) {
        SimClient::Headers headers{{"Content-Type", "application/json;charset=UTF-8"}};
        // A null entry means the header is left out altogether, not sent empty.
        if (!authorization.isNull()) {
            headers.append({"Authorization", authorization});
        }
        // A POST carries an empty JSON object so that its body is always well-formed JSON.
        const auto reply = client->send(verb, url(path), headers, verb == "POST" ? "{}" : "");
        if (needsToken) {
            QCOMPARE(reply.status, 401);
            QVERIFY2(reply.body.contains("token"), reply.body.constData());
        } else {
            QVERIFY2(reply.status != 401, reply.body.constData());
        }
    }
    // The scheme is case-insensitive, as HTTP has it.
    const auto accepted = client->send(
        verb, url(path),
        {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json;charset=UTF-8"}},
        verb == "POST" ? "{}" : "");
    // Only "not 401" is required here. A GET of getExamAcInfo without examId may still answer 400,
    // as malformedCalls expects.
    QVERIFY(accepted.status != 401);
}

// Logs in with the MD5 form of the password. The issued token must differ from the minted one, and
// it must work on its own for the summary.
void TestCloudSimApi::loginIssuesTokenForSummary()
{
    const auto login = client->get(
        url("/usr/basic/login",
            {{"userName", "13900000001"}, {"password", passwordMd5}, {"applicationId", "SIM"}}));
    const QString issued = okData(login).value("data").toObject().value("access_token").toString();
    QVERIFY(!issued.isEmpty());
    QVERIFY(issued.toLatin1() != token);

    const QJsonObject data = okData(client->get(url("/usr/info/getSummary"), issued.toLatin1()))
                                 .value("data")
                                 .toObject();
    QCOMPARE(data.value("userInfo").toObject().value("id").toString(), QStringLiteral("u-1"));
    QCOMPARE(data.value("userInfo").toObject().value("fullName").toString(),
             QStringLiteral("测试老师"));
    QCOMPARE(data.value("currentCheckedUserAuth").toObject().value("fullRoleTypeName").toString(),
             QStringLiteral("教务主任"));

    // A user without a role has an empty auth object.
    const QByteArray other = sim->mintToken("13900000002").toLatin1();
    // User 13900000002 has no role, so the same call must still succeed.
    const QJsonObject otherData =
        okData(client->get(url("/usr/info/getSummary"), other)).value("data").toObject();
    QCOMPARE(otherData.value("userInfo").toObject().value("id").toString(), QStringLiteral("u-2"));
    QVERIFY(otherData.value("currentCheckedUserAuth").toObject().isEmpty());
}

// The service compares the MD5 hex form, so the clear text of the right password is refused like a
// wrong one.
void TestCloudSimApi::loginRefusal_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    QTest::newRow("wrong password")
        << "13900000001"
        << QString(QCryptographicHash::hash("wrong", QCryptographicHash::Md5).toHex());
    QTest::newRow("clear password") << "13900000001"
                                    << "secret-1";
    QTest::newRow("unknown user") << "13900000009" << QString(passwordMd5);
    QTest::newRow("nothing") << ""
                             << "";
}

void TestCloudSimApi::loginRefusal()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);

    const auto reply = client->get(
        url("/usr/basic/login",
            {{"userName", userName}, {"password", password}, {"applicationId", "SIM"}}));
    // A refusal the login dialog shows: HTTP 200, "data" present but null, a message.
    QCOMPARE(reply.status, 200);
    const QJsonObject body = reply.json();
    QVERIFY(body.contains("data"));
    QVERIFY(body.value("data").isNull());
    QVERIFY(!body.value("msg").toString().isEmpty());
    QVERIFY(body.value("code").toString() != QLatin1String("success"));
}

void TestCloudSimApi::examListShape()
{
    const QJsonArray exams =
        okData(client->get(url("/userTodo/getList", {{"todoType", "AC_UPLOAD"}}), token))
            .value("data")
            .toArray();
    QCOMPARE(exams.size(), 2);
    const QJsonObject first = exams.at(0).toObject();
    QCOMPARE(first.value("id").toString(), QStringLiteral("e1"));
    QCOMPARE(first.value("examName").toString(), QStringLiteral("期中考试"));
    QCOMPARE(first.value("gradeName").toString(), QStringLiteral("高一"));
    QCOMPARE(first.value("examDate").toString(), QStringLiteral("2024-11-01"));
    QCOMPARE(exams.at(1).toObject().value("id").toString(), QStringLiteral("e2"));

    const QJsonValue other =
        okData(client->get(url("/userTodo/getList", {{"todoType", "MARKING"}}), token))
            .value("data");
    QVERIFY(other.isArray());
    QVERIFY(other.toArray().isEmpty());
}

// Counts come back as JSON numbers, not strings; isDouble is how QJsonValue reports any number.
void TestCloudSimApi::examAcInfoShape()
{
    const QJsonObject data =
        okData(client->get(url("/acUpload/getExamAcInfo", {{"examId", "e1"}}), token))
            .value("data")
            .toObject();

    const QJsonArray courses = data.value("examCourseList").toArray();
    QCOMPARE(courses.size(), 2);
    const QJsonObject course = courses.at(0).toObject();
    QCOMPARE(course.value("courseName").toString(), QStringLiteral("语文"));
    QCOMPARE(course.value("courseId").toString(), QStringLiteral("c1"));
    QCOMPARE(course.value("id").toString(), QStringLiteral("ec1"));
    QVERIFY(course.value("pageNumber").isDouble());
    QCOMPARE(course.value("pageNumber").toInt(), 2);
    // The default of -1 makes a missing key or a non-number fail, so the second course must carry
    // an explicit 0.
    QCOMPARE(courses.at(1).toObject().value("pageNumber").toInt(-1), 0);

    const QJsonArray schools = data.value("examCasAcStatusList").toArray();
    QCOMPARE(schools.size(), 2);
    const QJsonObject first = schools.at(0).toObject();
    QCOMPARE(first.value("schoolName").toString(), QStringLiteral("第一中学"));
    QCOMPARE(first.value("schoolId").toString(), QStringLiteral("s1"));
    QVERIFY(first.value("totalStudentCnt").isDouble());
    QCOMPARE(first.value("totalStudentCnt").toInt(), 30);
    QCOMPARE(first.value("totalAcCnt").toInt(-1), 0);
    QCOMPARE(first.value("acStatusName").toString(), QStringLiteral("未上传"));
    QVERIFY(!first.value("id").toString().isEmpty());
    const QJsonObject second = schools.at(1).toObject();
    QCOMPARE(second.value("totalAcCnt").toInt(), 5);
    QCOMPARE(second.value("acStatusName").toString(), QStringLiteral("上传中"));

    // json() is used instead of okData because this answer is a refusal.
    const QJsonObject unknown =
        client->get(url("/acUpload/getExamAcInfo", {{"examId", "e9"}}), token).json();
    // An unknown exam gives code ktr10002, with "data" present but null.
    QCOMPARE(unknown.value("code").toString(), QStringLiteral("ktr10002"));
    QVERIFY(unknown.contains("data") && unknown.value("data").isNull());
}

// Course c1 has 2 pages, so an archive of 2 entries counts as 2 / 2 = 1 sheet, for that course
// only.
void TestCloudSimApi::examAcInfoForCourseCountsThatCourse()
{
    QVERIFY(sim->putObject("ktr/ac/zip/sheet.ZIP", zipWithEntries(2)));
    recordUpload("/acUpload/receive", "ktr/ac/zip/sheet.ZIP");  // one sheet for course c1

    const auto schoolsFor = [&](const QString &courseId) {
        QList<QPair<QString, QString>> query{{"examId", "e1"}};
        if (!courseId.isEmpty()) {
            // The course filter is sent together with "pageNum" 0.
            query += {{"courseId", courseId}, {"pageNum", "0"}};
        }
        return okData(client->get(url("/acUpload/getExamAcInfo", query), token))
            .value("data")
            .toObject()
            .value("examCasAcStatusList")
            .toArray();
    };
    QCOMPARE(schoolsFor("c1").at(0).toObject().value("totalAcCnt").toInt(), 1);
    QCOMPARE(schoolsFor("").at(0).toObject().value("totalAcCnt").toInt(), 1);  // first course
    // The toInt(-1) default shows that course c2 gets an explicit 0, not a missing count.
    QCOMPARE(schoolsFor("c2").at(0).toObject().value("totalAcCnt").toInt(-1), 0);
    // Each course has its own status record for the same school.
    QVERIFY(schoolsFor("c1").at(0).toObject().value("id").toString() !=
            schoolsFor("c2").at(0).toObject().value("id").toString());
}

void TestCloudSimApi::scanClientConfigShape()
{
    // No token needed: the client asks before anyone has logged in.
    const QJsonObject data = okData(client->get(url("/scanClient/getConfig",
                                                    {{"applicationId", "ktr"}, {"appId", "QVLX"}})))
                                 .value("data")
                                 .toObject();
    // Both settings are strings, not a number or a boolean.
    QCOMPARE(data.value("defaultDpi").toString(), QStringLiteral("300"));
    QCOMPARE(data.value("enableAutoUploadFlag").toString(), QStringLiteral("N"));
}

// The credentials expire about an hour after the call, and each call hands out a new set.
void TestCloudSimApi::stsTokenShape()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QJsonObject data =
        okData(client->get(url("/oss/getOssStsToken", {{"applicationId", "ktr"}}), token))
            .value("data")
            .toObject();
    for (const char *key : {"accessKeyId", "accessKeySecret", "securityToken"}) {
        QVERIFY2(!data.value(key).toString().isEmpty(), key);
    }
    const QDateTime expiration =
        QDateTime::fromString(data.value("expiration").toString(), Qt::ISODate);
    QVERIFY(expiration.isValid());
    // The expiry must lie within 10 seconds of 3600 seconds after a time taken just before the
    // request.
    QVERIFY(qAbs(before.secsTo(expiration) - 3600) < 10);

    const QJsonObject again =
        okData(client->get(url("/oss/getOssStsToken", {{"applicationId", "ktr"}}), token))
            .value("data")
            .toObject();
    QVERIFY(again.value("accessKeyId") != data.value("accessKeyId"));
    QVERIFY(again.value("securityToken") != data.value("securityToken"));
}

// Record ec2 starts at 0 pages, as examAcInfoShape shows. Either JSON type must end up stored as
// 2.
void TestCloudSimApi::pageNumberSticks_data()
{
    QTest::addColumn<QJsonValue>("pageNumber");
    QTest::newRow("number, as the main window sends it") << QJsonValue(2);
    QTest::newRow("string, as the archive dialog sends it") << QJsonValue("2");
}

void TestCloudSimApi::pageNumberSticks()
{
    QFETCH(QJsonValue, pageNumber);

    const auto reply =
        client->post(url("/ktrExamCourses/save"),
                     {{"examId", "e1"}, {"id", "ec2"}, {"pageNumber", pageNumber}}, token);
    QCOMPARE(okData(reply).value("data").toObject().value("pageNumber").toInt(), 2);
    // Read back both from the simulator and through the exam info that the client reads.
    QCOMPARE(sim->coursePageNumber("e1", "ec2"), 2);

    const QJsonArray courses =
        okData(client->get(url("/acUpload/getExamAcInfo", {{"examId", "e1"}}), token))
            .value("data")
            .toObject()
            .value("examCourseList")
            .toArray();
    QCOMPARE(courses.at(1).toObject().value("pageNumber").toInt(), 2);
}

// Rows for page-count changes. ec2 starts at 0 and ec1 at 2. Going from 0 to 4 is accepted, but 0
// to 3 is refused with ktr10001 and the count stays 0. Changing ec1 from 2 to 1 is refused with
// the phrase in "msg", yet the count is stored as 1. After an upload the same change is refused
// without the phrase, and the count stays 2. An unknown record gives ktr10002 and a stored count
// of -1.
void TestCloudSimApi::pageNumberRules_data()
{
    QTest::addColumn<QString>("courseRecord");
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("uploadFirst");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("warning");  // "msg" carries the phrase the client accepts
    QTest::addColumn<int>("pagesAfter");

    QTest::newRow("same count again") << "ec1" << 2 << false << "success" << false << 2;
    QTest::newRow("four pages") << "ec2" << 4 << false << "success" << false << 4;
    QTest::newRow("three pages") << "ec2" << 3 << false << "ktr10001" << false << 0;
    QTest::newRow("change of a set count") << "ec1" << 1 << false << "ktr10001" << true << 1;
    QTest::newRow("change after an upload") << "ec1" << 1 << true << "ktr10001" << false << 2;
    QTest::newRow("unknown course") << "ec9" << 2 << false << "ktr10002" << false << -1;
}

void TestCloudSimApi::pageNumberRules()
{
    QFETCH(QString, courseRecord);
    QFETCH(int, pages);
    QFETCH(bool, uploadFirst);
    QFETCH(QString, code);
    QFETCH(bool, warning);
    QFETCH(int, pagesAfter);

    // Records one upload for e1, c1, s1 before the change is attempted.
    if (uploadFirst) {
        QVERIFY(sim->putObject("ktr/ac/zip/a.ZIP", zipWithEntries(2)));
        recordUpload("/acUpload/receive", "ktr/ac/zip/a.ZIP");
    }
    const QJsonObject body =
        client
            ->post(url("/ktrExamCourses/save"),
                   {{"examId", "e1"}, {"id", courseRecord}, {"pageNumber", pages}}, token)
            .json();
    QCOMPARE(body.value("code").toString(), code);
    QVERIFY(body.contains("data"));
    QCOMPARE(body.value("msg").toString().contains(QStringLiteral("为了防止识别出错")), warning);
    if (code != QLatin1String("success")) {
        QVERIFY(!body.value("msg").toString().isEmpty());
    }
    // The echoed count is checked only when the stored count ended where it was asked. That
    // includes the refused change of ec1 to 1, whose pagesAfter is also 1.
    if (pagesAfter == pages) {
        QCOMPARE(body.value("data").toObject().value("pageNumber").toInt(), pages);
    }
    QCOMPARE(sim->coursePageNumber("e1", courseRecord), pagesAfter);
}

// Both endpoints must follow the same rules.
void TestCloudSimApi::uploadRecordedOnlyWhenObjectExists_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("automatic upload report") << "/acUpload/receive";
    QTest::newRow("manual upload record") << "/acUpload/save";
}

// A report whose key is not in storage is refused with ktr10003 and records nothing. Once the
// object exists the same report is recorded, and its sheets are counted from the archive.
void TestCloudSimApi::uploadRecordedOnlyWhenObjectExists()
{
    QFETCH(QString, endpoint);
    const QString key = QStringLiteral("ktr/ac/zip/2024/11/01/e1/c1/s1/20241101083000123_语文.ZIP");
    const QJsonObject report{{"examId", "e1"},
                             {"courseId", "c1"},
                             {"pageNumber", "2"},
                             {"schoolId", "s1"},
                             {"casAcStatusId", "cas-e1-c1-s1"},
                             {"uploadFileName", "20241101083000123_语文.ZIP"},
                             {"uploadFilePath", key}};

    const QJsonObject missing = client->post(url(endpoint), report, token).json();
    QCOMPARE(missing.value("code").toString(), QStringLiteral("ktr10003"));
    QVERIFY(missing.contains("data"));
    QVERIFY(sim->uploads().isEmpty());
    QCOMPARE(sim->uploadedCount("e1", "c1", "s1"), 0);

    QVERIFY(sim->putObject(key, zipWithEntries(6)));  // three sheets of two pages
    const QJsonObject stored =
        okData(client->post(url(endpoint), report, token)).value("data").toObject();
    QVERIFY(!stored.value("id").toString().isEmpty());
    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(sim->uploads().at(0).endpoint, endpoint);
    // Six entries over c1's two pages gives 6 / 2 = 3 sheets.
    QCOMPARE(sim->uploadedCount("e1", "c1", "s1"), 3);

    const QJsonArray list =
        okData(client->get(url("/acUpload/getUploadList",
                               {{"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s1"}}),
                           token))
            .value("data")
            .toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject element = list.at(0).toObject();
    QCOMPARE(element.value("uploadFileName").toString(),
             QStringLiteral("20241101083000123_语文.ZIP"));
    QVERIFY(element.value("answerCardCnt").isDouble());
    QCOMPARE(element.value("answerCardCnt").toInt(), 3);
    QVERIFY(!element.value("fileProcessStatusName").toString().isEmpty());
    // The listed upload has the id that the save or receive call returned.
    QCOMPARE(element.value("id"), stored.value("id"));

    // A service may name no more than it promises.
    sim->setPromisedUploadListOnly(true);
    const QJsonObject promised =
        okData(client->get(url("/acUpload/getUploadList",
                               {{"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s1"}}),
                           token))
            .value("data")
            .toArray()
            .at(0)
            .toObject();
    // QJsonObject::keys returns keys in sorted order, so these are the four promised names in
    // alphabetical order.
    QCOMPARE(promised.keys(),
             (QStringList{"answerCardCnt", "fileProcessStatusName", "id", "uploadFileName"}));
    QCOMPARE(promised.value("uploadFileName"), element.value("uploadFileName"));
    // Switched back so the rest of this test sees full elements again.
    sim->setPromisedUploadListOnly(false);

    const QJsonArray otherSchool =
        okData(client->get(url("/acUpload/getUploadList",
                               {{"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s2"}}),
                           token))
            .value("data")
            .toArray();
    // Records are listed only under the school they were made for.
    QVERIFY(otherSchool.isEmpty());

    // An unknown school gives ktr10002 and adds no second record.
    QJsonObject unknownSchool = report;
    unknownSchool.insert("schoolId", "s9");
    QCOMPARE(client->post(url(endpoint), unknownSchool, token).json().value("code").toString(),
             QStringLiteral("ktr10002"));
    QCOMPARE(sim->uploads().size(), 1);
}

// Two records share one storage key. Deleting one by id removes only that record and lowers the
// count from 2 to 1, while the stored object stays.
void TestCloudSimApi::deleteRemovesRecord()
{
    QVERIFY(sim->putObject("ktr/ac/zip/b.ZIP", zipWithEntries(2)));
    const UploadRecord first = recordUpload("/acUpload/save", "ktr/ac/zip/b.ZIP");
    const UploadRecord second = recordUpload("/acUpload/receive", "ktr/ac/zip/b.ZIP");
    QCOMPARE(sim->uploadedCount("e1", "c1", "s1"), 2);

    const QJsonObject wrongSchool{
        {"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s2"}, {"id", first.id}};
    // The right id under the wrong school is refused with ktr10004, and both records remain.
    QCOMPARE(
        client->post(url("/acUpload/delete"), wrongSchool, token).json().value("code").toString(),
        QStringLiteral("ktr10004"));
    QCOMPARE(sim->uploads().size(), 2);

    const QJsonObject remove{
        {"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s1"}, {"id", first.id}};
    QCOMPARE(okData(client->post(url("/acUpload/delete"), remove, token))
                 .value("data")
                 .toObject()
                 .value("id")
                 .toString(),
             first.id);
    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(sim->uploads().at(0).id, second.id);
    QCOMPARE(sim->uploadedCount("e1", "c1", "s1"), 1);
    QVERIFY(sim->hasObject("ktr/ac/zip/b.ZIP"));

    // Deleting the same id twice gives ktr10004, with "data" still present.
    const QJsonObject again = client->post(url("/acUpload/delete"), remove, token).json();
    QCOMPARE(again.value("code").toString(), QStringLiteral("ktr10004"));
    QVERIFY(again.contains("data"));
}

namespace {

using Paging = QList<QPair<QString, QString>>;

}  // namespace

// The page limit is 2 and three uploads exist. Numbers count uploads in the order they were
// recorded, from 1.
void TestCloudSimApi::uploadListAskedForByPage_data()
{
    QTest::addColumn<Paging>("paging");
    QTest::addColumn<QStringList>("ids");  // of the uploads answered, by their number
    QTest::addColumn<int>("total");        // -1: none named

    // With no paging, every upload is returned and no "total" is named.
    QTest::newRow("not asked by page") << Paging{} << QStringList{"1", "2", "3"} << -1;
    QTest::newRow("first page") << Paging{{"pageNo", "1"}, {"pageSize", "2"}}
                                << QStringList{"1", "2"} << 3;
    QTest::newRow("last page") << Paging{{"pageNo", "2"}, {"pageSize", "2"}} << QStringList{"3"}
                               << 3;
    QTest::newRow("beyond the last")
        << Paging{{"pageNo", "3"}, {"pageSize", "2"}} << QStringList{} << 3;
    // More than a page may hold is cut to the limit.
    QTest::newRow("too large a page")
        << Paging{{"pageNo", "1"}, {"pageSize", "1000"}} << QStringList{"1", "2"} << 3;
}

void TestCloudSimApi::uploadListAskedForByPage()
{
    QFETCH(Paging, paging);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QVERIFY(sim->putObject("ktr/ac/zip/b.ZIP", zipWithEntries(2)));
    QStringList all;
    for (int upload = 0; upload < 3; ++upload) {
        all << recordUpload("/acUpload/receive", "ktr/ac/zip/b.ZIP").id;
    }
    // Set after the three records exist, so it affects only the listing.
    sim->setUploadListPageLimit(2);

    const QJsonObject body = okData(
        client->get(url("/acUpload/getUploadList",
                        Paging{{"examId", "e1"}, {"courseId", "c1"}, {"schoolId", "s1"}} + paging),
                    token));
    QStringList answered;
    for (const QJsonValue &upload : body.value("data").toArray()) {
        // An id that was never recorded would show up as "0", since indexOf gives -1.
        answered << QString::number(all.indexOf(upload.toObject().value("id").toString()) + 1);
    }
    QCOMPARE(answered, ids);
    // "total" appears only when the list was asked for by page.
    QCOMPARE(body.contains("total"), total >= 0);
    if (total >= 0) {
        QCOMPARE(body.value("total").toInt(), total);
    }
}

// Bad requests get HTTP statuses rather than a "code": 400 for missing or malformed input, 404 for
// an unknown path and 405 for the wrong verb.
void TestCloudSimApi::malformedCalls_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("exam info without examId")
        << QByteArray("GET") << "/acUpload/getExamAcInfo" << QByteArray() << 400;
    QTest::newRow("exam list without todoType")
        << QByteArray("GET") << "/userTodo/getList" << QByteArray() << 400;
    QTest::newRow("body not JSON")
        << QByteArray("POST") << "/acUpload/receive" << QByteArray("examId=e1") << 400;
    QTest::newRow("body an array")
        << QByteArray("POST") << "/acUpload/delete" << QByteArray("[]") << 400;
    QTest::newRow("report without key")
        << QByteArray("POST") << "/acUpload/receive"
        << QByteArray(R"({"examId":"e1","courseId":"c1","schoolId":"s1","uploadFileName":"a.ZIP"})")
        << 400;
    QTest::newRow("unknown endpoint")
        << QByteArray("GET") << "/acUpload/nothing" << QByteArray() << 404;
    QTest::newRow("GET of a POST endpoint")
        << QByteArray("GET") << "/acUpload/save" << QByteArray() << 405;
}

// Even these answers are JSON objects with "msg", and none of them records an upload.
void TestCloudSimApi::malformedCalls()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    const auto reply = client->send(
        verb, url(path),
        {{"Authorization", "bearer " + token}, {"Content-Type", "application/json;charset=UTF-8"}},
        body);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.json().contains("msg"));
    QVERIFY(sim->uploads().isEmpty());
}

// The journal keeps each request's method, path, query order, headers, body and status, and it can
// be filtered by path and cleared.
void TestCloudSimApi::journalKeepsQueryOrderHeadersAndBody()
{
    sim->clearJournal();
    client->get(
        url("/acUpload/getExamAcInfo", {{"examId", "e1"}, {"courseId", "c1"}, {"pageNum", "2"}}),
        token);
    client->post(url("/ktrExamCourses/save"), {{"examId", "e1"}, {"id", "ec2"}, {"pageNumber", 2}},
                 token);
    // Sent without a token. The values hold a space, a plus and an ampersand, which must come back
    // exactly as sent.
    client->get(url("/usr/basic/login", {{"userName", "张 三+1"}, {"password", "x&y"}}));

    const QList<JournalEntry> entries = sim->journal();
    QCOMPARE(entries.size(), 3);

    const JournalEntry &get = entries.at(0);
    QCOMPARE(get.method, QStringLiteral("GET"));
    // The journal path carries the "/api" prefix.
    QCOMPARE(get.path, QStringLiteral("/api/acUpload/getExamAcInfo"));
    const QList<QPair<QString, QString>> order{
        {"examId", "e1"}, {"courseId", "c1"}, {"pageNum", "2"}};
    QCOMPARE(get.query, order);
    QCOMPARE(get.header("Authorization"), "bearer " + token);
    // Header names are looked up here in either case, as the lowercase names below show.
    QCOMPARE(get.header("host"), sim->ossEndpoint().toLatin1());
    QCOMPARE(get.status, 200);

    const JournalEntry &post = entries.at(1);
    QCOMPARE(post.method, QStringLiteral("POST"));
    QCOMPARE(post.header("content-type"), QByteArray("application/json;charset=UTF-8"));
    QCOMPARE(QJsonDocument::fromJson(post.body).object().value("pageNumber"), QJsonValue(2));

    QCOMPARE(entries.at(2).queryValue("userName"), QStringLiteral("张 三+1"));
    QCOMPARE(entries.at(2).queryValue("password"), QStringLiteral("x&y"));
    // The login request carried no Authorization header, so the lookup gives an empty value.
    QVERIFY(entries.at(2).header("authorization").isEmpty());

    QCOMPARE(sim->journal("/api/ktrExamCourses/save").size(), 1);
    sim->clearJournal();
    QVERIFY(sim->journal().isEmpty());
}

// The web page answers a missing or unknown token with 401, another user's id with 403, a missing
// school with 400 and an unknown school with 404.
void TestCloudSimApi::examWebPage_data()
{
    QTest::addColumn<QString>("tokenKind");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("schoolId");
    QTest::addColumn<int>("status");

    QTest::newRow("valid") << "valid"
                           << "u-1"
                           << "s1" << 200;
    QTest::newRow("no token") << "none"
                              << "u-1"
                              << "s1" << 401;
    QTest::newRow("unknown token") << "unknown"
                                   << "u-1"
                                   << "s1" << 401;
    QTest::newRow("someone else's user id") << "valid"
                                            << "u-2"
                                            << "s1" << 403;
    QTest::newRow("no school") << "valid"
                               << "u-1"
                               << "" << 400;
    QTest::newRow("unknown school") << "valid"
                                    << "u-1"
                                    << "s9" << 404;
}

void TestCloudSimApi::examWebPage()
{
    QFETCH(QString, tokenKind);
    QFETCH(QString, userId);
    QFETCH(QString, schoolId);
    QFETCH(int, status);

    QVERIFY(sim->putObject("ktr/ac/zip/c.ZIP", zipWithEntries(2)));
    // One recorded upload, so that a page that lists uploads has a file name to show.
    recordUpload("/acUpload/receive", "ktr/ac/zip/c.ZIP");

    // "valid" uses the minted token, "unknown" a literal token the simulator never issued, and
    // "none" an empty token.
    const QString accessToken = tokenKind == QLatin1String("valid")     ? QString::fromLatin1(token)
                                : tokenKind == QLatin1String("unknown") ? QStringLiteral("0123abcd")
                                                                        : QString();
    const QUrl page(
        sim->examWebFrontEnd() +
        QStringLiteral("/ktr/main/answerRecognition/uploadAcList?menuBar=N&client_id=userapp"
                       "&user_id=%1&examId=e1&subExamId=&courseId=c1&schoolId=%2"
                       "&coursePaperId=&reTailorFlag=N&access_token=%3")
            .arg(userId, schoolId, accessToken));
    const auto reply = client->get(page);
    QCOMPARE(reply.status, status);
    // Every answer is HTML, refusals included.
    QVERIFY(reply.header("Content-Type").startsWith("text/html"));
    const QString html = QString::fromUtf8(reply.body);
    // The uploaded file name appears only on a page served with 200.
    QCOMPARE(html.contains(QStringLiteral("20241101083000123_QVLRN20241101000001.jpg.ZIP")),
             status == 200);
    if (status == 200) {
        QVERIFY(html.contains(QStringLiteral("期中考试")));
        QVERIFY(html.contains(QStringLiteral("第一中学")));
    }
}

// Without any setup, the version file names the current version, and its "Md5" matches the patch
// served at its "Url".
void TestCloudSimApi::updateServerDefaultAnnouncesCurrentVersion()
{
    const auto reply = client->get(QUrl(sim->versionFileUrl()));
    QCOMPARE(reply.status, 200);
    QVERIFY(sim->versionFileUrl().endsWith("/client/update/qvlx/version.json"));
    const QJsonObject version = reply.json();
    QCOMPARE(version.value("Version").toString(), QStringLiteral("1.2.1.6"));
    QCOMPARE(version.value("Name").toString(), QStringLiteral("Patches.zip"));
    const auto patch = client->get(QUrl(version.value("Url").toString()));
    QCOMPARE(patch.status, 200);
    QCOMPARE(version.value("Md5").toString().toLatin1(),
             QCryptographicHash::hash(patch.body, QCryptographicHash::Md5).toHex());
}

// setUpdate changes the version, the URL and the "Md5" together. setVersionFile serves its text as
// given, even when "Version" is a number.
void TestCloudSimApi::updateServerServesConfiguredPatch()
{
    const QByteArray patchBytes = zipWithEntries(3);
    sim->setUpdate("1.2.1.7", patchBytes);
    const QJsonObject version = client->get(QUrl(sim->versionFileUrl())).json();
    QCOMPARE(version.value("Version").toString(), QStringLiteral("1.2.1.7"));
    QCOMPARE(version.value("Url").toString(), sim->patchUrl());
    QCOMPARE(version.value("Md5").toString().toLatin1(),
             QCryptographicHash::hash(patchBytes, QCryptographicHash::Md5).toHex());
    QCOMPARE(client->get(QUrl(sim->patchUrl())).body, patchBytes);

    sim->setVersionFile(R"({"Version": 1217})");
    QCOMPARE(client->get(QUrl(sim->versionFileUrl())).body, QByteArray(R"({"Version": 1217})"));
}

void TestCloudSimApi::stopsAsSoonAsItHasStarted()
{
    // A test that needs its cloud for a moment only ends it at once: the end must not wait for
    // ever on a server that had not begun to accept yet.
    for (int i = 0; i < 20; ++i) {
        // Each simulator is destroyed at the end of its loop pass, right after start returns. This
        // repeats 20 times.
        CloudSim quick;
        QVERIFY2(quick.start(0), qPrintable(quick.errorString()));
    }
}

// Runs without widgets. The core application's event loop is enough for SimClient and the
// simulator.
QTEST_GUILESS_MAIN(TestCloudSimApi)
#include "tst_cloudsimapi.moc"
