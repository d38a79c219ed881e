/*
 * Decides, before any upload starts, whether the login and the exam choice allow it, and builds
 * the texts the window shows. A scan session goes through askToStart, then confirmedContext or
 * declined: askToStart makes the selection keep its choice, and declined lets it go. The manual
 * upload checks refusalWithoutLogin first, then refusalOfChoice.
 */
#include "uploadgate.h"

#include "examselection.h"
#include "globals.h"
#include "serviceendpoints.h"
#include "userlogin.h"

#include <QUrl>

namespace {

const QString loginFirstText =
    QStringLiteral("暂未登录，无法定位上传的考试，请登录后重试，或结束扫描到系统上传压缩包文件");
const QString chooseExamText = QStringLiteral("请选择上传的考试");
const QString loginIncompleteText = QStringLiteral(
    "当前登录尚未完成（未能取得账号信息），本次扫描无法自动上传。\n"
    "请重新登录后再开始扫描，或取消勾选“自动上传”后扫描。");

}  // namespace

namespace UploadGate {

const QString uploadDuringSessionQuestion = QStringLiteral(
    "当前还处于扫描模式未结束本次扫描，无法上传本次扫描的答题卡压"
    "缩包，请确认是否继续上传之前扫描的压缩包？");

QString refusalToTick(bool choiceComplete)
{
    // Without an access token the login text is returned, whatever the choice.
    if (accessToken.isEmpty()) {
        return loginFirstText;
    }
    return choiceComplete ? QString() : chooseExamText;
}

Start askToStart(ExamSelection &selection, const QString &course)
{
    Start start;
    // The refusal comes before keepChoice, so a refused start leaves nothing to let go.
    if (!UserLogin::current().hasNamedUser()) {
        start.refusal = loginIncompleteText;
        return start;
    }
    selection.keepChoice();
    start.asked = selection.context(selection.schoolRow());
    start.pagesPerSheet = selection.coursePages();
    // The question shows the kept exam and school names with the course name the caller passes.
    start.question = QStringLiteral("是否确认开始扫描答题卡到->考试%1-%2-%3？")
                         .arg(start.asked.examName, course, start.asked.schoolName);
    return start;
}

UploadContext confirmedContext(const ExamSelection &selection, const Start &start)
{
    // The school's upload-status record is the service's own, for the school in this course: a
    // list of the course that came meanwhile names the current one.
    UploadContext context = start.asked;
    const UploadContext now = selection.current();
    // Only a current selection with the same three ids supplies its status record; otherwise the
    // asked context keeps its own.
    if (now.sameTarget(start.asked)) {
        context.casAcStatusId = now.casAcStatusId;
    }
    return context;
}

void declined(ExamSelection &selection)
{
    selection.letGoChoice();
}

QString refusalWithoutLogin()
{
    return accessToken.isEmpty() ? loginFirstText : QString();
}

QString refusalOfChoice(const ExamSelection &selection)
{
    // Refuses with the first missing piece, checking exam, then course, then school.
    return !selection.hasExam()     ? chooseExamText
           : !selection.hasCourse() ? QStringLiteral("请选择上传的科目")
           : !selection.hasSchool() ? QStringLiteral("请选择参考学校")
                                    : QString();
}

bool namesSheetReport(const QUrl &url, const QString &remoteName, const QString &objectKey)
{
    // Query and fragment are dropped before the comparison. The remote name must follow a slash,
    // so a key ending in "/xa.zip" does not name "a.zip".
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment) ==
               ServiceEndpoints::uploadReport.url() &&
           !remoteName.isEmpty() && objectKey.endsWith(QLatin1Char('/') + remoteName);
}

}  // namespace UploadGate
