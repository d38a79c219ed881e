/*
 * Builds the HTML upload page from the query. Each failed check answers a small message page: a
 * bad token gives 401, another user's id 403, missing ids 400, and an unknown exam, course or
 * school 404. Otherwise the figures and the upload table are placed inside a "figures" div. The
 * page's script fetches the same URL again at each interval and swaps in that div's new contents.
 * document() wraps every page in the same HTML frame.
 */
#include "examwebpage.h"

namespace cloudsim {

const QString ExamWebPage::path = QStringLiteral("/ktr/main/answerRecognition/uploadAcList");

namespace {

// The first item with the name wins, so "examId=1&examId=2" gives "1". A missing name gives an
// empty string, which callers treat as absent.
QString valueOf(const QList<QPair<QString, QString>> &query, const char *name)
{
    for (const auto &item : query) {
        if (item.first == QLatin1String(name)) {
            return item.second;
        }
    }
    return {};
}

}  // namespace

ExamWebPage::Page ExamWebPage::render(const CloudState &state,
                                      const QList<QPair<QString, QString>> &query,
                                      std::chrono::milliseconds refresh)
{
    const auto user = state.userForToken(valueOf(query, "access_token"));
    if (!user) {
        return message(401, QStringLiteral("未登录"),
                       QStringLiteral("access_token 无效或已过期，请重新登录。"));
    }
    const QString userId = valueOf(query, "user_id");
    // user_id is optional. It is refused only when it is given and differs from the token's user.
    if (!userId.isEmpty() && userId != user->id) {
        return message(403, QStringLiteral("无权访问"),
                       QStringLiteral("user_id 与 access_token 不属于同一用户。"));
    }
    const QString examId = valueOf(query, "examId");
    const QString courseId = valueOf(query, "courseId");
    const QString schoolId = valueOf(query, "schoolId");
    if (examId.isEmpty() || courseId.isEmpty() || schoolId.isEmpty()) {
        return message(400, QStringLiteral("参数错误"),
                       QStringLiteral("需要 examId、courseId 和 schoolId。"));
    }

    const auto exam = state.exam(examId);
    QString courseName;
    QString schoolName;
    int students = 0;
    // Courses are matched by courseId, not by the course record id. The loops do not break, so
    // when several entries match, the last one's name and count are used.
    if (exam) {
        for (const CloudState::Course &course : exam->courses) {
            if (course.courseId == courseId) {
                courseName = course.courseName;
            }
        }
        for (const CloudState::SchoolEntry &school : exam->schools) {
            if (school.schoolId == schoolId) {
                schoolName = school.schoolName;
                students = school.totalStudentCnt;
            }
        }
    }
    // An exam that is not found leaves both names empty, so it also ends here. This makes the
    // later exam-> use reached only when the exam exists.
    if (courseName.isEmpty() || schoolName.isEmpty()) {
        return message(404, QStringLiteral("未找到"), QStringLiteral("考试、科目或学校不存在。"));
    }

    const int uploaded = state.uploadedCount(examId, courseId, schoolId);
    // The multi-argument arg() fills every placeholder in one pass, so a "%1" inside an exam or
    // school name is not substituted again.
    QString body = QStringLiteral(
                       "<div id=\"figures\">\n<h1>%1</h1>\n<p class=\"selection\">%2 · %3</p>\n"
                       "<p class=\"counts\">参考人数：%4　已上传：%5　状态：%6</p>\n")
                       .arg(exam->examName.toHtmlEscaped(), courseName.toHtmlEscaped(),
                            schoolName.toHtmlEscaped(), QString::number(students),
                            QString::number(uploaded), CloudState::statusName(uploaded, students));

    // Rows follow the order that state.uploads() returns. Times are shown in the "yyyy-MM-dd
    // HH:mm:ss" format.
    const QList<UploadRecord> records = state.uploads(examId, courseId, schoolId);
    if (records.isEmpty()) {
        body += QStringLiteral("<p class=\"empty\">暂无上传记录</p>\n");
    } else {
        body += QStringLiteral(
            "<table>\n<tr><th>压缩包</th><th>答题卡数量</th><th>状态</th><th>上传时间</th></tr>\n");
        for (const UploadRecord &record : records) {
            body += QStringLiteral(
                        "<tr class=\"upload\"><td>%1</td><td>%2</td><td>%3</td>"
                        "<td>%4</td></tr>\n")
                        .arg(record.uploadFileName.toHtmlEscaped(),
                             QString::number(record.answerCardCnt),
                             record.fileProcessStatusName.toHtmlEscaped(),
                             record.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        }
        body += QStringLiteral("</table>\n");
    }
    // The script swaps exactly this element's inner HTML, so it must enclose all the figures and
    // the table and nothing else.
    body += QStringLiteral("</div>\n");
    // Figures that cannot be had (the cloud gone, the token expired) leave those shown.
    const QString script =
        QStringLiteral(
            "setInterval(function () {\n"
            "  fetch(location.href, {cache: 'no-store'}).then(function (reply) {\n"
            "    return reply.ok ? reply.text() : null;\n"
            "  }).then(function (html) {\n"
            "    var fresh = html && new DOMParser().parseFromString(html, 'text/html')\n"
            "                             .getElementById('figures');\n"
            "    if (fresh) {\n"
            "      document.getElementById('figures').innerHTML = fresh.innerHTML;\n"
            "    }\n"
            "  }).catch(function () {});\n"
            "}, %1);\n")
            .arg(refresh.count());
    // refresh is in milliseconds and goes straight into setInterval. For example, 5000 refreshes
    // every five seconds.
    return {200, document(QStringLiteral("答题卡上传记录"), body, script)};
}

// Message pages pass no script, so error pages never refresh themselves.
ExamWebPage::Page ExamWebPage::message(int status, const QString &title, const QString &text)
{
    return {status, document(title, QStringLiteral("<h1>%1</h1>\n<p>%2</p>\n")
                                        .arg(title.toHtmlEscaped(), text.toHtmlEscaped()))};
}

// Only the title is escaped here, and the body and script are inserted as given. An empty script
// leaves out the script element entirely.
QByteArray ExamWebPage::document(const QString &title, const QString &body, const QString &script)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<title>%1</title>\n<style>body{font-family:sans-serif;margin:16px}"
               "table{border-collapse:collapse}td,th{border:1px solid #ccc;"
               "padding:4px 8px}</style>\n</head>\n<body>\n%2%3</body>\n</html>\n")
        .arg(title.toHtmlEscaped(), body,
             script.isEmpty() ? QString() : QStringLiteral("<script>\n%1</script>\n").arg(script))
        .toUtf8();
}

}  // namespace cloudsim
