/*
 * Downloads and installs a client patch. compareVersion reads the server's JSON into the patch
 * address, name, MD5 and version, and starts a download only when the announced version sorts
 * after the running one. saveDownload refuses errors, 302 replies, names outside the application
 * folder or over client files, and empty, mismatching or non-ZIP data; it then writes the patch in
 * one step and hands over to runUpdater, which starts the updater program and exits. Each failure
 * shows a box and switches the waiting dialog to its failure state.
 */
#include "updater.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "fileutil.h"
#include "programnames.h"

#include <quazip.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QProcess>
#include <QSaveFile>

#include <cstdlib>

namespace {

void showBox(const QString &title, const QString &text)
{
    QMessageBox::about(nullptr, title, text);
}

QString downloadFailure(const QString &reason)
{
    return QStringLiteral("%1： %2").arg(QStringLiteral("更新失败，无法下载更新程序"), reason);
}

// The updater's rule for what it takes as a patch.
bool isArchiveName(const QString &name)
{
    // Example: "patch.zip" and a bare "zip" give true; "patch.ZIP" gives false, the comparison
    // being case-sensitive.
    return name.split(QLatin1Char('.'), Qt::KeepEmptyParts).last() == QLatin1String("zip");
}

// Whatever lies at `path`, unless it is an earlier patch archive, belongs to the installed
// client: the program, its libraries, its settings.
bool replacesClientFile(const QString &path)
{
    const QFileInfo existing(path);
    // Checked before exists(), which is false for a link whose target is gone, so any link counts
    // as a client file.
    if (existing.isSymLink()) {
        return true;
    }
    // Example: an existing file "old.zip" may be overwritten; an existing folder named "old.zip"
    // may not.
    return existing.exists() && !(existing.isFile() && isArchiveName(existing.fileName()));
}

bool isZipArchive(const QByteArray &patch)
{
    QBuffer buffer;
    buffer.setData(patch);
    QuaZip archive(&buffer);
    // The archive is read from memory; one with no entries is refused as well.
    return archive.open(QuaZip::mdUnzip) && archive.getEntriesCount() > 0;
}

}  // namespace

Updater::Updater(QObject *parent) : QObject(parent) {}

void Updater::parseVersionInfo(const QString &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (document.isNull() || error.error != QJsonParseError::NoError || !document.isObject()) {
        return;
    }
    const QJsonObject info = document.object();
    // A key that is absent or not a string leaves the member as it was, so a partial reply keeps
    // earlier values.
    auto take = [&info](const char *key, QString &member) {
        const QJsonValue value = info.value(QLatin1String(key));
        if (value.isString()) {
            member = value.toString();
        }
    };
    QString url = patchUrl.toString();
    take("Url", url);
    patchUrl = QUrl(url, QUrl::TolerantMode);
    take("Name", patchName);
    take("Md5", patchMd5);
    take("Version", patchVersion);
}

void Updater::compareVersion(const QString &body)
{
    parseVersionInfo(body);
    // Compared as text, as the server has always announced it.
    if (QString::compare(patchVersion, AppConstants::appVersion, Qt::CaseSensitive) > 0) {
        startDownload();
    }
}

void Updater::startDownload()
{
    emit downloadStarting();
    updateDialog.setModal(true);
    updateDialog.show();
    connect(&manager, &QNetworkAccessManager::finished, this, &Updater::saveDownload,
            Qt::UniqueConnection);
    QNetworkRequest request(patchUrl);
    // The network layer follows redirects, but never from a secure address to a plain one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    manager.get(request);
}

QString Updater::patchPath() const
{
    const QString appPath = QDir::cleanPath(FileUtil::instance()->appPath());
    // Example: a name "../x.zip" cleans to a path outside the folder, and an empty name to the
    // folder itself; both give an empty path.
    const QString path = QDir::cleanPath(appPath + QLatin1Char('/') + patchName);
    // A name that leads out of the application directory is refused.
    return path.startsWith(appPath + QLatin1Char('/')) ? path : QString();
}

void Updater::saveDownload(QNetworkReply *reply)
{
    // Queued first, so every early return below still frees the reply.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        fail(AppConstants::titleError, downloadFailure(CloudReply::failureReason(reply)));
        return;
    }
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 302) {
        // The school's administrator needs to know whose page it is, not what it was asked.
        const QUrl target = reply->url().resolved(
            reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        qWarning().noquote() << CloudReply::redacted(reply->url()) << "redirected to"
                             << CloudReply::redacted(target);
        fail(AppConstants::titleTip,
             QStringLiteral("升级失败，学校防火墙将升级地址URL重定向到了 -> ") + target.host());
        return;
    }
    const QString path = patchPath();
    // An empty path skips this check and is refused when the file is opened below.
    if (!path.isEmpty() && replacesClientFile(path)) {
        fail(AppConstants::titleError,
             downloadFailure(QStringLiteral("升级补丁会覆盖客户端的文件 -> ") + patchName));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a cancelled
    // or failed write leaves nothing at the path.
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        fail(AppConstants::titleError,
             QStringLiteral("%1：%2").arg(QStringLiteral("更新失败，不能打开更新程序"),
                                          reply->errorString()));
        return;
    }
    const QByteArray patch = reply->readAll();
    if (patch.isEmpty()) {
        file.cancelWriting();
        fail(AppConstants::titleTip, QStringLiteral("更新失败，下载的升级补丁损坏。"));
        return;
    }
    // Downloaded code is installed only when it is the patch the server announced.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(patch, QCryptographicHash::Md5).toHex());
    // An empty announced MD5 refuses the patch; the hex digests are compared case-insensitively.
    if (patchMd5.isEmpty() || digest.compare(patchMd5, Qt::CaseInsensitive) != 0) {
        file.cancelWriting();
        fail(AppConstants::titleError, QStringLiteral("更新失败，下载的升级补丁校验失败。"));
        return;
    }
    if (!isZipArchive(patch)) {
        file.cancelWriting();
        fail(AppConstants::titleError,
             downloadFailure(QStringLiteral("下载的升级补丁不是ZIP压缩包。")));
        return;
    }
    file.write(patch);
    if (!file.commit()) {
        fail(AppConstants::titleError,
             QStringLiteral("%1：%2").arg(QStringLiteral("更新失败，不能打开更新程序"),
                                          file.errorString()));
        return;
    }
    runUpdater();
}

void Updater::fail(const QString &title, const QString &text)
{
    showBox(title, text);
    updateDialog.showFailure();
}

void Updater::runUpdater()
{
    // The path is worked out again from patchName, which an earlier check refused when it leads
    // out of the folder.
    const QString path = patchPath();
    if (path.isEmpty() || !QFile::exists(path)) {
        fail(AppConstants::titleError, QStringLiteral("升级补丁文件不存在 -> ") +
                                           FileUtil::instance()->appPath() + QLatin1Char('/') +
                                           patchName);
        return;
    }
    updateDialog.close();
    showBox(AppConstants::titleTip, QStringLiteral("升级完毕，点击确定重新打开。"));
    // Started detached so the updater outlives this process, which std::exit then ends without
    // returning to the event loop.
    QProcess::startDetached(QStringLiteral("%1/update/%2")
                                .arg(FileUtil::instance()->appPath(), ProgramNames::updater()),
                            QStringList());
    std::exit(0);
}
