/*
 * Queues user notices and decides which to tell. Each notice waits in `line` until the window
 * calls shown(), which moves a keyed notice's key into `told`. Told-once notices are keyed by kind
 * and path, and are skipped while told or still waiting. Failures go through tellSparingly, which
 * remembers the last failure text and whether a sheet succeeded since.
 */
#include "uploadnotices.h"

#include "appconstants.h"
#include "batchfolder.h"
#include "cloudreply.h"
#include "pageswithoutsheet.h"
#include "sessionrecord.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace {

// Keys such as "refusal:<batch dir>" keep the kinds apart, so one batch can have a refusal and a
// pages notice at once.
QString keyOf(const QString &kind, const QString &path)
{
    return kind + QLatin1Char(':') + path;
}

}  // namespace

UploadNotices::UploadNotices(QObject *parent) : QObject(parent) {}

void UploadNotices::shown()
{
    // A shown() with nothing in line is ignored.
    if (line.isEmpty()) {
        return;
    }
    // Only the front notice is taken, so shown() must follow the showing of next().
    const Notice notice = line.takeFirst();
    if (!notice.key.isEmpty()) {
        told.insert(notice.key);
    }
}

void UploadNotices::tell(const QString &title, const QString &text, const QString &key)
{
    line << Notice{title, text, key};
    emit pending();
}

void UploadNotices::tellOnce(const QString &key, const QString &title, const QString &text)
{
    qWarning() << "Automatic upload:" << text;
    // Every call reaches the log, even when the notice itself is dropped as told or already
    // queued.
    if (!isWaiting(key) && !told.contains(key)) {
        tell(title, text, key);
    }
}

bool UploadNotices::isWaiting(const QString &key) const
{
    return std::any_of(line.cbegin(), line.cend(),
                       [&key](const Notice &notice) { return notice.key == key; });
}

void UploadNotices::tellSparingly(const QString &title, const QString &text)
{
    qWarning() << "Automatic upload:" << text;
    // The first failure is always told; after that a failure is told only if a sheet succeeded
    // since and the text differs, e.g. A told, B dropped, success, A dropped, B told.
    if (lastFailure.isNull() || (succeededSinceFailure && text != lastFailure)) {
        lastFailure = text;
        succeededSinceFailure = false;
        tell(title, text);
    }
}

void UploadNotices::tellFailure(const QString &text)
{
    tellSparingly(AppConstants::titleError, text);
}

void UploadNotices::tellLoginMissing()
{
    tellSparingly(AppConstants::titleTip, CloudReply::loginMissingText());
}

void UploadNotices::tellRefusal(const SessionRecord &record, const QString &message)
{
    const UploadContext &context = record.context();
    // Keyed by batch folder, so a refusal is told once per batch, whatever the message.
    tellOnce(
        keyOf(QStringLiteral("refusal"), record.batchDir()), AppConstants::titleError,
        QStringLiteral("考试服务未接收考试%1-%2-%3的答题卡：\n%4\n这些答题卡保留在批次文件夹中，"
                       "稍后将自动重试。")
            .arg(context.examName, context.courseName, context.schoolName, message));
}

void UploadNotices::tellDamagedWithoutPages(const SessionRecord &record, const QString &archiveName)
{
    // Keyed by batch folder and archive, so each damaged archive gets its own notice.
    tellOnce(keyOf(QStringLiteral("damaged"), record.batchDir() + QLatin1Char('/') + archiveName),
             AppConstants::titleError,
             QStringLiteral("批次 %1 中从第 %2 页起的答题卡压缩包已损坏，"
                            "其扫描图像也已不在批次文件夹中，无法重新压缩，"
                            "这份答题卡不会上传。")
                 .arg(batchName(record))
                 .arg(BatchFolder::pageNumber(BatchFolder::firstPageOf(archiveName))));
}

void UploadNotices::tellPagesWithoutSheet(const SessionRecord &record,
                                          const PagesWithoutSheet &pages)
{
    tellOnce(keyOf(QStringLiteral("pages"), record.batchDir()), AppConstants::titleTip,
             pages.notice(batchName(record)));
}

UploadNotices::Telling UploadNotices::pagesWithoutSheet(const SessionRecord &record) const
{
    const QString key = keyOf(QStringLiteral("pages"), record.batchDir());
    // Told wins over Waiting: a shown key has already left the line.
    return told.contains(key) ? Telling::Told : isWaiting(key) ? Telling::Waiting : Telling::Untold;
}

void UploadNotices::tellPackingFailed(const QString &archivePath)
{
    tellFailure(QStringLiteral("未能生成压缩包：\n%1\n扫描的图像仍保留在批次文件夹中。")
                    .arg(QDir::toNativeSeparators(archivePath)));
}

void UploadNotices::tellDamagedNotRemoved(const QString &archivePath)
{
    tellFailure(QStringLiteral("答题卡压缩包 %1 已损坏，且无法删除以重新压缩，稍后将自动重试。")
                    .arg(QDir::toNativeSeparators(archivePath)));
}

void UploadNotices::tellNotRecorded(const QString &error)
{
    // The reason names folders and comes in the system's words: the log keeps it.
    qWarning() << "Upload record of the new session not written:" << error;
    // Told without a key, so each failed session record gives its own notice.
    tell(AppConstants::titleError,
         QStringLiteral("无法记录本次扫描的上传信息，本次扫描的答题卡不会自动上传，"
                        "扫描的图像保留在批次文件夹中，结束扫描后可手动上传。"));
}

void UploadNotices::tellResumed(const SessionRegistry::Resumed &resumed)
{
    // Each kind found on resume becomes its own notice, queued in this order, and is left out when
    // empty or zero.
    if (!resumed.unusable.isEmpty()) {
        tell(AppConstants::titleError,
             QStringLiteral("以下批次的上传记录无法使用，其答题卡不会自动上传，"
                            "可手动上传该批次的压缩包：\n%1")
                 .arg(resumed.unusable.join(QLatin1Char('\n'))));
    }
    if (!resumed.copies.isEmpty()) {
        QStringList copies;
        for (const SessionRegistry::Copy &copy : resumed.copies) {
            copies << QStringLiteral("%1（原批次：%2）").arg(copy.batch, copy.original);
        }
        tell(AppConstants::titleTip,
             QStringLiteral("以下批次是另一批次的副本，其答题卡可能已随原批次上传，"
                            "因此不会自动上传；如确需上传，可手动上传：\n%1")
                 .arg(copies.join(QLatin1Char('\n'))));
    }
    if (resumed.otherServiceSheets > 0) {
        tell(AppConstants::titleTip,
             QStringLiteral("另有 %1 份答题卡属于其他考试服务，不会上传到当前的"
                            "考试服务；连接回该考试服务并登录后将继续上传。")
                 .arg(resumed.otherServiceSheets));
    }
    if (resumed.othersSheets > 0) {
        tell(AppConstants::titleTip,
             QStringLiteral("另有 %1 份答题卡属于其他账号，将在该账号登录后继续上传。")
                 .arg(resumed.othersSheets));
    }
    if (resumed.sheets > 0) {
        tell(AppConstants::titleTip,
             QStringLiteral("上次未上传完成的答题卡共 %1 份，正在继续上传。").arg(resumed.sheets));
    }
}

QString UploadNotices::batchName(const SessionRecord &record)
{
    const QStringList parts = record.batch().relativePath().split(QLatin1Char('/'));
    // Only a relative path of exactly three parts is shown as course/day/batch, with the course
    // name put in place of the first part; anything else falls back to the full batch folder.
    if (parts.size() != 3) {
        return QDir::toNativeSeparators(record.batchDir());
    }
    return QStringLiteral("%1/%2/%3").arg(record.context().courseName, parts.at(1), parts.at(2));
}
